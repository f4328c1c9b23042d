// Cinematic handles: playing, pacing at 30 frames per second, stopping, drawing and uploading
// RoQ files, the full-screen cinematic and the "cinematic" command. One work state serves all
// handles, so running another handle restarts it from the file's beginning.
#include <cstring>

#include "client/cl_roq.h"
#include "client/client_local.h"
#include "core/common.h"
#include "sound/sound.h"

// Plays videos through a table of handles that share the read buffer and work state in cin.
// CIN_PlayCinematic claims a record and opens its file; CIN_RunCinematic turns elapsed time into a
// wanted frame number and calls RoQInterrupt until numQuads reaches it. RoQInterrupt reads a chunk
// together with the header of the next one, and DecodeChunk picks the decoder by roqId. Drawing
// and uploading hand the decoded picture in buf to the renderer. The SCR_ functions do all this
// for CL_handle, the full-screen video, whose end also changes clc.state.
cinHandle_t cinTable[MAX_VIDEO_HANDLES];
int currentHandle = -1;
int CL_handle = -1;

namespace {

int HandleForVideo(void) {
  for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
    // An empty file name is what marks a record as free, so clearing the record in ReleaseHandle
    // is enough to give it back.
    if (cinTable[i].fileName[0] == 0) return i;
  }
  Com_Error(ERRLEVEL_DROP, "CIN_HandleForVideo: none free");
}

// Gives the handle back: its file closed, its record cleared.
void ReleaseHandle(int handle) {
  cinHandle_t &h = cinTable[handle];
  if (h.iFile) FS_FCloseFile(h.iFile);
  memset(&h, 0, sizeof(h));
  if (currentHandle == handle) currentHandle = -1;
}

// Takes the 16 bytes at the start of the file: the frame rate stands in bytes 6 and 7, and the
// first chunk's identifier, size and flags follow from byte 8, low byte first.
void RoQInit(cinHandle_t &h, const byte *header) {
  h.startTime = h.lastTime = CL_ScaledMilliseconds();
  h.roqPlayed = 24;
  h.roqFPS = header[6] | (header[7] << 8);
  if (h.roqFPS == 0) h.roqFPS = 30;
  // -1 means that no picture information has been read yet; DecodeChunk starts the video's clock
  // when it finds this value.
  h.numQuads = -1;
  h.roqId = header[8] | (header[9] << 8);
  // Three bytes, low one first: 0x10 0x02 0x00 gives 0x210, or 528.
  h.roqFrameSize = header[10] | (header[11] << 8) | (header[12] << 16);
  h.roqFlags = header[14] | (header[15] << 8);
  h.inMemory = 0;
}

// Reopens the file and starts it again from the beginning (status looped).
void RoQReset(int handle) {
  cinHandle_t &h = cinTable[handle];
  if (h.iFile) FS_FCloseFile(h.iFile);
  h.iFile = 0;
  FS_FOpenFileRead(h.fileName, &h.iFile, true);
  byte header[16] = {};
  FS_Read(header, 16, h.iFile);
  RoQInit(h, header);
  // Anything but FMV_PLAY ends the decoding loop in CIN_RunCinematic, so a restart yields no chunk
  // in the same call; that function then sets FMV_PLAY again.
  h.status = FMV_LOOPED;
}

// Ends a video that has decoded at least one picture; one without a buffer, or already idle, is
// left untouched.
void RoQShutdown(int handle) {
  cinHandle_t &h = cinTable[handle];
  if (!h.buf || h.status == FMV_IDLE) return;
  Com_DPrintf("finished cinematic\n");
  h.status = FMV_IDLE;
  // Read before ReleaseHandle, which zeroes the record h refers to.
  const bool system = h.alterGameState != 0;
  ReleaseHandle(handle);
  if (system) {
    clc.state = CONN_DISCONNECTED;
    // Not "vstr nextmap": a devmap typed during the intro must not be overridden later.
    const char *next = Cvar_VariableString("nextmap");
    if (next[0]) {
      Cbuf_ExecuteText(EXEC_ADD, va("%s\n", next));
      Cvar_Set("nextmap", "");
    }
    CL_handle = -1;
  }
  currentHandle = -1;
}

