// The navigation file: reader, writer, byte order and emptying of the world. Navigation files
// are outside input (game data, possibly downloaded), so the reader checks every lump's place
// in the file and every cross reference between records before anything walks them.
#include "botlib/aas_file.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "botlib/aas_main.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"

namespace {

// ORDER AASLUMP: lump index, count field, array field, record type.
#define AAS_LUMPS_LIST(X)                                             \
  X(AASLUMP_BBOXES, numbboxes, bboxes, aas_bbox_t)                    \
  X(AASLUMP_VERTEXES, numvertexes, vertexes, aas_vertex_t)            \
  X(AASLUMP_PLANES, numplanes, planes, aas_plane_t)                   \
  X(AASLUMP_EDGES, numedges, edges, aas_edge_t)                       \
  X(AASLUMP_EDGEINDEX, edgeindexsize, edgeindex, aas_edgeindex_t)     \
  X(AASLUMP_FACES, numfaces, faces, aas_face_t)                       \
  X(AASLUMP_FACEINDEX, faceindexsize, faceindex, aas_faceindex_t)     \
  X(AASLUMP_AREAS, numareas, areas, aas_area_t)                       \
  X(AASLUMP_AREASETTINGS, numareasettings, areasettings, aas_areasettings_t) \
  X(AASLUMP_REACHABILITY, reachabilitysize, reachability, aas_reachability_t) \
  X(AASLUMP_NODES, numnodes, nodes, aas_node_t)                       \
  X(AASLUMP_PORTALS, numportals, portals, aas_portal_t)               \
  X(AASLUMP_PORTALINDEX, portalindexsize, portalindex, aas_portalindex_t) \
  X(AASLUMP_CLUSTERS, numclusters, clusters, aas_cluster_t)

// Bytes per record, indexed by lump. The entries are placed by position, not by the index
// argument, so the list above has to keep the order of aasLump_t.
constexpr int kRecordSize[AAS_LUMPS] = {
#define AAS_SIZE(index, count, array, type) static_cast<int>(sizeof(type)),
    AAS_LUMPS_LIST(AAS_SIZE)
#undef AAS_SIZE
};

// Returns a reference into aasworld, so the reader and AAS_DumpAASData can assign the count
// through it.
int32_t &LumpCount(int lump) {
  switch (lump) {
#define AAS_COUNT(index, count, array, type) \
  case index:                                \
    return aasworld.count;
    AAS_LUMPS_LIST(AAS_COUNT)
#undef AAS_COUNT
  }
  // Reached only with a number outside the lump list, where there is no field to refer to.
  abort();
}

void *LumpData(int lump) {
  switch (lump) {
#define AAS_GET(index, count, array, type) \
  case index:                              \
    return aasworld.array;
    AAS_LUMPS_LIST(AAS_GET)
#undef AAS_GET
  }
  return nullptr;
}

// Stores the pointer only. Whatever the field held before must already have been freed, as
// AAS_DumpAASData does.
void SetLumpData(int lump, void *data) {
  switch (lump) {
#define AAS_SET(index, count, array, type)      \
  case index:                                   \
    aasworld.array = static_cast<type *>(data); \
    break;
    AAS_LUMPS_LIST(AAS_SET)
#undef AAS_SET
  }
}

constexpr int kHeaderSize = static_cast<int>(sizeof(aas_header_t));
// 124 - 8 = 116 bytes. The first 8, ident and version, stay plain because the reader needs the
// version to know whether the rest must be unscrambled.
constexpr int kScrambled = kHeaderSize - 8;  // checksum and lump table

// Converts in place. The conversion is its own inverse, so the same call serves disk to host and
// host to disk; on a little-endian host it changes nothing.
void SwapWords(void *data, int64_t words) {
  int32_t *w = static_cast<int32_t *>(data);
  for (int64_t i = 0; i < words; i++) w[i] = LittleLong(w[i]);
}

// ---------------------------------------------------------------------------------------------
// Cross references

const char *checkFile;  // the file being checked, for the messages

// Always returns false, so a check can print and fail in one statement. The callers stop there,
// which gives one message per refused file.
bool Bad(const char *what, int64_t record, int64_t value) {
  botimport.Print(BOTPRINT_ERROR, "aas file %s: %s %" PRId64 " of record %" PRId64 " out of range\n", checkFile,
                  what, value, record);
  return false;
}

// 0 <= value < limit, in 64 bits.
bool InRange(int64_t value, int64_t limit) { return value >= 0 && value < limit; }
// A signed index entry: |value| < limit.
bool AbsInRange(int64_t value, int64_t limit) { return InRange(value < 0 ? -value : value, limit); }
// first .. first + count - 1 inside a list of `size`.
bool RangeIn(int64_t first, int64_t count, int64_t size) { return first >= 0 && count >= 0 && first + count <= size; }

// The tree from node 1: every child in range, and no node reached twice (a cycle or a shared
// subtree would make the walks revisit nodes without end or link entities twice).
bool CheckNodes(void) {
  const aas_world_t &w = aasworld;
  for (int i = 0; i < w.numnodes; i++) {
    const aas_node_t &n = w.nodes[i];
    if (!InRange(n.planenum, w.numplanes)) return Bad("node plane", i, n.planenum);
    for (int c : n.children) {
      if (c > 0 && c >= w.numnodes) return Bad("node child", i, c);
      // Widened before the negation, because the lowest 32-bit value has no positive counterpart
      // in 32 bits. A child of 0 is solid space and needs no check.
      if (c < 0 && !InRange(-static_cast<int64_t>(c), w.numareas)) return Bad("node child area", i, c);
    }
  }
  // The tree's root is node 1; with fewer than two records there is nothing to walk.
  if (w.numnodes < 2) return true;
  uint8_t *seen = static_cast<uint8_t *>(GetClearedMemory(static_cast<size_t>(w.numnodes)));
  int32_t *stack = static_cast<int32_t *>(GetMemory(static_cast<size_t>(w.numnodes) * sizeof(int32_t)));
  int top = 0;
  bool ok = true;
  stack[top++] = 1;
  seen[1] = 1;
  while (top > 0 && ok) {
    int n = stack[--top];
    for (int c : w.nodes[n].children) {
      // Areas and solid space are leaves. This also keeps the dummy node 0 off the stack.
      if (c <= 0) continue;
      // With node 1 having children 2 and 3, and node 3 naming 2 again, the second sight of 2 ends
      // the walk. The break leaves only the inner loop; ok ends the outer one, and both buffers
      // are still freed below.
      if (seen[c]) {
        ok = Bad("node reached twice: child", n, c);
        break;
      }
      seen[c] = 1;
      stack[top++] = c;  // each node is pushed once, so numnodes entries suffice
    }
  }
  FreeMemory(stack);
  FreeMemory(seen);
  return ok;
}

// Works from the cluster records outward: their counts are checked first because the portals and
// area settings below are measured against them. CheckReferences has by then made sure that every
// area has a settings record.
bool CheckClusters(void) {
  const aas_world_t &w = aasworld;
  int64_t totalAreas = 0;
  for (int i = 0; i < w.numclusters; i++) {
    const aas_cluster_t &c = w.clusters[i];
    // The + 1 makes the limit inclusive: a cluster may hold as many areas as the world, but not
    // more.
    if (!InRange(c.numareas, static_cast<int64_t>(w.numareas) + 1)) return Bad("cluster area count", i, c.numareas);
    if (!InRange(c.numreachabilityareas, static_cast<int64_t>(c.numareas) + 1))
      return Bad("cluster reachability area count", i, c.numreachabilityareas);
    if (!RangeIn(c.firstportal, c.numportals, w.portalindexsize)) return Bad("cluster portals", i, c.firstportal);
    totalAreas += c.numareas;
  }
  // Routing keeps a cache head per cluster area: an area is in one cluster, a portal in two.
  if (totalAreas > static_cast<int64_t>(w.numareas) + 2 * static_cast<int64_t>(w.numportals))
    return Bad("sum of cluster area counts", 0, totalAreas);
  for (int i = 0; i < w.portalindexsize; i++) {
    if (!InRange(w.portalindex[i], w.numportals)) return Bad("portal index", i, w.portalindex[i]);
  }
  for (int i = 0; i < w.numportals; i++) {
    const aas_portal_t &p = w.portals[i];
    if (!InRange(p.areanum, w.numareas)) return Bad("portal area", i, p.areanum);
    const int clusters[2] = {p.frontcluster, p.backcluster};
    for (int s = 0; s < 2; s++) {
      if (!InRange(clusters[s], w.numclusters)) return Bad("portal cluster", i, clusters[s]);
      // The cluster number was range checked just before, so it can index the array. Cluster 0
      // allows only area number 0; a cluster of 12 areas allows 0 to 11.
      int64_t limit = clusters[s] ? w.clusters[clusters[s]].numareas : 1;
      if (!InRange(p.clusterareanum[s], limit)) return Bad("portal cluster area", i, p.clusterareanum[s]);
    }
  }
  for (int i = 0; i < w.numareas; i++) {
    const aas_areasettings_t &s = w.areasettings[i];
    // A positive number names a cluster, a negative one a portal: -3 refers to portal 3. An area
    // with 0 belongs to neither and is not checked further.
    if (s.cluster > 0) {
      if (s.cluster >= w.numclusters) return Bad("area cluster", i, s.cluster);
      if (!InRange(s.clusterareanum, w.clusters[s.cluster].numareas)) return Bad("area cluster area", i, s.clusterareanum);
    } else if (s.cluster < 0 && !InRange(-static_cast<int64_t>(s.cluster), w.numportals)) {
      return Bad("area portal", i, s.cluster);
    }
  }
  return true;
}

// Runs after the byte order is fixed and before the world counts as loaded. Each index is held
// against the count of the lump it points into, and the first bad one ends the check.
bool CheckReferences(void) {
  const aas_world_t &w = aasworld;
  for (int i = 0; i < w.numedges; i++) {
    for (int v : w.edges[i].v) {
      if (!InRange(v, w.numvertexes)) return Bad("edge vertex", i, v);
    }
  }
  for (int i = 0; i < w.edgeindexsize; i++) {
    if (!AbsInRange(w.edgeindex[i], w.numedges)) return Bad("edge index", i, w.edgeindex[i]);
  }
  for (int i = 0; i < w.numfaces; i++) {
    const aas_face_t &f = w.faces[i];
    if (!InRange(f.planenum, w.numplanes)) return Bad("face plane", i, f.planenum);
    // A face's edges are a run in the edge index: firstedge 10 with numedges 4 needs at least 14
    // entries. The sum is formed in 64 bits, so huge file values cannot wrap around to a small
    // one.
    if (!RangeIn(f.firstedge, f.numedges, w.edgeindexsize)) return Bad("face edges", i, f.firstedge);
    if (!InRange(f.frontarea, w.numareas)) return Bad("face front area", i, f.frontarea);
    if (!InRange(f.backarea, w.numareas)) return Bad("face back area", i, f.backarea);
  }
  for (int i = 0; i < w.faceindexsize; i++) {
    if (!AbsInRange(w.faceindex[i], w.numfaces)) return Bad("face index", i, w.faceindex[i]);
  }
  for (int i = 0; i < w.numareas; i++) {
    if (!RangeIn(w.areas[i].firstface, w.areas[i].numfaces, w.faceindexsize)) return Bad("area faces", i, w.areas[i].firstface);
  }
  // Every query indexes the settings by area number.
  if (w.numareasettings < w.numareas) return Bad("area settings count", 0, w.numareasettings);
  for (int i = 0; i < w.numareas; i++) {
    const aas_areasettings_t &s = w.areasettings[i];
    if (!RangeIn(s.firstreachablearea, s.numreachableareas, w.reachabilitysize))
      return Bad("area reachabilities", i, s.firstreachablearea);
  }
  for (int i = 0; i < w.reachabilitysize; i++) {
    const aas_reachability_t &r = w.reachability[i];
    if (!InRange(r.areanum, w.numareas)) return Bad("reachability area", i, r.areanum);
    // The mask strips the team bits, so 0x1000005 is seen as type 5, a jump.
    int type = r.traveltype & TRAVELTYPE_MASK;
    // movers keep their model, speeds and heights in these fields
    if (type == TRAVELTYPE_ELEVATOR || type == TRAVELTYPE_JUMPPAD || type == TRAVELTYPE_BOBBING) continue;
    // Face and edge numbers may carry a sign here, as in the index lumps, so only their size is
    // compared.
    if (!AbsInRange(r.facenum, w.numfaces)) return Bad("reachability face", i, r.facenum);
    if (!AbsInRange(r.edgenum, w.numedges)) return Bad("reachability edge", i, r.edgenum);
  }
  // The portal and cluster checks are left out for a file without clusters.
  return CheckNodes() && (w.numclusters == 0 || CheckClusters());
}

// ---------------------------------------------------------------------------------------------
// Reading

// One lump: its place checked against the file, then read whole into length + 1 zero-filled
// bytes. Null after printing why, the world emptied.
void *AAS_LoadAASLump(fileHandle_t fp, int64_t fileSize, int lump, int32_t offset, int32_t length,
                      int64_t *lastoffset) {
  // An empty lump gets one zeroed record, so its array is never null although its count is 0. Its
  // offset is not looked at.
  if (length == 0) return GetClearedHunkMemory(static_cast<size_t>(kRecordSize[lump]) + 1);
  // Added in 64 bits: offset 2147483647 with length 20 would overflow 32 bits and could pass as a
  // small sum. Checking before the allocation also keeps a wrong length from asking for more
  // memory than the file has bytes.
  if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > fileSize) {
    botimport.Print(BOTPRINT_ERROR, "aas lump %d (offset %d, length %d) lies outside the file\n", lump, offset, length);
    return nullptr;
  }
  if (offset != *lastoffset) {
    botimport.Print(BOTPRINT_WARNING, "AAS file not sequentially read\n");
    if (botimport.FS_Seek(fp, offset, FSSEEK_SET)) {
      AAS_Error("can't seek to aas lump\n");
      return nullptr;
    }
  }
  void *buf = GetClearedHunkMemory(static_cast<size_t>(length) + 1);
  if (botimport.FS_Read(buf, length, fp) != length) {
    botimport.Print(BOTPRINT_ERROR, "aas lump %d: short read\n", lump);
    // The buffer is not yet stored in the world, so the AAS_DumpAASData call in Refuse could not
    // free it.
    FreeMemory(buf);
    return nullptr;
  }
  *lastoffset += length;
  return buf;
}

