// Modules found through the filesystem: a bytecode file in a game directory or an archive, a
// native library in a directory before the bytecode file, and a reload from the same element.
#include <filesystem>
#include <fstream>

#include "filesystem/filesystem.h"
#include "tests/fixtures/gametree.h"
#include "tests/vm/vm_test.h"

namespace {

using fixtures::Root;

// Each test puts its module files in a temporary tree, calls Start to bring the filesystem up over
// it, then loads a module by name and checks what came back. TearDown releases the modules before
// the filesystem goes down.
class VmFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    VmTestStartEngine();
    // The tests store their modules under this same directory name, so the two must match.
    Cvar_Get("com_basegame", "basex3", CVAR_INIT);
    Cvar_Get("com_protocol", "71", CVAR_INIT);
    Cvar_Get("com_legacyprotocol", "68", CVAR_INIT);
    tree.configs();
  }
  void TearDown() override {
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
    // SetUp leaves the filesystem down until a test calls Start, hence the check.
    if (FS_Initialized()) FS_Shutdown();
  }
  void Start() {
    Cvar_Set("fs_basepath", tree.root(Root::Base).c_str());
    Cvar_Set("fs_homepath", tree.root(Root::Home).c_str());
    FS_InitFilesystem();
  }
  fixtures::GameTree tree;
  fixtures::SyscallRecorder recorder;
};

TEST_F(VmFiles, BytecodeFromAGameDirectory) {
  tree.file(Root::Base, "basex3", "vm/xagame.xvm", fixtures::XvmFile(fixtures::XvmReturning(9)));
  Start();
  // Capturing begins after Start, which keeps the filesystem's startup prints out of the text
  // searched below.
  CapturePrints();
  vm_t *vm = VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED);
  const std::string out = CapturedPrints();
  ASSERT_NE(vm, nullptr);
  EXPECT_NE(out.find("File \"vm/xagame.xvm\" found at \""), std::string::npos) << out;
  EXPECT_EQ(VM_Call(vm, 0), 9);
  EXPECT_EQ(VM_Restart(vm, false), vm);
  EXPECT_EQ(VM_Call(vm, 0), 9);
  // Zero means that neither the load nor the restart left a file buffer unfreed.
  EXPECT_EQ(FS_LoadStack(), 0);
}

TEST_F(VmFiles, MissingModuleIsNull) {
  Start();
  EXPECT_EQ(VM_Create("cgame", fixtures::SyscallRecorder::Handler, VMMODE_NATIVE), nullptr);
}

#ifdef VDL_NATIVE_TEST_MODULE
TEST_F(VmFiles, NativeLibraryOfADirectoryComesFirst) {
  tree.file(Root::Base, "basex3", "vm/xagame.xvm", fixtures::XvmFile(fixtures::XvmReturning(9)));
  std::filesystem::copy_file(VDL_NATIVE_TEST_MODULE, tree.path(Root::Base, "basex3", "xagamepowerpc.so"));
  Start();
  vm_t *vm = VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_NATIVE);
  ASSERT_NE(vm, nullptr);
  // The bytecode would also return 9, so only the entry point shows that the library was chosen.
  EXPECT_NE(vm->entryPoint, nullptr);
  EXPECT_EQ(VM_Call(vm, 0, 4, 5), 9);
  VM_Free(vm);
  vm = VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED);
  ASSERT_NE(vm, nullptr);
  // Both files are still there; interpreted mode passes over the library.
  EXPECT_EQ(vm->entryPoint, nullptr);
}
#endif

}  // namespace
