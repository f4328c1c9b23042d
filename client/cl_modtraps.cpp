// The system-call operations both client-side modules share.
#include "client/cl_modtraps.h"

#include <algorithm>
#include <cmath>

#include "botlib/botlib_records.h"
#include "core/common.h"

// Carries out module requests by turning raw call arguments into engine values and pointers
// through clTrap, then passing them to the filesystem, the renderer, the script hooks or the C
// library. File calls first have their handle checked here, and the script, memory and maths calls
// each pick their operation by number. A bad argument ends in t.fail, and the code after it counts
// on t.fail not returning.
fileHandle_t CL_ModuleFile(const clTrap &t, int i) {
  fileHandle_t f = t.i(i);
  if (!FS_IsModuleHandle(f)) t.fail("file handle is not the module's");
  return f;
}

// The length that sizes the buffer check is the one given to FS_Read, so the two cannot differ.
void CL_ModuleFileRead(const clTrap &t) {
  fileHandle_t f = CL_ModuleFile(t, 3);
  FS_Read(t.bytes(1, t.i(2)), t.i(2), f);
}

void CL_ModuleFileWrite(const clTrap &t) {
  fileHandle_t f = CL_ModuleFile(t, 3);
  FS_Write(t.bytes(1, t.i(2)), t.i(2), f);
}

const refEntity_t *CL_ModuleRefEntity(const clTrap &t, int i) {
  return t.rec<refEntity_t>(i);
}

const sceneDef_t *CL_ModuleSceneDef(const clTrap &t, int i) {
  return t.rec<sceneDef_t>(i);
}

orientation_t *CL_ModuleTag(const clTrap &t, int i) { return static_cast<orientation_t *>(t.rec(i, TAGORIENTATION_BYTES)); }

void CL_ModuleAddPolys(const clTrap &t, int shaderArg, int countArg, int vertsArg, int numPolys) {
  int numVerts = t.i(countArg);
  if (numVerts < 0 || numPolys < 0) t.fail("negative count");
  // Vertices of every polygon, counted in 64 bits.
  uint64_t total = static_cast<uint64_t>(numVerts) * static_cast<uint64_t>(numPolys);
  // Keeps the byte size within a signed 32-bit int, so the cast of total below loses nothing; 3
  // polygons of 4 vertices ask for 12 records.
  if (total > 0x7FFFFFFF / sizeof(polyVert_t)) t.fail("too many vertices");
  const auto *verts = static_cast<const polyVert_t *>(t.array(vertsArg, static_cast<int>(total), sizeof(polyVert_t)));
  re.AddPolyToScene(t.i(shaderArg), numVerts, verts, numPolys);
}

intptr_t CL_ModuleScriptCall(const clTrap &t, int which) {
  switch (which) {
    case 0: return cl_hooks.scriptAddGlobalDefine(t.text(1));
    case 1: return cl_hooks.scriptLoadSource(t.text(1));
    case 2: return cl_hooks.scriptFreeSource(t.i(1));
    case 3: return cl_hooks.scriptReadToken(t.i(1), t.rec<pc_token_t>(2));
    case 4: return cl_hooks.scriptSourceFileAndLine(t.i(1), static_cast<char *>(t.rec(2, MAX_STRING_CHARS)),
                                                    t.rec<int>(3));
    default: t.fail("no such script call");
  }
}

intptr_t CL_ModuleMemoryCall(const clTrap &t) {
  const int count = t.i(3);
  switch (t.number()) {
    case 100: {
      void *dest = t.bytes(1, count);
      if (count > 0) memset(dest, t.i(2), static_cast<size_t>(count));
      return 0;
    }
    case 101: {
      void *dest = t.bytes(1, count);
      const void *src = t.bytes(2, count);
      // Source and destination may overlap, which memmove allows and memcpy does not.
      if (count > 0) memmove(dest, src, static_cast<size_t>(count));
      return 0;
    }
    case 102: {
      // The source is read up to its terminator or count bytes, whichever comes first; the
      // destination is padded with zeros as strncpy does.
      char *dest = static_cast<char *>(t.bytes(1, count));
      // With a count of zero the source is not looked at, so even a null one passes.
      if (count > 0) {
        const char *src = static_cast<const char *>(VM_ArgPtr(t.word(2)));
        if (!src) t.fail("null text");
        size_t srcLen;
        if (currentVM && !currentVM->entryPoint) {
          const uint64_t offset = static_cast<uint32_t>(t.word(2));
          const uint64_t image = static_cast<uint64_t>(currentVM->dataMask) + 1;
          if (offset >= image) t.fail("text outside the image");
          // At offset 1000 of a 1024-byte image, a count of 64 leaves room for 24 bytes, which
          // must hold the terminator; a count of 16 fits and needs none.
          const size_t room = static_cast<size_t>(std::min<uint64_t>(image - offset, static_cast<uint64_t>(count)));
          const void *end = memchr(src, 0, room);
          if (!end && room < static_cast<size_t>(count)) t.fail("text outside the image");
          srcLen = end ? static_cast<size_t>(static_cast<const char *>(end) - src) : room;
        } else {
          srcLen = strnlen(src, static_cast<size_t>(count));
        }
        memmove(dest, src, srcLen);
        // A count of 8 with the text abc adds 5 zeros; a text that fills the count gets no
        // terminator.
        memset(dest + srcLen, 0, static_cast<size_t>(count) - srcLen);
      }
      return t.word(1);  // the module's own address
    }
    default: t.fail("no such memory call");
  }
}

intptr_t CL_ModuleMathCall(const clTrap &t) {
  const double a = t.f(1);
  switch (t.number()) {
    case 103: return clTrap::FloatResult(sin(a));
    case 104: return clTrap::FloatResult(cos(a));
    // The first argument is y and the second x, so (1, 0) gives a quarter turn in radians.
    case 105: return clTrap::FloatResult(atan2(a, static_cast<double>(t.f(2))));
    case 106: return clTrap::FloatResult(sqrt(a));
    case 107: return clTrap::FloatResult(floor(a));
    case 108: return clTrap::FloatResult(ceil(a));
    default: t.fail("no such maths call");
  }
}
