// Screenshots, the levelshot and video frames, read back from the finished frame.
#pragma once

#include "core/shared.h"

const void *RB_TakeScreenshotCmd(const void *data);
const void *RB_TakeVideoFrameCmd(const void *data);
// "screenshot" and "screenshotJPEG": [levelshot | silent | name].
void R_ScreenShot_f(void);
void R_ScreenShotJPEG_f(void);
// The numbered name of a shot ("screenshots/shot0042.tga") into fileName (SCREENSHOT_NAME_SIZE
// bytes); numbers outside 0..9999 give shot9999.
void R_ScreenshotFilename(int number, char *fileName, bool jpeg);
// Queues a read-back of the rectangle into the game path name (dropped when the queue is full);
// the back end prints "Wrote" once the file is written, unless silent.
void R_TakeScreenshot(int x, int y, int width, int height, const char *name, bool jpeg, bool silent);
// Reads the rectangle as RGB rows, bottom up, into temporary hunk memory (freed by the caller
// with Hunk_FreeTempMemory). *offset in: bytes wanted in front of the pixels; out: where the
// pixels start (aligned to GL's pack alignment). *padding out: bytes after each row. Null for an
// empty or oversized rectangle.
byte *RB_ReadPixels(int x, int y, int width, int height, int *offset, int *padding);
// Writes levelshots/<map>.tga, a 128 x 128 preview of the back buffer, at once.
void R_LevelShot(void);
// The numbered names are scanned again from 0, as at program start.
void R_ResetScreenshotCounters(void);
