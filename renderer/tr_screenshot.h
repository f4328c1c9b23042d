// Screenshots and video frames. Least stand-ins (tr_screenshot_standin.cpp) until they are taken.
#pragma once

const void *RB_TakeScreenshotCmd(const void *data);
const void *RB_TakeVideoFrameCmd(const void *data);
void R_ScreenShot_f(void);
void R_ScreenShotJPEG_f(void);