// The common way out once the file is open: lumps already stored are freed, the file is closed and
// code is handed back for the caller to return.
int Refuse(fileHandle_t fp, int code) {
  AAS_DumpAASData();
  botimport.FS_FCloseFile(fp);
  return code;
}

// "sv_mapChecksum" as the server wrote it, a signed decimal ("%i"): the library's own number
// conversion takes no sign and would make every negative checksum 0.
int32_t MapChecksum(void) {
  const char *text = LibVarGetString("sv_mapChecksum");
  char *end;
  long long v = strtoll(text, &end, 10);
  // Accepts both spellings of the same 32 bits: "-5" and "4294967291" each give -5. A number
  // outside that span gives 0, and so does text without a leading number.
  if (v < INT32_MIN || v > UINT32_MAX) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// One key byte from the position alone. Multiplication binds tighter than ^, so three terms are
// combined and cut to 8 bits; for i = 0 this is 0x5B ^ 0 ^ 0xC3 = 0x98.
uint8_t ScrambleKey(int i) { return static_cast<uint8_t>((i * 0x9D + 0x5B) ^ (i >> 3) * 0x27 ^ 0xC3); }

}  // namespace

// XOR with the same keys undoes itself, so the reader and the writer share this function.
// Positions count from data, not from the start of the file: index 0 is header byte 8.
void AAS_HeaderScramble(uint8_t *data, int size) {
  for (int i = 0; i < size; i++) data[i] ^= ScrambleKey(i);
}