// The end of the file: hold, loop or finish.
void AtEnd(int handle) {
  cinHandle_t &h = cinTable[handle];
  // Holding wins over looping. An idle handle keeps its buffer, so CIN_DrawCinematic goes on
  // showing the last picture while CIN_RunCinematic decodes nothing more.
  if (h.holdAtEnd) {
    h.status = FMV_IDLE;
  } else if (h.looping) {
    RoQReset(handle);
  } else {
    h.status = FMV_EOF;
  }
}

// Decodes the chunk of payload len at data; false when its identifier ends playback.
bool DecodeChunk(int handle, const byte *data, int len) {
  cinHandle_t &h = cinTable[handle];
  switch (h.roqId) {
    case ROQ_QUAD_VQ:
      ROQ_DecodeVQ(h, data, len, h.roqFlags);
      break;
    case ROQ_CODEBOOK:
      ROQ_DecodeCodebook(data, len, h.roqFlags);
      break;
    case ROQ_SOUND_MONO:
    case ROQ_SOUND_STEREO: {
      const bool stereo = h.roqId == ROQ_SOUND_STEREO;
      // Stereo sound that comes before the first picture information starts the raw stream at the
      // present sound time.
      if (stereo && h.numQuads == -1) {
        S_Update();
        s_rawend[0] = s_soundtime;
      }
      const int frames = ROQ_DecodeSound(stereo, data, len, h.roqFlags);
      // A silent video still has its sound chunks decoded; only the output is dropped.
      if (!h.silent && frames > 0) {
        S_RawSamples(0, frames, 22050, 2, 2, reinterpret_cast<const byte *>(cin.soundBuffer), 1.0f, -1);
      }
      break;
    }
    case ROQ_QUAD_INFO:
      if (h.numQuads == -1) {
        if (!ROQ_ReadQuadInfo(h, data, len)) return false;
        // The clock starts with the picture information, so time spent opening and reading the
        // file does not count as frames to catch up. CIN_RunCinematic notices the changed start
        // time.
        h.startTime = h.lastTime = CL_ScaledMilliseconds();
      }
      if (h.numQuads != 1) h.numQuads = 0;
      break;
    case ROQ_PACKET:
      // A packet's flags field holds the number of chunks inside it; RoQInterrupt counts them down
      // as it takes them from the buffer.
      h.inMemory = h.roqFlags;
      h.roqFrameSize = 0;  // the packet's chunks follow at once
      break;
    case ROQ_QUAD_HANG:
      h.roqFrameSize = 0;
      break;
    case ROQ_QUAD_JPEG:
      break;
    default:
      return false;
  }
  return true;
}

// Decodes what the file has ready: the current chunk and, inside a packet, the chunks behind it.
void RoQInterrupt(int handle) {
  cinHandle_t &h = cinTable[handle];
  // The size comes from a 24-bit field and may claim up to 16777215 bytes, so it is checked before
  // it sets the length of the read into cin.file.
  if (h.roqFrameSize < 0 || h.roqFrameSize > ROQ_MAX_CHUNK) {
    h.status = FMV_EOF;
    return;
  }
  const int want = h.roqFrameSize + ROQ_HEADER;
  int got = FS_Read(cin.file, want, h.iFile);
  if (got < 0) got = 0;
  // After a short read the rest becomes zeros, so bytes of an earlier chunk are not taken for data
  // of this one.
  memset(cin.file + got, 0, static_cast<size_t>(want - got));
  cin.fileValid = want;
  if (h.roqPlayed >= h.roqSize) {
    AtEnd(handle);
    return;
  }
  int at = 0;  // the current chunk's payload in cin.file
  for (;;) {
    const int len = h.roqFrameSize;
    if (!DecodeChunk(handle, cin.file + at, len)) {
      h.status = FMV_EOF;
      return;
    }
    if (h.roqPlayed >= h.roqSize) {
      AtEnd(handle);
      return;
    }
    // The next chunk's header stands behind the payload (a packet or hang counts as empty).
    at += h.roqFrameSize;
    if (at + ROQ_HEADER > cin.fileValid) {
      h.status = FMV_EOF;
      return;
    }
    const byte *hdr = cin.file + at;
    h.roqId = hdr[0] | (hdr[1] << 8);
    h.roqFrameSize = hdr[2] | (hdr[3] << 8) | (hdr[4] << 16);
    h.roqFlags = hdr[6] | (hdr[7] << 8);
    // The same two flag bytes again, each as a signed number: 0xff becomes -1.
    h.roqF0 = static_cast<int8_t>(hdr[7]);
    h.roqF1 = static_cast<int8_t>(hdr[6]);
    if (h.roqFrameSize > ROQ_MAX_CHUNK || h.roqId == ROQ_FILE_ID) {
      Com_DPrintf("roq_size>65536||roq_id==0x1084\n");
      h.status = FMV_EOF;
      // A looping video starts over here, and RoQReset replaces the FMV_EOF just set with
      // FMV_LOOPED.
      if (h.looping) RoQReset(handle);
      return;
    }
    at += ROQ_HEADER;
    // Inside a packet the next chunk is decoded from the buffer, when it was read whole.
    if (h.inMemory > 0 && h.status != FMV_EOF && at + h.roqFrameSize <= cin.fileValid) {
      h.inMemory--;
      continue;
    }
    h.inMemory = 0;
    break;
  }
  // Counts the chunk whose header was just parsed, not the one just decoded; the next call reads
  // its payload.
  h.roqPlayed += h.roqFrameSize + ROQ_HEADER;
}

