// The least IXM models: none load, so there is nothing to queue, skin or ask for tags.
#include "renderer/tr_local.h"
#include "renderer/tr_surface.h"

rhandle_t R_RegisterIXM(const char *, modelRecord_t *) { return 0; }
void R_AddIXMSurfaces(sceneEntity_t *) {}
void RB_IXMSurfaceAnim(void *) {}
int R_IXMLerpTag(orientation_t *, void *, int, int, float, const char *) { return 0; }