// Frees the 14 lumps and resets their counts and the three state flags. Area links, entities and
// routing tables are not touched here.
void AAS_DumpAASData(void) {
  for (int l = 0; l < AAS_LUMPS; l++) {
    FreeMemory(LumpData(l));
    SetLumpData(l, nullptr);
    LumpCount(l) = 0;
  }
  aasworld.loaded = 0;
  aasworld.initialized = 0;
  aasworld.savefile = 0;
}

// Flips the lumps in place between disk and host order; the counts in aasworld stay in host order.
// Calls must pair up: a second one restores the first.
void AAS_SwapAASData(void) {
  for (int l = 0; l < AAS_LUMPS; l++) {
    // The other records consist purely of 32-bit fields and can be converted as plain words. A
    // reachability has a 16-bit field, which a word swap would move to the wrong bytes.
    if (l == AASLUMP_REACHABILITY) continue;
    SwapWords(LumpData(l), static_cast<int64_t>(LumpCount(l)) * kRecordSize[l] / 4);
  }
  for (int i = 0; i < aasworld.reachabilitysize; i++) {
    aas_reachability_t &r = aasworld.reachability[i];
    // The ten words before traveltime, 40 / 4; the two reserved bytes after it stay as they are.
    SwapWords(&r, offsetof(aas_reachability_t, traveltime) / 4);
    r.traveltime = static_cast<uint16_t>(LittleShort(static_cast<short>(r.traveltime)));
  }
}

