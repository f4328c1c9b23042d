// The navigation world: the records of the navigation file "maps/%s.aas" (little-endian on
// disk, host order in memory), their flag values, the run-time records that hang off the world
// (area links, navigation entities, routing tables and caches) and the world itself, aasworld.
//
// Numbering: record 0 of edges, faces, areas and nodes is a dummy; real ones count from 1. Area
// 0 means solid space or none. Planes come in pairs: planenum ^ 1 is the same plane facing the
// other way. Edge-index and face-index entries are signed (the sign is the direction or side).
#pragma once

#include <cstddef>
#include <cstdint>

#include "botlib/botlib.h"
#include "core/mathlib.h"
#include "core/shared.h"

// ---------------------------------------------------------------------------------------------
// File header

#define AASID 0x53414145  // the bytes 'E' 'A' 'A' 'S' read little-endian
#define AASVERSION_OLD 4  // header stored plain
#define AASVERSION 5      // header bytes 8..123 stored through the header scramble

// Lump indices (ORDER AASLUMP: the file, the reader, the writer and aas_world_t follow it).
enum aasLump_t {
  AASLUMP_BBOXES = 0,
  AASLUMP_VERTEXES,
  AASLUMP_PLANES,
  AASLUMP_EDGES,
  AASLUMP_EDGEINDEX,
  AASLUMP_FACES,
  AASLUMP_FACEINDEX,
  AASLUMP_AREAS,
  AASLUMP_AREASETTINGS,
  AASLUMP_REACHABILITY,
  AASLUMP_NODES,
  AASLUMP_PORTALS,
  AASLUMP_PORTALINDEX,
  AASLUMP_CLUSTERS,
  AAS_LUMPS
};

struct aas_lump_t {
  int32_t fileofs;  // from the start of the file
  int32_t filelen;  // bytes
};

struct aas_header_t {
  int32_t ident;        // AASID
  int32_t version;      // AASVERSION_OLD or AASVERSION
  int32_t bspchecksum;  // checksum of the map the file was made for
  aas_lump_t lumps[AAS_LUMPS];
};
static_assert(sizeof(aas_header_t) == 124, "aas_header_t is a file record");

// ---------------------------------------------------------------------------------------------
// Flag values

// Area contents (aas_areasettings_t::contents); other bits may occur and mean nothing.
#define AREACONTENTFLAG_WATER 0x1
#define AREACONTENTFLAG_LAVA 0x2
#define AREACONTENTFLAG_SLIME 0x4
#define AREACONTENTFLAG_CLUSTERPORTAL 0x8
#define AREACONTENTFLAG_ROUTEPORTAL 0x20  // marked with the portal flag by the possible-portal test
#define AREACONTENTFLAG_TELEPORTER 0x40
#define AREACONTENTFLAG_JUMPPAD 0x80
#define AREACONTENTFLAG_DONOTENTER 0x100
#define AREACONTENTFLAG_VIEWPORTAL 0x200  // area floods stop at it
#define AREACONTENTFLAG_NOTTEAM1 0x800
#define AREACONTENTFLAG_NOTTEAM2 0x1000

// Area flags (aas_areasettings_t::areaflags).
#define AREAFLAG_GROUNDED 0x1
#define AREAFLAG_LADDER 0x2
#define AREAFLAG_LIQUID 0x4
#define AREAFLAG_DISABLED 0x8  // set and cleared by routing
#define AREAFLAG_BRIDGE 0x10
#define AREAFLAG_WEAPONJUMP 0x2000  // target of weapon jumps

// Presence types: a bit set, of an area (every box that fits) or of a box.
#define PRESENCETYPE_NONE 0x1  // solid space: no box fits
#define PRESENCETYPE_NORMAL 0x2
#define PRESENCETYPE_CROUCH 0x4

// Face flags (aas_face_t::faceflags); other bits are carried unchanged.
#define FACEFLAG_SOLID 0x1
#define FACEFLAG_LADDER 0x2
#define FACEFLAG_GROUND 0x4

