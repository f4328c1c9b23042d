// The bytecode loader and interpreter over hostile module files: the input is loaded as it is,
// and again as byte edits to one of a few generated programs, so that most runs get past the
// header and the preparation. Every module that loads makes one entry call with a step budget,
// so code that loops for ever ends in a drop error.
#include <cstdint>
#include <string>

#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/vm_host.h"
#include "tests/fixtures/vm_programs.h"
#include "tests/fuzz/fuzz_start.h"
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
    if (vm) VM_Call(vm, callNum, 11, -5, 0x7FFF0000);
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
