// Script handles: lowest free handle, records, file and line, and ownership by module.
#include <cstring>

#include "botlib/pc_handles.h"
#include "tests/botlib/script_env.h"
#include "core/shared.h"
#include "vm/vm.h"

namespace bltest {
namespace {

// Puts slots 1 and 2 of the global vmTable in the state of loaded modules, so a test picks an
// owner by pointing currentVM at one of them. The handles and the slots outlive a test, so
// TearDown has to undo both.
class Handles : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // Two loaded modules as far as the handles can tell: a name and a data image.
    X_strncpyz(vmTable[1].name, "cgame", sizeof(vmTable[1].name));
    // The image address matters as much as the name: a module reloaded into the same slot under
    // the same name is told from the one before by its dataBase, so the two slots need separate
    // buffers.
    vmTable[1].dataBase = image1;
    X_strncpyz(vmTable[2].name, "ui", sizeof(vmTable[2].name));
    vmTable[2].dataBase = image2;
  }
  void TearDown() override {
    // Handles opened with no current module are left to the loop over handle numbers, which
    // therefore runs with currentVM null. All frees come before the slots are cleared and before
    // ScriptTest::TearDown, which counts the heap blocks still alive.
    currentVM = nullptr;
    for (int m = 0; m < MAX_VM; m++) PC_FreeModuleSourceHandles(&vmTable[m]);
    for (int h = 1; h < MAX_SOURCE_HANDLES; h++) PC_FreeSourceHandle(h);
    memset(&vmTable[1], 0, sizeof(vm_t));
    memset(&vmTable[2], 0, sizeof(vm_t));
    ScriptTest::TearDown();
  }
  byte image1[16] = {}, image2[16] = {};
};

// Numbers are reused from the bottom: with 1 and 2 open, freeing 1 makes the next load return 1
// again, not 3.
TEST_F(Handles, LowestFreeHandleAndRecords) {
  addFile("ui/menu.txt", "menu \"quoted text\" 'c' 2.5\n#include \"ui/inc.h\"\n");
  addFile("ui/inc.h", "\n\ninner");
  PS_SetBaseFolder("botfiles");
  int a = PC_LoadSourceHandle("ui/menu.txt");
  int b = PC_LoadSourceHandle("ui/menu.txt");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  // The base folder set above is not put in front: the path asked for is "ui/menu.txt", not
  // "botfiles/ui/menu.txt". LoadScriptFile does prefix it.
  EXPECT_EQ(opened().front(), "ui/menu.txt");  // relative to the game root
  EXPECT_EQ(PC_FreeSourceHandle(a), 1);
  EXPECT_EQ(PC_LoadSourceHandle("ui/menu.txt"), 1);
  // A failed load answers 0, which is why the handles given out start at 1.
  EXPECT_EQ(PC_LoadSourceHandle("missing"), 0);

  pc_token_t t;
  ASSERT_EQ(PC_ReadTokenHandle(1, &t), 1);
  EXPECT_STREQ(t.text, "menu");
  EXPECT_EQ(t.type, TOKEN_NAME);
  ASSERT_EQ(PC_ReadTokenHandle(1, &t), 1);
  EXPECT_STREQ(t.text, "quoted text");
  EXPECT_EQ(t.type, TOKEN_STRING);
  // The text comes back without its quotes, but subtype still counts them: 11 characters plus 2
  // quotes is 13.
  EXPECT_EQ(t.subtype, 13);
  ASSERT_EQ(PC_ReadTokenHandle(1, &t), 1);
  // Unlike a string, a literal keeps its quotes in the record.
  EXPECT_STREQ(t.text, "'c'");
  ASSERT_EQ(PC_ReadTokenHandle(1, &t), 1);
  EXPECT_FLOAT_EQ(t.floatValue, 2.5f);
  ASSERT_EQ(PC_ReadTokenHandle(1, &t), 1);
  // Reading ran on through the #include, so the token comes from ui/inc.h.
  EXPECT_STREQ(t.text, "inner");
  char name[1024];
  int line = -1;
  ASSERT_EQ(PC_SourceFileAndLine(1, name, &line), 1);
  EXPECT_STREQ(name, "ui/menu.txt");
  EXPECT_EQ(line, 3);
  EXPECT_EQ(PC_ReadTokenHandle(1, &t), 0);

  // Handles 1 and 2 are left open on purpose here, for the check to report them at level 3;
  // TearDown frees them.
  PC_CheckOpenSourceHandles();
  EXPECT_TRUE(printed("3:file ui/menu.txt still open in precompiler\n"));
}