// Travel types: the low 24 bits of aas_reachability_t::traveltype.
#define TRAVELTYPE_INVALID 1
#define TRAVELTYPE_WALK 2
#define TRAVELTYPE_CROUCH 3
#define TRAVELTYPE_BARRIERJUMP 4
#define TRAVELTYPE_JUMP 5
#define TRAVELTYPE_LADDER 6
#define TRAVELTYPE_WALKOFFLEDGE 7
#define TRAVELTYPE_SWIM 8
#define TRAVELTYPE_WATERJUMP 9
#define TRAVELTYPE_TELEPORT 10
#define TRAVELTYPE_ELEVATOR 11  // facenum: mover's model; edgenum: the height it moves
#define TRAVELTYPE_ROCKETJUMP 12
#define TRAVELTYPE_BFGJUMP 13
#define TRAVELTYPE_GRAPPLE 14
#define TRAVELTYPE_DOUBLEJUMP 15
#define TRAVELTYPE_RAMPJUMP 16
#define TRAVELTYPE_STRAFEJUMP 17
#define TRAVELTYPE_JUMPPAD 18  // facenum: vertical, edgenum: horizontal launch speed
// facenum: model (low 16 bits) and spawn flags (high 16); edgenum: start (high 16) and end
// (low 16) on the bobbing axis.
#define TRAVELTYPE_BOBBING 19
#define MAX_TRAVELTYPES 32
#define TRAVELTYPE_MASK 0xFFFFFF
#define TRAVELFLAG_NOTTEAM1_BIT 0x1000000  // in traveltype: team 1 may not use it
#define TRAVELFLAG_NOTTEAM2_BIT 0x2000000  // in traveltype: team 2 may not use it

// Travel flags (route queries, area contents); 0x40 is none.
#define TRAVELFLAG_INVALID 0x1
#define TRAVELFLAG_WALK 0x2
#define TRAVELFLAG_CROUCH 0x4
#define TRAVELFLAG_BARRIERJUMP 0x8
#define TRAVELFLAG_JUMP 0x10
#define TRAVELFLAG_LADDER 0x20
#define TRAVELFLAG_WALKOFFLEDGE 0x80
#define TRAVELFLAG_SWIM 0x100
#define TRAVELFLAG_WATERJUMP 0x200
#define TRAVELFLAG_TELEPORT 0x400
#define TRAVELFLAG_ELEVATOR 0x800
#define TRAVELFLAG_ROCKETJUMP 0x1000
#define TRAVELFLAG_BFGJUMP 0x2000
#define TRAVELFLAG_GRAPPLE 0x4000
#define TRAVELFLAG_DOUBLEJUMP 0x8000
#define TRAVELFLAG_RAMPJUMP 0x10000
#define TRAVELFLAG_STRAFEJUMP 0x20000
#define TRAVELFLAG_JUMPPAD 0x40000
#define TRAVELFLAG_AIR 0x80000
#define TRAVELFLAG_WATER 0x100000
#define TRAVELFLAG_SLIME 0x200000
#define TRAVELFLAG_LAVA 0x400000
#define TRAVELFLAG_DONOTENTER 0x800000
#define TRAVELFLAG_BOBBING 0x1000000
#define TRAVELFLAG_BRIDGE 0x4000000
#define TRAVELFLAG_NOTTEAM1 0x8000000
#define TRAVELFLAG_NOTTEAM2 0x10000000
// Walk, crouch, barrier jump, jump, ladder, walk off ledge, swim, water jump, teleport,
// elevator, jump pad, air, water and bobbing platform.
#define TRAVELFLAG_DEFAULT 0x11C0FBE

// Pass areas recorded per reachability by routing start-up.
#define MAX_PASSAREAS 32

// ---------------------------------------------------------------------------------------------
// File records (exact sizes; all fields 32-bit except the reachability's traveltime)

typedef vec3_t aas_vertex_t;  // lump 1
static_assert(sizeof(aas_vertex_t) == 12);

struct aas_bbox_t {  // lump 0: read, converted and written back, never consulted
  int32_t presencetype;
  int32_t flags;
  vec3_t mins, maxs;
};
static_assert(sizeof(aas_bbox_t) == 32);

struct aas_plane_t {  // lump 2
  vec3_t normal;
  float dist;
  int32_t type;  // axis type when written; not trusted on read
};
static_assert(sizeof(aas_plane_t) == 20);

struct aas_edge_t {  // lump 3
  int32_t v[2];  // vertex numbers
};
static_assert(sizeof(aas_edge_t) == 8);

typedef int32_t aas_edgeindex_t;  // lump 4: + runs v[0] to v[1], - runs v[1] to v[0]

struct aas_face_t {  // lump 5
  int32_t planenum;
  int32_t faceflags;  // FACEFLAG_*
  int32_t numedges;
  int32_t firstedge;  // into the edge index
  int32_t frontarea;
  int32_t backarea;
};
static_assert(sizeof(aas_face_t) == 24);

typedef int32_t aas_faceindex_t;  // lump 6: - means the listing area sees planenum ^ 1

struct aas_area_t {  // lump 7
  int32_t areanum;
  int32_t numfaces;
  int32_t firstface;  // into the face index
  vec3_t mins, maxs;
  vec3_t center;
};
static_assert(sizeof(aas_area_t) == 48);

