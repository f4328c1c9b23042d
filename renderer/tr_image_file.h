// What the image readers share: the whole file and the picture, released on every way out
// (a drop error unwinds through here), and unaligned field reads in either byte order.
#pragma once

#include <cstdint>
#include <cstring>

#include "renderer/tr_local.h"

struct ImageFile {
  byte *data = nullptr;
  int length = 0;
  byte *pic = nullptr;  // the picture being built; freed unless handed over

  explicit ImageFile(const char *name) {
    void *buf = nullptr;
    length = ri.FS_ReadFile(name, &buf);
    data = static_cast<byte *>(buf);
    if (length < 0 && data) {
      ri.FS_FreeFile(data);
      data = nullptr;
    }
  }
  ~ImageFile() {
    if (pic) ri.Free(pic);
    if (data) ri.FS_FreeFile(data);
  }
  ImageFile(const ImageFile &) = delete;
  ImageFile &operator=(const ImageFile &) = delete;

  bool ok() const { return data != nullptr && length >= 0; }
  byte *take() {
    byte *p = pic;
    pic = nullptr;
    return p;
  }
};

inline int R_Little16(const byte *p) {
  short v;
  memcpy(&v, p, 2);
  return static_cast<unsigned short>(LittleShort(v));
}
inline uint32_t R_Little32(const byte *p) {
  int v;
  memcpy(&v, p, 4);
  return static_cast<uint32_t>(LittleLong(v));
}
inline uint32_t R_Big32(const byte *p) {
  int v;
  memcpy(&v, p, 4);
  return static_cast<uint32_t>(BigLong(v));
}

// A block for a reader from the host; null, with a warning, when the host has no memory for
// it: the reader then refuses the file (never a fatal error).
inline byte *R_ImageAlloc(int64_t bytes, const char *name) {
  byte *p = static_cast<byte *>(ri.Malloc(static_cast<int>(bytes)));
  if (!p) ri.Printf(REFPRINT_WARNING, "WARNING: no memory for image %s\n", name);
  return p;
}

inline void R_InitLoaderOutputs(byte **pic, int *width, int *height) {
  if (pic) *pic = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
}

inline void R_HandOver(ImageFile &f, int w, int h, byte **pic, int *width, int *height) {
  *pic = f.take();
  if (width) *width = w;
  if (height) *height = h;
}
