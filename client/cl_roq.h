// Cinematic playback state and the RoQ decoder (cl_roq.cpp) that the handle code (cl_cin.cpp)
// drives: the 16 handles, the one work state all handles share, and the chunk decoders.
//
// A RoQ file is little-endian throughout:
//   file header  (8 bytes): id 0x1084 (u16), 4 unused bytes, frame rate (u16, 0 = 30)
//   chunk header (8 bytes): id (u16), size (bytes 2..4, 24 bits; byte 5 unused), argument (u16)
// Frames are decoded into 32-bit RGBA buffers, rows width * 4 bytes apart, ready for upload.
#pragma once

#include <cstdint>

#include "core/shared.h"
#include "filesystem/filesystem.h"

#define MAX_VIDEO_HANDLES 16

#define ROQ_FILE_ID 0x1084
#define ROQ_QUAD_INFO 0x1001
#define ROQ_CODEBOOK 0x1002
#define ROQ_QUAD_VQ 0x1011
#define ROQ_QUAD_JPEG 0x1012  // skipped
#define ROQ_QUAD_HANG 0x1013
#define ROQ_SOUND_MONO 0x1020
#define ROQ_SOUND_STEREO 0x1021
#define ROQ_PACKET 0x1030

#define ROQ_MAX_CHUNK 65536   // larger chunks end playback
#define ROQ_MAX_SIDE 512      // frame buffers hold 512 x 512 pixels
#define ROQ_MAX_QUADS 32768   // quad list entries
#define ROQ_HEADER 8

struct cinHandle_t {
  char fileName[1024];  // "" marks a free handle
  int32_t width, height;  // frame size; 512 x 512 until the quad-info chunk
  int32_t xpos, ypos, rectWidth, rectHeight;  // screen rectangle, virtual 640 x 480
  int32_t looping, holdAtEnd, dirty, alterGameState, silent, shader;
  fileHandle_t iFile;
  int32_t status;  // cinStatus_t
  int32_t startTime, lastTime;  // scaled client clock
  int32_t tfps;                 // target frame number
  int32_t roqPlayed, roqSize;   // bytes played, file size
  int32_t roqFrameSize;         // payload size of the current chunk
  int32_t numQuads;             // decoded frames, -1 before the first quad-info chunk
  int32_t samplesPerLine;       // bytes per frame row
  int32_t roqId;                // current chunk identifier
  int32_t screenDelta;          // frame bytes
  int32_t samplesPerPixel;      // 4
  int32_t quadWidth, quadHeight, quadBlock[2];  // the quad-info chunk's fields
  int32_t half, smoothedDouble;  // always 0
  int32_t inMemory;              // chunks of the current packet still to decode
  int32_t normalBuffer0;         // motion base offset
  int32_t roqFlags;              // current chunk argument
  int32_t roqF0, roqF1;          // mean motion x and y (signed bytes of the argument)
  int32_t t[2];                  // +screen delta, -screen delta
  int32_t roqFPS;                // from the file header; playback runs at 30
  int32_t playonwalls;           // 1 normal; 0, -1, -2 while in-game video is off
  byte *buf;                     // current frame, null until the first one
  int32_t drawX, drawY;          // draw size
};

// One quad list entry: the top-left pixel of an 8x8 square or of one of its 4x4 quarters.
struct roqQuad_t {
  int16_t x, y;
};

// The work state all handles share: frame buffers, chunk buffer, tables, quad list, code books.
struct cinWork_t {
  byte linbuf[2][ROQ_MAX_SIDE * ROQ_MAX_SIDE * 4];
  byte file[ROQ_MAX_CHUNK + ROQ_HEADER];
  int32_t fileValid;  // bytes of file that the last read filled
  int16_t sqrTable[256];
  roqQuad_t quads[ROQ_MAX_QUADS];
  int32_t numQuadEntries;
  int32_t quadSetW, quadSetH;  // frame size the list was built for (cache key)
  int32_t lastRunHandle;
  byte vq2[256][2 * 2 * 4];
  byte vq4[256][4 * 4 * 4];
  byte vq8[256][8 * 8 * 4];
  int32_t yyTab[256], ubTab[256], vrTab[256], ugTab[256], vgTab[256];
  int16_t soundBuffer[ROQ_MAX_CHUNK * 2];  // one audio chunk as stereo
};

extern cinHandle_t cinTable[MAX_VIDEO_HANDLES];
extern cinWork_t cin;
extern int currentHandle;  // handle being decoded, -1 when none
extern int CL_handle;      // the full-screen cinematic, -1 when none

// cl_roq.cpp: the colour tables and the DPCM square table.
void ROQ_InitTables(void);
// The quad-info chunk's payload for handle h: frame size (refused when 0 or above 512: false),
// quad list and draw size.
bool ROQ_ReadQuadInfo(cinHandle_t &h, const byte *data, int len);
// A code book chunk: 2x2 cells, then 4x4 cells built from them (and their 8x8 doubles). Only
// cells wholly inside len bytes are taken.
void ROQ_DecodeCodebook(const byte *data, int len, int arg);
// A VQ frame chunk into the next frame buffer of h; reads never pass len bytes, motion never
// reads outside the frame.
void ROQ_DecodeVQ(cinHandle_t &h, const byte *data, int len, int arg);
// A mono or stereo DPCM audio chunk into cin.soundBuffer; the number of stereo frames.
int ROQ_DecodeSound(bool stereo, const byte *data, int len, int arg);
// Resamples h's frame to 256 x 256 pixels into out (256 * 256 * 4 bytes).
void ROQ_Resample(const cinHandle_t &h, byte *out);