// A refused handle must answer 0 and leave the caller's token, name and line as they were.
TEST_F(Handles, BadHandlesWriteNothing) {
  addFile("a.txt", "x");
  int h = PC_LoadSourceHandle("a.txt");
  ASSERT_EQ(h, 1);
  EXPECT_EQ(PC_FreeSourceHandle(h), 1);
  // Besides three numbers that were never given out, the list holds h itself, which was valid
  // until the free above, so a stale handle must fail like the rest.
  for (int bad : {0, 64, -1, h}) {
    pc_token_t t;
    // With each byte set to 0x5A, an untouched type reads 0x5A5A5A5A, and a write to it would
    // show.
    memset(&t, 0x5A, sizeof(t));
    EXPECT_EQ(PC_ReadTokenHandle(bad, &t), 0);
    EXPECT_EQ(t.type, 0x5A5A5A5A);
    char name[4] = "abc";
    int line = 77;
    EXPECT_EQ(PC_SourceFileAndLine(bad, name, &line), 0);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(line, 77);
    EXPECT_EQ(PC_FreeSourceHandle(bad), 0);
  }
}

TEST_F(Handles, AllInUse) {
  addFile("a.txt", "x");
  // Entry 0 is not handed out, so MAX_SOURCE_HANDLES - 1 sources fill the table; one more load
  // gives 0 and prints nothing.
  for (int i = 1; i < MAX_SOURCE_HANDLES; i++) ASSERT_EQ(PC_LoadSourceHandle("a.txt"), i);
  EXPECT_EQ(PC_LoadSourceHandle("a.txt"), 0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Handles, BelongToTheModuleThatOpenedThem) {
  addFile("a.txt", "x y");
  currentVM = &vmTable[1];
  int h = PC_LoadSourceHandle("a.txt");
  ASSERT_EQ(h, 1);
  currentVM = &vmTable[2];
  pc_token_t t;
  EXPECT_EQ(PC_ReadTokenHandle(h, &t), 0);
  EXPECT_EQ(PC_FreeSourceHandle(h), 0);
  // The refused free left entry 1 taken, so the second module gets 2.
  int other = PC_LoadSourceHandle("a.txt");
  EXPECT_EQ(other, 2);
  currentVM = &vmTable[1];
  EXPECT_EQ(PC_ReadTokenHandle(h, &t), 1);
  // Getting "x", the first token, shows that the other module's refused read moved nothing
  // forward.
  EXPECT_STREQ(t.text, "x");
  // The module is freed: its handles go, the other's stay.
  PC_FreeModuleSourceHandles(&vmTable[1]);
  // The current module is still the one that opened h, so the read fails because the handle is
  // gone, not because of its owner.
  EXPECT_EQ(PC_ReadTokenHandle(h, &t), 0);
  currentVM = &vmTable[2];
  EXPECT_EQ(PC_ReadTokenHandle(other, &t), 1);
}

TEST_F(Handles, AFreedOrReloadedModuleLosesItsHandles) {
  addFile("a.txt", "x y");
  currentVM = &vmTable[1];
  ASSERT_EQ(PC_LoadSourceHandle("a.txt"), 1);
  currentVM = &vmTable[2];
  ASSERT_EQ(PC_LoadSourceHandle("a.txt"), 2);
  // The first module is freed (its slot cleared) and another loads into the slot.
  currentVM = nullptr;
  // The slot is wiped without PC_FreeModuleSourceHandles, so entry 1 still holds a source whose
  // owner no longer exists.
  memset(&vmTable[1], 0, sizeof(vm_t));
  X_strncpyz(vmTable[1].name, "cgame", sizeof(vmTable[1].name));
  byte otherImage[16] = {};
  // Slot and name are the same as before; the new image address is what marks the module as a
  // different one.
  vmTable[1].dataBase = otherImage;
  currentVM = &vmTable[1];
  pc_token_t t;
  EXPECT_EQ(PC_ReadTokenHandle(1, &t), 0);
  EXPECT_EQ(PC_LoadSourceHandle("a.txt"), 1);  // the entry was freed
  currentVM = &vmTable[2];
  EXPECT_EQ(PC_ReadTokenHandle(2, &t), 1);
  // A module gone at library shutdown is not reported: its handles went with it.
  currentVM = nullptr;
  // Handle 2 is still open when its owner disappears, so of the two open handles only the new
  // first module's is reported.
  memset(&vmTable[2], 0, sizeof(vm_t));
  clearMessages();
  PC_CheckOpenSourceHandles();
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_TRUE(printed("file a.txt still open in precompiler"));
}

TEST_F(Handles, GlobalDefinesReachLaterSourcesOnly) {
  addFile("a.txt", "G");
  // Defined before the load, G is taken in by the new source, so the name in a.txt reads as the
  // number 5.
  ASSERT_EQ(PC_AddGlobalDefine("G 5"), 1);
  int h = PC_LoadSourceHandle("a.txt");
  ASSERT_EQ(PC_AddGlobalDefine("H 6"), 1);
  pc_token_t t;
  ASSERT_EQ(PC_ReadTokenHandle(h, &t), 1);
  EXPECT_STREQ(t.text, "5");
  EXPECT_EQ(t.intValue, 5);
}

}  // namespace
}  // namespace bltest