int AAS_LoadAASFile(const char *filename) {
  botimport.Print(BOTPRINT_MESSAGE, "trying to load %s\n", filename);
  // The old world goes first, so a load that fails at any later step leaves an empty world and not
  // the previous map's data.
  AAS_DumpAASData();
  fileHandle_t fp = 0;
  int fileSize = botimport.FS_FOpenFile(filename, &fp, FSMODE_READ);
  if (!fp || fileSize < 0) {
    if (fp) botimport.FS_FCloseFile(fp);
    AAS_Error("can't open %s\n", filename);
    return BOTRESULT_AAS_OPEN_FAILED;
  }
  aas_header_t header;
  if (botimport.FS_Read(&header, kHeaderSize, fp) != kHeaderSize) {
    AAS_Error("%s: short header\n", filename);
    return Refuse(fp, BOTRESULT_AAS_LUMP_FAILED);
  }
  // The header is kept in file order, so each field is converted where it is used.
  if (LittleLong(header.ident) != AASID) {
    AAS_Error("%s is not an AAS file\n", filename);
    return Refuse(fp, BOTRESULT_AAS_WRONG_MAGIC);
  }
  int version = LittleLong(header.version);
  if (version != AASVERSION_OLD && version != AASVERSION) {
    AAS_Error("aas file %s is version %i, not %i\n", filename, version, AASVERSION);
    return Refuse(fp, BOTRESULT_AAS_WRONG_VERSION);
  }
  // Must come before the checksum and the lump table are read; the older version stores both
  // plain.
  if (version == AASVERSION) AAS_HeaderScramble(reinterpret_cast<uint8_t *>(&header) + 8, kScrambled);
  // Kept in the world because AAS_WriteAASFile puts it into the header it writes.
  aasworld.bspchecksum = MapChecksum();
  if (LittleLong(header.bspchecksum) != aasworld.bspchecksum) {
    AAS_Error("aas file %s is out of date\n", filename);
    return Refuse(fp, BOTRESULT_AAS_WRONG_VERSION);
  }
  // Lumps are expected to follow the header directly, so the first one normally starts at byte
  // 124.
  int64_t lastoffset = kHeaderSize;
  for (int l = 0; l < AAS_LUMPS; l++) {
    int32_t offset = LittleLong(header.lumps[l].fileofs), length = LittleLong(header.lumps[l].filelen);
    void *data = AAS_LoadAASLump(fp, fileSize, l, offset, length, &lastoffset);
    if (!data) return Refuse(fp, BOTRESULT_AAS_LUMP_FAILED);
    // Stored at once, so that a failure on a later lump lets Refuse free this one too.
    SetLumpData(l, data);
    // Whole records only: 240 bytes of planes make 12 records of 20. Bytes of an incomplete last
    // record are not counted.
    LumpCount(l) = length / kRecordSize[l];
  }
  AAS_SwapAASData();
  // Bad prints this name, so it is set before the checks start.
  checkFile = filename;
  if (!CheckReferences()) return Refuse(fp, BOTRESULT_AAS_LUMP_FAILED);
  // Set last, since other code takes this flag as the sign that the arrays can be used.
  // initialized stays 0 here.
  aasworld.loaded = 1;
  botimport.FS_FCloseFile(fp);
  return BOTRESULT_OK;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// The length is tested before it is narrowed to int. A write that stores fewer bytes than asked
// counts as a failure.
bool WriteAll(fileHandle_t fp, const void *data, int64_t length) {
  return length <= INT32_MAX && botimport.FS_Write(data, static_cast<int>(length), fp) == length;
}

int64_t writeOffset;  // where the next lump goes

// One lump: its header entry at the running offset, its records when it has any.
bool AAS_WriteAASLump(fileHandle_t fp, aas_header_t *header, int lump, const void *data, int64_t length) {
  // File offsets are signed 32-bit fields, so the end of the lump has to fit in one.
  if (writeOffset + length > INT32_MAX) return false;
  header->lumps[lump].fileofs = LittleLong(static_cast<int32_t>(writeOffset));
  header->lumps[lump].filelen = LittleLong(static_cast<int32_t>(length));
  // An empty lump writes no bytes but still gets a header entry with length 0, which the reader
  // turns into a zeroed record.
  if (length > 0 && !WriteAll(fp, data, length)) return false;
  writeOffset += length;
  return true;
}

// The lump table is known only after the lumps are written. The first header write therefore just
// reserves 124 bytes, and the finished header replaces it at the end.
bool WriteLumps(fileHandle_t fp, aas_header_t *header) {
  if (!WriteAll(fp, header, kHeaderSize)) return false;
  writeOffset = kHeaderSize;
  for (int l = 0; l < AAS_LUMPS; l++) {
    if (!AAS_WriteAASLump(fp, header, l, LumpData(l), static_cast<int64_t>(LumpCount(l)) * kRecordSize[l])) return false;
  }
  if (botimport.FS_Seek(fp, 0, FSSEEK_SET)) return false;
  // Done in place after the last use of the lump table; from here on the header in memory is no
  // longer readable.
  AAS_HeaderScramble(reinterpret_cast<uint8_t *>(header) + 8, kScrambled);
  return WriteAll(fp, header, kHeaderSize);
}

}  // namespace

bool AAS_WriteAASFile(const char *filename) {
  botimport.Print(BOTPRINT_MESSAGE, "writing %s\n", filename);
  // The lumps are written straight from the world's own arrays, so these are turned to disk order
  // for the time of writing. Nothing may query the world until they are turned back, and every way
  // out has to do that.
  AAS_SwapAASData();
  aas_header_t header;
  memset(&header, 0, sizeof(header));
  header.ident = LittleLong(AASID);
  header.version = LittleLong(AASVERSION);
  header.bspchecksum = LittleLong(aasworld.bspchecksum);
  fileHandle_t fp = 0;
  if (botimport.FS_FOpenFile(filename, &fp, FSMODE_WRITE) < 0 || !fp) {
    botimport.Print(BOTPRINT_ERROR, "error opening %s\n", filename);
    AAS_SwapAASData();
    return false;
  }
  bool ok = WriteLumps(fp, &header);
  botimport.FS_FCloseFile(fp);
  // Runs whether or not the writing succeeded, so the world is back in host order even when false
  // is returned.
  AAS_SwapAASData();
  return ok;
}