bool ValidHandle(int handle) { return handle >= 0 && handle < MAX_VIDEO_HANDLES; }

}  // namespace

int CIN_PlayCinematic(const char *arg, int x, int y, int w, int h, int systemBits) {
  char name[MAX_OSPATH];
  // A name with a slash of either kind is used as a path; a bare intro.roq becomes
  // video/intro.roq.
  if (strchr(arg, '/') || strchr(arg, '\\')) {
    Com_sprintf(name, sizeof(name), "%s", arg);
  } else {
    Com_sprintf(name, sizeof(name), "video/%s", arg);
  }
  // A file that already has a handle is not opened twice: its handle is returned with place and
  // flags unchanged. A full-screen video takes a new handle regardless.
  if (!(systemBits & CINFLAG_SYSTEM)) {
    for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
      if (!strcmp(cinTable[i].fileName, name)) return i;
    }
  }
  Com_DPrintf("CIN_PlayCinematic( %s )\n", arg);
  // This also sets lastRunHandle to 0, so a video on any other handle is reopened by its first
  // run.
  memset(&cin, 0, sizeof(cin));
  const int handle = HandleForVideo();
  currentHandle = handle;
  cinHandle_t &c = cinTable[handle];
  memset(&c, 0, sizeof(c));
  X_strncpyz(c.fileName, name, sizeof(c.fileName));
  // The length also serves as the end mark that roqPlayed is compared with.
  c.roqSize = FS_FOpenFileRead(c.fileName, &c.iFile, true);
  if (c.roqSize <= 0) {
    Com_DPrintf("play(%s), ROQSize<=0\n", arg);
    ReleaseHandle(handle);
    return -1;
  }

  CIN_SetExtents(handle, x, y, w, h);
  c.looping = (systemBits & CINFLAG_LOOP) != 0;
  c.width = c.height = ROQ_MAX_SIDE;
  c.holdAtEnd = (systemBits & CINFLAG_HOLD) != 0;
  c.alterGameState = (systemBits & CINFLAG_SYSTEM) != 0;
  c.playonwalls = 1;
  c.silent = (systemBits & CINFLAG_SILENT) != 0;
  c.shader = (systemBits & CINFLAG_SHADER) != 0;
  if (c.alterGameState) {
    CL_UISetActiveMenu(0);
  } else {
    c.playonwalls = Cvar_VariableIntegerValue("r_inGameVideo");
  }
  c.samplesPerPixel = 4;
  c.samplesPerLine = c.width * c.samplesPerPixel;
  c.screenDelta = c.width * c.height * c.samplesPerPixel;
  c.t[0] = c.screenDelta;
  c.t[1] = -c.screenDelta;
  c.drawX = c.width;
  c.drawY = c.height;
  ROQ_InitTables();

  byte header[16] = {};
  FS_Read(header, 16, c.iFile);
  if ((header[0] | (header[1] << 8)) != ROQ_FILE_ID) {
    Com_DPrintf("trFMV::play(), invalid RoQ ID\n");
    ReleaseHandle(handle);
    return -1;
  }
  RoQInit(c, header);
  c.status = FMV_PLAY;
  Com_DPrintf("trFMV::play(), playing %s\n", arg);
  if (c.alterGameState) clc.state = CONN_CINEMATIC;
  Con_Close();
  if (!c.silent) s_rawend[0] = s_soundtime;
  return handle;
}

