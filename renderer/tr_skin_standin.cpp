// The least skins: every name gives the default skin.
#include "renderer/tr_local.h"

void R_InitSkins(void) {}
void R_SkinList_f(void) {}
rhandle_t RE_RegisterSkin(const char *) { return 0; }
