// Navigation debug drawing through the import table's five debug services (slots 17 to 21):
// a pool of reusable lines, permanent lines, polygons and the shapes drawn with them. Colour
// numbers pass through unchanged.
#pragma once

#include "botlib/aas_def.h"

#define MAX_DEBUGLINES 1024
#define MAX_DEBUGPOLYGONS 8192

extern int debuglines[MAX_DEBUGLINES];         // line handles of the pool, 0 for none
extern int debuglinevisible[MAX_DEBUGLINES];   // per slot
extern int numdebuglines;                      // lines ever created into the pool
extern int debugpolygons[MAX_DEBUGPOLYGONS];   // polygon handles, 0 for none

// AAS_ShowReachableAreas across calls: the reachability shown, the index of the next one in
// the area, the area and the library time of the last change.
struct aas_reachabilitydisplay_t {
  aas_reachability_t reach;
  int shown;  // reach holds a copy
  int index;
  int areanum;
  float lasttime;
};
extern aas_reachabilitydisplay_t reachabilitydisplay;

// The first slot that is not visible shows the line (created when the slot has none); nothing
// when all are visible.
void AAS_DebugLine(const vec3_t start, const vec3_t end, int color);
void AAS_ClearShownDebugLines(void);
// A line outside the pool, never deleted.
void AAS_PermanentLine(const vec3_t start, const vec3_t end, int color);
void AAS_ShowPolygon(int color, int numpoints, const vec3_t *points);
void AAS_ClearShownPolygons(void);

void AAS_DrawCross(const vec3_t origin, float size, int color);
void AAS_DrawPermanentCross(const vec3_t origin, float size, int color);
void AAS_DrawPlaneCross(const vec3_t point, const vec3_t normal, float dist, int type, int color);
void AAS_DrawArrow(const vec3_t start, const vec3_t end, int linecolor, int arrowcolor);
void AAS_ShowBoundingBox(const vec3_t origin, const vec3_t mins, const vec3_t maxs);
// Face and area numbers are range checked (an error-level message, nothing drawn).
void AAS_ShowFace(int facenum);
void AAS_ShowFacePolygon(int facenum, int color, int flip);  // at most 128 points
void AAS_ShowAreaPolygons(int areanum, int color, int groundfacesonly);
void AAS_ShowArea(int areanum, int groundfacesonly);
// The reached area, an arrow and the predicted movement of jumps, rocket jumps and jump pads.
void AAS_ShowReachability(const aas_reachability_t *reach);
// Called every frame: shows the area's reachabilities in turn, 1.5 s of library time each.
void AAS_ShowReachableAreas(int areanum);
// Draws the ground and ladder faces of every area of the origin's cluster it can flood to.
void AAS_FloodAreas(const vec3_t origin);
void AAS_PrintTravelType(int traveltype);  // prints nothing