int CIN_StopCinematic(int handle) {
  // Tested before h is formed, as the handle may lie outside the table.
  if (!ValidHandle(handle) || cinTable[handle].status == FMV_EOF) {
    // A finished or never-decoded handle still holds its file: give it back.
    if (ValidHandle(handle) && cinTable[handle].fileName[0] && !cinTable[handle].buf) ReleaseHandle(handle);
    return FMV_EOF;
  }
  cinHandle_t &h = cinTable[handle];
  currentHandle = handle;
  Com_DPrintf("trFMV::stop(), closing %s\n", h.fileName);
  if (!h.buf) {
    if (h.fileName[0]) ReleaseHandle(handle);
    return FMV_EOF;
  }
  // A full-screen video whose state has already moved on is not shut down, since RoQShutdown would
  // overwrite clc.state.
  if (h.alterGameState && clc.state != CONN_CINEMATIC) return h.status;
  // RoQShutdown ignores an idle handle, so without this a video held on its last picture could not
  // be closed.
  h.status = FMV_EOF;
  RoQShutdown(handle);
  return FMV_EOF;
}

int CIN_RunCinematic(int handle) {
  if (!ValidHandle(handle) || cinTable[handle].status == FMV_EOF || !cinTable[handle].fileName[0]) return FMV_EOF;
  cinHandle_t &h = cinTable[handle];
  if (cin.lastRunHandle != handle) {
    currentHandle = handle;
    cin.lastRunHandle = handle;
    h.status = FMV_EOF;
    RoQReset(handle);
  }
  // -2 is reached in CIN_UploadCinematic once r_inGameVideo is off; the picture then stands still.
  if (h.playonwalls < -1) return h.status;
  currentHandle = handle;
  if (h.alterGameState && clc.state != CONN_CINEMATIC) return h.status;
  if (h.status == FMV_IDLE) return h.status;

  // Clock readings are differenced across the clock's wrap; the frame number is taken in 64
  // bits, as three frames per 100 ms of a long wait would not fit.
  const int now = CL_ScaledMilliseconds();
  const int sinceLast = Com_TimeDiff(now, h.lastTime);
  // A shader's video runs only while something asks for it. After a gap of 5000 ms the start moves
  // on by 5000 too, so it resumes where it stopped instead of decoding 150 frames at once.
  if (h.shader && sinceLast > 100) {
    h.startTime = static_cast<int>(static_cast<uint32_t>(h.startTime) + static_cast<uint32_t>(sinceLast));
  }
  auto targetFrame = [&] {
    return static_cast<int>(static_cast<int64_t>(Com_TimeDiff(now, h.startTime)) * 3 / 100);
  };
  // 1000 ms since the start ask for frame 30, 40 ms for frame 1.
  h.tfps = targetFrame();
  int start = h.startTime;
  while (h.tfps != h.numQuads && h.status == FMV_PLAY) {
    RoQInterrupt(handle);
    // The start time moves when the first picture information arrives. A target of 15, reached
    // after 500 ms of loading, must then be worked out again, or those frames would be rushed
    // through.
    if (start != h.startTime) {
      h.tfps = targetFrame();
      start = h.startTime;
    }
  }
  h.lastTime = now;
  if (h.status == FMV_LOOPED) h.status = FMV_PLAY;
  if (h.status == FMV_EOF) {
    if (h.looping) {
      RoQReset(handle);
    } else if (h.buf) {
      RoQShutdown(handle);
      return FMV_EOF;
    }
  }
  return h.status;
}

void CIN_SetExtents(int handle, int x, int y, int w, int h) {
  if (!ValidHandle(handle) || cinTable[handle].status == FMV_EOF) return;
  cinHandle_t &c = cinTable[handle];
  c.xpos = x;
  c.ypos = y;
  c.rectWidth = w;
  c.rectHeight = h;
  c.dirty = 1;
}

void CIN_DrawCinematic(int handle) {
  if (!ValidHandle(handle) || cinTable[handle].status == FMV_EOF) return;
  cinHandle_t &c = cinTable[handle];
  if (!c.buf) return;
  float x = static_cast<float>(c.xpos), y = static_cast<float>(c.ypos);
  float w = static_cast<float>(c.rectWidth), ht = static_cast<float>(c.rectHeight);
  SCR_AdjustFrom640(&x, &y, &w, &ht);
  // A picture whose size differs from its draw size is resampled to 256 by 256 at four bytes a
  // pixel; the temporary block is freed as soon as the renderer has been called.
  if (c.dirty && (c.width != c.drawX || c.height != c.drawY)) {
    byte *resampled = static_cast<byte *>(Hunk_AllocateTempMemory(256 * 256 * 4));
    ROQ_Resample(c, resampled);
    re.DrawStretchRaw(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(ht), 256, 256,
                      resampled, handle, 1);
    c.dirty = 0;
    Hunk_FreeTempMemory(resampled);
    return;
  }
  re.DrawStretchRaw(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(ht), c.drawX,
                    c.drawY, c.buf, handle, c.dirty);
  c.dirty = 0;
}

