// The client game module's and the menu module's system calls with hostile words: the input is
// a run of calls, each a module byte, a trap number and nine argument words, made from inside
// the bytecode test modules through their trampolines. Every call returns or ends in a drop
// error; the sanitizers watch that none reaches memory outside the module's image. Traps that
// reach files, sound, the clip map, the command table or create variables are left out (they
// reach beyond the hosts; starting a cinematic opens its file).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/client_local.h"
#include "tests/fixtures/client_modules.h"
#include "tests/fixtures/vm_host.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

template <typename R, typename... A>
R Nothing(A...) {
  if constexpr (!std::is_void_v<R>) return R{};
}
template <typename R, typename... A>
void Stub(R (*&slot)(A...)) {
  slot = Nothing<R, A...>;
}

// A renderer that takes every call and draws nothing.
void StubRenderer() {
  Stub(re.RegisterModel);
  Stub(re.RegisterSkin);
  Stub(re.RegisterShader);
  Stub(re.RegisterShaderNoMip);
  Stub(re.LoadWorld);
  Stub(re.EndRegistration);
  Stub(re.ClearScene);
  Stub(re.AddRefEntityToScene);
  Stub(re.AddPolyToScene);
  Stub(re.LightForPoint);
  Stub(re.AddLightToScene);
  Stub(re.AddAdditiveLightToScene);
  Stub(re.RenderScene);
  Stub(re.SetColor);
  Stub(re.DrawStretchPic);
  Stub(re.MarkFragments);
  Stub(re.LerpTag);
  Stub(re.ModelBounds);
  Stub(re.RegisterFont);
  Stub(re.RemapShader);
  Stub(re.GetEntityToken);
  Stub(re.inPVS);
}

void Start() {
  static bool started;
  if (started) return;
  started = true;
  fuzzing::StartCommands();
  Hunk_Create(64);
  VM_Init();
  Cvar_Get("sv_running", "0", 0);
  StubRenderer();
}

bool LeftOut(bool ui, uint32_t trap) {
  static const uint8_t cgame[] = {3, 5, 10, 11, 12, 13, 15, 18, 19, 20, 22, 23, 24, 25, 26, 28, 29, 30, 31, 32, 33,
                                  34, 35, 69, 72, 74, 80, 81, 82, 83, 84, 89};
  static const uint8_t menu[] = {3, 6, 7, 8, 12, 13, 14, 15, 16, 17, 31, 32, 35, 42, 50, 62, 63, 71, 72, 75, 86};
  for (uint8_t t : ui ? std::basic_string_view<uint8_t>(menu, sizeof(menu))
                      : std::basic_string_view<uint8_t>(cgame, sizeof(cgame))) {
    if (t == trap) return true;
  }
  return false;
}

uint32_t Word(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4100) return 0;
  Start();
  VM_Forced_Unload_Start();
  VM_Clear();
  VM_Forced_Unload_Done();
  cgvm = uivm = nullptr;
  Hunk_Clear();
  CL_ClearState();
  memset(&clc, 0, sizeof(clc));

  fixtures::ModuleFiles files;
  files.add("vm/cgame.xvm", fixtures::CgameModuleXvm());
  files.add("vm/ui.xvm", fixtures::UiModuleXvm());
  cgvm = VM_Create("cgame", CL_CgameSystemCalls, VMMODE_INTERPRETED);
  uivm = VM_Create("ui", CL_UISystemCalls, VMMODE_INTERPRETED);
  if (!cgvm || !uivm) __builtin_trap();
  for (size_t at = 0; at + 41 <= size; at += 41) {
    const bool ui = data[at] & 1;
    const uint32_t trap = Word(data + at + 1) % (ui ? 109 : 112);
    if (LeftOut(ui, trap)) continue;
    intptr_t a[9];
    for (int i = 0; i < 9; i++) a[i] = static_cast<int32_t>(Word(data + at + 5 + 4 * i));
    try {
      VM_Call(ui ? uivm : cgvm, fixtures::kClientModuleTrampoline, static_cast<intptr_t>(trap), a[0], a[1], a[2], a[3],
              a[4], a[5], a[6], a[7], a[8]);
    } catch (const ComErrorUnwind &) {
      // a refused call: the expected outcome for most words
    }
  }
  Key_SetCatcher(0);
  cmd_text.cursize = 0;
  return 0;
}
