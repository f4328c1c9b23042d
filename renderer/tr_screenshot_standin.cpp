// The least screenshots: records are skipped, nothing is written.
#include "renderer/tr_local.h"

const void *RB_TakeScreenshotCmd(const void *data) { return static_cast<const screenshotCommand_t *>(data) + 1; }
const void *RB_TakeVideoFrameCmd(const void *data) { return static_cast<const videoFrameCommand_t *>(data) + 1; }
void R_ScreenShot_f(void) {}
void R_ScreenShotJPEG_f(void) {}