struct aas_areasettings_t {  // lump 8, one per area
  int32_t contents;      // AREACONTENTFLAG_*
  int32_t areaflags;     // AREAFLAG_*
  int32_t presencetype;  // PRESENCETYPE_* of every box that fits
  int32_t cluster;       // > 0 the cluster; < 0 minus the portal number of a portal area
  int32_t clusterareanum;  // number inside its cluster
  int32_t numreachableareas;
  int32_t firstreachablearea;  // into the reachability lump
};
static_assert(sizeof(aas_areasettings_t) == 28);

struct aas_reachability_t {  // lump 9
  int32_t areanum;  // area reached
  int32_t facenum;  // face crossed (see TRAVELTYPE_* for the movers' meanings)
  int32_t edgenum;  // edge crossed
  vec3_t start, end;
  int32_t traveltype;  // TRAVELTYPE_* in the low 24 bits, TRAVELFLAG_NOTTEAM*_BIT above
  uint16_t traveltime;
  uint8_t reserved[2];  // ignored on read
};
static_assert(sizeof(aas_reachability_t) == 44);
static_assert(offsetof(aas_reachability_t, traveltime) == 40);

struct aas_node_t {  // lump 10
  int32_t planenum;
  int32_t children[2];  // front, back: > 0 node, < 0 minus an area, 0 solid
};
static_assert(sizeof(aas_node_t) == 12);

struct aas_portal_t {  // lump 11
  int32_t areanum;  // the portal area
  int32_t frontcluster;
  int32_t backcluster;
  int32_t clusterareanum[2];  // the area's number inside the front and the back cluster
};
static_assert(sizeof(aas_portal_t) == 20);

typedef int32_t aas_portalindex_t;  // lump 12: portal number

struct aas_cluster_t {  // lump 13
  int32_t numareas;
  int32_t numreachabilityareas;
  int32_t numportals;
  int32_t firstportal;  // into the portal index
};
static_assert(sizeof(aas_cluster_t) == 16);

// ---------------------------------------------------------------------------------------------
// Physics and reachability-cost settings, filled from library variables at each map load.

struct aas_settings_t {
  float phys_friction;
  float phys_stopspeed;
  float phys_gravity;
  float phys_waterfriction;
  float phys_watergravity;
  float phys_maxvelocity;
  float phys_maxwalkvelocity;
  float phys_maxcrouchvelocity;
  float phys_maxswimvelocity;
  float phys_walkaccelerate;
  float phys_airaccelerate;
  float phys_swimaccelerate;
  float phys_maxstep;
  float phys_maxsteepness;  // least upward component of a floor's unit normal
  float phys_maxwaterjump;
  float phys_maxbarrier;
  float phys_jumpvel;
  float phys_falldelta5;
  float phys_falldelta10;
  float rs_waterjump;
  float rs_teleport;
  float rs_barrierjump;
  float rs_startcrouch;
  float rs_startgrapple;
  float rs_startwalkoffledge;
  float rs_startjump;
  float rs_rocketjump;
  float rs_bfgjump;
  float rs_jumppad;
  float rs_aircontrolledjumppad;
  float rs_funcbob;
  float rs_startelevator;
  float rs_falldamage5;
  float rs_falldamage10;
  float rs_maxfallheight;
  float rs_maxjumpfallheight;
};
static_assert(sizeof(aas_settings_t) == 36 * 4);

// ---------------------------------------------------------------------------------------------
// Area links and navigation entities

// One link of one entity into one area: on the area's entity list (next_ent/prev_ent) and on the
// entity's area list (next_area/prev_area). A free link chains the free list through next_ent.
struct aas_link_t {
  int32_t entnum;
  int32_t areanum;
  aas_link_t *next_ent, *prev_ent;
  aas_link_t *next_area, *prev_area;
};

// A map leaf link; leaf linking does nothing, so none ever exists.
struct bsp_link_t;

struct aas_entity_t {
  aas_entityinfo_t i;
  aas_link_t *areaLinks;  // the entity's area list, none when unlinked
  bsp_link_t *leafLinks;  // always none
};

// The world entity: never linked into areas.
#define AAS_WORLDENTITY 1022

// ---------------------------------------------------------------------------------------------
// Routing tables and caches (built by routing start-up, freed by AAS_FreeRoutingCaches)

// A reachability arriving in the list's area.
struct aas_reversedlink_t {
  int32_t linknum;  // reachability number
  int32_t areanum;  // the area it leaves
  aas_reversedlink_t *next;
};

struct aas_reversedreachability_t {
  int32_t numlinks;
  aas_reversedlink_t *first;
};

// A reachability's pass areas: reachabilityareaindex[firstarea .. firstarea + numareas - 1].
struct aas_reachabilityareas_t {
  int32_t firstarea;
  int32_t numareas;
};

