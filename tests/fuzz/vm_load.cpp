// The bytecode loader, the interpreter and the code generator's compile-time half over hostile
// module files: the input is loaded as it is, and again as byte edits to one of a few generated
// programs, so that most runs get past the header and the preparation. Every module that loads
// is also compiled into words (any host) and makes one entry call with a step budget, so code
// that loops for ever ends in a drop error.
#include <cstdint>
#include <string>

#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/vm_host.h"
#include "tests/fixtures/vm_programs.h"
#include "tests/fuzz/fuzz_start.h"
#include "vm/powerpc/vm_powerpc_local.h"
#include "vm/vm_local.h"

namespace {

void Start() {
  static bool started;
  if (started) return;
  started = true;
  fuzzing::StartErrors();
  Z_CreateMainZone(MIN_ZONE_MEGS);
  Hunk_Create(64);
  vm_stepBudget = 20000;
}

const std::string &Base(int which) {
  static std::string files[8];
  if (files[which].empty()) {
    fixtures::GeneratorOptions options;
    options.version = which & 1 ? 2 : 1;
    files[which] = fixtures::XvmFile(fixtures::GenerateProgram(static_cast<uint32_t>(which + 1), options).image);
  }
  return files[which];
}

// The file's header words, little-endian.
vmHeader_t Header(const std::string &file) {
  vmHeader_t h = {};
  int32_t *words = &h.vmMagic;
  for (size_t i = 0; i < VM_HEADER_BYTES_V1 / 4 && 4 * i + 4 <= file.size(); i++) {
    const auto *b = reinterpret_cast<const uint8_t *>(file.data()) + 4 * i;
    words[i] = static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
  }
  return h;
}

void Run(const std::string &file, int callNum) {
  fixtures::ModuleFiles files;
  fixtures::SyscallRecorder recorder;
  // Address arguments of a few calls go through the checked conversions.
  recorder.setHandler(7, [](intptr_t *args) -> intptr_t {
    return reinterpret_cast<intptr_t>(VM_ArgBuffer(args[1], static_cast<size_t>(args[2] & 0xFFFF))) != 0;
  });
  recorder.setHandler(8, [](intptr_t *args) -> intptr_t {
    const char *s = VM_ArgString(args[1]);
    return s ? static_cast<intptr_t>(strlen(s)) : -1;
  });
  files.add("vm/fuzz.xvm", file);
  try {
    vm_t *vm = VM_Create("fuzz", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED);
    if (vm) {
      const vmHeader_t header = Header(file);
      PPC_Output out;
      try {
        PPC_CompileToWords(vm, &header, reinterpret_cast<const byte *>(file.data()), 0x1000, &out);
      } catch (const ComErrorUnwind &) {
        // a compile error; the module still runs interpreted
      }
      VM_Call(vm, callNum, 11, -5, 0x7FFF0000);
    }
  } catch (const ComErrorUnwind &) {
    // a refused module or a drop error while it runs is the expected outcome for most inputs
  }
  VM_Forced_Unload_Start();
  VM_Clear();
  VM_Forced_Unload_Done();
  Hunk_Clear();
  if (files.buffersOut() != 0) __builtin_trap();  // every path frees the file
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  Start();
  Run(std::string(reinterpret_cast<const char *>(data), size), 3);

  // byte 0 picks a program and the call number; then edits of 4 bytes: a 24-bit position and
  // the value
  std::string file = Base(data[0] & 7);
  for (size_t i = 1; i + 4 <= size; i += 4) {
    const size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % file.size();
    file[at] = static_cast<char>(data[i + 3]);
  }
  if (data[0] & 0x80) file.resize(file.size() * ((data[0] >> 3) & 0xF) / 16);
  Run(file, (data[0] >> 3) & 3);
  return 0;
}
