// Navigation files through the reader, stamped so that the checksum test passes (the checksum
// is what the header says). A file that loads is then walked: points, area and box traces,
// entity links, box areas; then written back and read again. A crash, a sanitizer report, a
// hang or an unclosed file fails it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/aas_file.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

// Runs fuzz input through the navigation file reader with file access replaced by memory. Bind
// points botimport at the functions here: Open serves input for reading or clears written for
// writing, and both directions share readPos, so one file can be open at a time. The entry point
// stamps the checksum, loads, walks, writes, then swaps written into input and loads again. It
// ends by releasing everything, so the next input starts from the same state.
std::string input, written;
size_t readPos;
int openCount;
bool writing;
std::vector<void *> hunk;

void NoPrint(int, const char *, ...) {}

int Open(const char *, fileHandle_t *f, int mode) {
  *f = 1;
  openCount++;
  writing = mode == FSMODE_WRITE;
  readPos = 0;
  if (writing) written.clear();
  return writing ? 0 : static_cast<int>(input.size());
}

int Read(void *buf, int len, fileHandle_t) {
  const std::string &src = input;
  // Clamped at both ends: a negative length reads nothing, and a position past the end leaves
  // nothing. With 10 bytes, position 8 and length 5, it gives 2.
  size_t n = std::min(static_cast<size_t>(len < 0 ? 0 : len), src.size() - std::min(src.size(), readPos));
  memcpy(buf, src.data() + readPos, n);
  readPos += n;
  return static_cast<int>(n);
}

int Write(const void *buf, int len, fileHandle_t) {
  // Grows but does not shrink, so going back to rewrite the header keeps the data after it.
  if (written.size() < readPos + len) written.resize(readPos + len);
  memcpy(&written[readPos], buf, static_cast<size_t>(len));
  readPos += len;
  return len;
}

int Seek(fileHandle_t, long offset, int) {
  // The origin is ignored: offsets count from the start of the file.
  readPos = static_cast<size_t>(offset);
  return 0;
}

void Bind() {
  botimport = botlib_import_t{};
  botimport.Print = NoPrint;
  botimport.GetMemory = [](int size) { return malloc(static_cast<size_t>(size)); };
  botimport.FreeMemory = [](void *p) { free(p); };
  botimport.HunkAlloc = [](int size) {
    // Zeroed, and recorded because the library has no call for freeing hunk memory; the entry
    // point frees it.
    void *p = calloc(static_cast<size_t>(size), 1);
    hunk.push_back(p);
    return p;
  };
  botimport.FS_FOpenFile = Open;
  botimport.FS_Read = Read;
  botimport.FS_Write = Write;
  botimport.FS_FCloseFile = [](fileHandle_t) { openCount--; };
  botimport.FS_Seek = Seek;
}

// The checksum the header carries, so that most inputs get past it.
void StampChecksum() {
  int32_t checksum = 0;
  if (input.size() >= 12) {
    // A copy, padded with zeros when the input is shorter, so that input itself stays as given.
    uint8_t header[124] = {};
    memcpy(header, input.data(), std::min<size_t>(124, input.size()));
    int32_t version;
    memcpy(&version, header + 4, 4);
    // In this version the 116 bytes from the checksum to the end of the 124-byte header are
    // scrambled, so they are undone before the checksum is read.
    if (LittleLong(version) == AASVERSION) AAS_HeaderScramble(header + 8, 116);
    memcpy(&checksum, header + 8, 4);
    checksum = LittleLong(checksum);
  }
  LibVarSet("sv_mapChecksum", std::to_string(checksum).c_str());
}

void Walk() {
  const aas_world_t &w = aasworld;
  vec3_t a = {0, 0, 0}, b = {0, 0, 0};
  // Area 0 is skipped, and the limit of 64 bounds the time one input can take.
  for (int i = 1; i < w.numareas && i < 64; i++) {
    const aas_area_t &area = w.areas[i];
    vec3_t c;
    for (int k = 0; k < 3; k++) c[k] = area.center[k];
    AAS_PointAreaNum(c);
    AAS_TraceClientBBox(a, c, PRESENCETYPE_NORMAL, -1);
    int areas[16];
    vec3_t points[16];
    AAS_TraceAreas(b, c, areas, points, 16);
    AAS_BBoxAreas(area.mins, area.maxs, areas, 16);
    AAS_AreaGroundFace(i, c);
    // Shifts the centres along: in the next round the box trace starts at the previous centre and
    // the area trace at the one before. Both start at the origin.
    VectorCopy(a, b);
    VectorCopy(c, a);
  }
  AAS_InitAASLinkHeap();
  AAS_InitAASLinkedEntities();
  aas_link_t *links = AAS_LinkEntityClientBBox(a, b, 1, PRESENCETYPE_NORMAL);
  AAS_UnlinkFromAreas(links);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  Bind();
  input.assign(reinterpret_cast<const char *>(data), size);
  written.clear();
  StampChecksum();
  if (AAS_LoadAASFile("maps/fuzz.aas") == BOTRESULT_OK) {
    Walk();
    if (AAS_WriteAASFile("maps/fuzz.aas")) {
      input = written;
      written.clear();
      writing = false;
      // sv_mapChecksum is not stamped again, so the writer must also have kept the checksum.
      if (AAS_LoadAASFile("maps/fuzz.aas") != BOTRESULT_OK) __builtin_trap();  // our own file
    }
  }
  if (openCount != 0) __builtin_trap();
  AAS_FreeAASLinkHeap();
  AAS_FreeAASLinkedEntities();
  AAS_DumpAASData();
  LibVarDeAllocAll();
  // Last, since the calls above may still use data that lies in these blocks.
  for (void *p : hunk) free(p);
  hunk.clear();
  return 0;
}