#define ROUTECACHETYPE_PORTAL 0
#define ROUTECACHETYPE_AREA 1

// One routing cache, one zero-filled allocation holding the record and its n entries;
// `reachabilities` and `traveltimes` point into it. `size` is the cache's byte size as the
// route cache file counts it (64 + 3 n), whatever the host's pointer size.
struct aas_routingcache_t {
  uint8_t type;  // ROUTECACHETYPE_*
  float time;    // library time of the last access
  int32_t size;
  int32_t cluster;  // area cache: its cluster; portal cache: the cluster the search starts in
  int32_t areanum;  // the goal area
  vec3_t origin;    // centre of the goal area
  float starttraveltime;  // always 1
  int32_t travelflags;
  aas_routingcache_t *prev, *next;            // the chain of the same goal
  aas_routingcache_t *time_prev, *time_next;  // older and newer in the access-time list
  uint8_t *reachabilities;  // area cache: per cluster area, the index of the first step
  uint16_t *traveltimes;    // per cluster area (area cache) or per portal (portal cache); 0: none
};

// The work item of the cache computations.
struct aas_routingupdate_t {
  int32_t cluster;
  int32_t areanum;
  vec3_t start;  // the hide-area search only
  uint16_t tmptraveltime;  // to the goal so far
  uint16_t *areatraveltimes;  // a row of areatraveltimes, or of zeros
  int32_t inlist;
  aas_routingupdate_t *next, *prev;
};

// ---------------------------------------------------------------------------------------------
// The world

struct aas_world_t {
  int32_t loaded;       // a navigation file is loaded
  int32_t initialized;  // reachabilities, clusters and routing are ready
  int32_t savefile;     // reachabilities or clusters were computed: write the file
  int32_t bspchecksum;  // checksum the loaded file must carry
  float time;           // library time in seconds (the last frame's)
  int32_t numframes;    // frames since set-up
  char filename[64];    // "maps/%s.aas"
  char mapname[64];
  // The 14 lumps (ORDER AASLUMP); each array is owned by the world and never null while
  // loaded (an empty lump has a zero-filled dummy record).
  int32_t numbboxes;
  aas_bbox_t *bboxes;
  int32_t numvertexes;
  aas_vertex_t *vertexes;
  int32_t numplanes;
  aas_plane_t *planes;
  int32_t numedges;
  aas_edge_t *edges;
  int32_t edgeindexsize;
  aas_edgeindex_t *edgeindex;
  int32_t numfaces;
  aas_face_t *faces;
  int32_t faceindexsize;
  aas_faceindex_t *faceindex;
  int32_t numareas;
  aas_area_t *areas;
  int32_t numareasettings;
  aas_areasettings_t *areasettings;
  int32_t reachabilitysize;
  aas_reachability_t *reachability;
  int32_t numnodes;
  aas_node_t *nodes;
  int32_t numportals;
  aas_portal_t *portals;
  int32_t portalindexsize;
  aas_portalindex_t *portalindex;
  int32_t numclusters;
  aas_cluster_t *clusters;
  // Progress of the reachability computation, then the count of reachability areas.
  int32_t numreachabilityareas;
  // Area links: the heap, its size, the free list and one entity list head per area.
  aas_link_t *linkheap;
  int32_t linkheapsize;
  aas_link_t *freelinks;
  aas_link_t **arealinkedentities;
  // Navigation entities, maxentities records.
  int32_t maxentities;
  aas_entity_t *entities;
  // Routing state.
  int32_t travelflagfortype[MAX_TRAVELTYPES];  // travel flag per travel type
  int32_t *areacontentstravelflags;            // per area, from its contents and flags
  aas_routingupdate_t *areaupdate;    // per cluster area number (largest cluster's count)
  aas_routingupdate_t *portalupdate;  // numportals + 1; the last is a portal search's start
  aas_reversedreachability_t *reversedreachability;  // per area; the links follow in one block
  // [area][leaving reachability][arriving link]: time to cross the area (one allocation; rows
  // rounded up to four entries).
  uint16_t ***areatraveltimes;
  aas_routingcache_t ***clusterareacache;  // [cluster][cluster area number]: chain heads
  aas_routingcache_t **portalcache;        // [area]: chain heads
  aas_routingcache_t *oldestcache, *newestcache;  // the access-time list
  int32_t *portalmaxtraveltimes;  // per portal record
  int32_t *reachabilityareaindex;  // pass areas, MAX_PASSAREAS room per reachability
  aas_reachabilityareas_t *reachabilityareas;  // per reachability
};

extern aas_world_t aasworld;
extern aas_settings_t aassettings;