void CIN_UploadCinematic(int handle) {
  if (!ValidHandle(handle)) return;
  cinHandle_t &c = cinTable[handle];
  if (!c.buf) return;
  // With in-game video off, two more changed pictures go out while the value steps from 0 to -1 to
  // -2; after that changes are discarded.
  if (c.playonwalls <= 0 && c.dirty) {
    if (c.playonwalls == 0) {
      c.playonwalls = -1;
    } else if (c.playonwalls == -1) {
      c.playonwalls = -2;
    } else {
      c.dirty = 0;
    }
  }
  if (c.dirty && (c.width != c.drawX || c.height != c.drawY)) {
    byte *resampled = static_cast<byte *>(Hunk_AllocateTempMemory(256 * 256 * 4));
    ROQ_Resample(c, resampled);
    re.UploadCinematic(c.width, c.height, 256, 256, resampled, handle, 1);
    Hunk_FreeTempMemory(resampled);
  } else {
    re.UploadCinematic(c.width, c.height, c.drawX, c.drawY, c.buf, handle, c.dirty);
  }
  c.dirty = 0;
  // Follows the cvar while the video runs: switching it off starts the countdown above at 0,
  // switching it on restores 1 from any step.
  const int inGameVideo = Cvar_VariableIntegerValue("r_inGameVideo");
  if (inGameVideo == 0 && c.playonwalls == 1) {
    c.playonwalls = 0;
  } else if (inGameVideo != 0 && c.playonwalls != 1) {
    c.playonwalls = 1;
  }
}

void CIN_CloseAllVideos(void) {
  for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
    if (cinTable[i].fileName[0]) CIN_StopCinematic(i);
  }
}

void SCR_RunCinematic(void) {
  if (ValidHandle(CL_handle)) CIN_RunCinematic(CL_handle);
}

void SCR_DrawCinematic(void) {
  if (ValidHandle(CL_handle)) CIN_DrawCinematic(CL_handle);
}

void SCR_StopCinematic(void) {
  if (ValidHandle(CL_handle)) {
    CIN_StopCinematic(CL_handle);
    S_StopAllSounds();
    CL_handle = -1;
  }
}

void CL_PlayCinematic_f(void) {
  Com_DPrintf("CL_PlayCinematic_f\n");
  // The old video is stopped first, so its handle is given up before CL_handle is overwritten.
  if (clc.state == CONN_CINEMATIC) SCR_StopCinematic();
  const char *arg = Cmd_Argv(1);
  const char *s = Cmd_Argv(2);
  int bits = CINFLAG_SYSTEM;
  // An argument of 1 holds the last picture, and the two named files do so without being asked; 2
  // loops.
  if (s[0] == '1' || !X_stricmp(arg, "demoend.roq") || !X_stricmp(arg, "end.roq")) bits |= CINFLAG_HOLD;
  if (s[0] == '2') bits |= CINFLAG_LOOP;
  S_StopAllSounds();
  CL_handle = CIN_PlayCinematic(arg, 0, 0, 640, 480, bits);
  if (CL_handle < 0) return;
  // Until the first frame: a clock that stands still (timescale 0) must not spin here, so a
  // run that decoded nothing is followed by one chunk step of its own.
  while (ValidHandle(CL_handle) && !cinTable[CL_handle].buf && cinTable[CL_handle].status == FMV_PLAY) {
    // roqPlayed grows with each completed chunk step, so an equal value afterwards shows that the
    // run made no progress, as happens when it only reopened the file.
    const int played = cinTable[CL_handle].roqPlayed;
    SCR_RunCinematic();
    if (ValidHandle(CL_handle) && cinTable[CL_handle].status == FMV_PLAY && cinTable[CL_handle].roqPlayed == played &&
        !cinTable[CL_handle].buf) {
      RoQInterrupt(CL_handle);
    }
  }
}
