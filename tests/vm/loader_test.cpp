// Module slots and the XVM loader: image sizing, header checks, reloads, slot reuse, symbol
// maps and the vminfo listing.
#include <gmock/gmock.h>

#include <new>
#include <stdexcept>

#include "tests/vm/vm_test.h"

using fixtures::XvmImage;
using ::testing::HasSubstr;

namespace {

class Loader : public VmTest {};

// The size is rounded up to a power of two so that size - 1 can serve as an address mask, with
// 0x10000 as the minimum: 0x10001 becomes 0x20000. Above 0x40000000 the next power would be 2^31,
// too large for an int32_t, so the result is 0. The last case is the largest sum of three 32-bit
// lengths, which the 64-bit parameter takes without wrapping.
TEST(VmImageSize, SmallModulesGetTheWholeStackRegion) {
  struct Case {
    int64_t total, size;
  } cases[] = {
      {0, 0x10000},      {1, 0x10000},       {5000, 0x10000},      {0x10000, 0x10000},
      {0x10001, 0x20000}, {0x300000, 0x400000}, {0x40000000, 0x40000000}, {0x40000001, 0},
      {0x7FFFFFFFLL * 3, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VM_ImageSize(c.total), c.size) << c.total;
  }
}

TEST_F(Loader, ImageLayoutAndStack) {
  XvmImage image = fixtures::XvmReturning(1);
  image.data = {1, 2, 3};
  image.lit = {'h', 'i', 0};
  // Twelve data bytes and three literal bytes come before the zeroed part, so taking off 15 makes
  // the total exactly 0x20000, which needs no rounding up.
  image.bss = 0x20000 - 15;  // total 0x20000
  vm_t *vm = Load(image);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->dataMask, 0x1FFFF);
  // Four bytes are allocated beyond the masked range. A word access at the highest address,
  // 0x1FFFF, reaches to 0x20002 and so still ends inside the allocation.
  EXPECT_EQ(vm->dataAlloc, 0x20004);
  EXPECT_EQ(vm->programStack, 0x20000);
  // The stack grows down from the end of the image and has 0x10000 bytes, so it ends at 0x20000 -
  // 0x10000.
  EXPECT_EQ(vm->stackBottom, 0x10000);
  EXPECT_EQ(vm->instructionCount, 3);
  int32_t word;
  // The third data word lies at offset 8, and the literals follow the twelve data bytes directly
  // at offset 12.
  memcpy(&word, vm->dataBase + 8, 4);
  EXPECT_EQ(word, 3);
  EXPECT_STREQ(reinterpret_cast<char *>(vm->dataBase + 12), "hi");
  EXPECT_EQ(files.buffersOut(), 0);
}

// 5000 bytes round up to 0x10000, the size of the stack region itself. The stack bottom is
// therefore 0, and the stack shares its range with the module's data.
TEST_F(Loader, SmallImageKeepsItsStackInside) {
  XvmImage image = fixtures::XvmReturning(1);
  image.bss = 5000;
  vm_t *vm = Load(image);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->dataMask, 0xFFFF);
  EXPECT_EQ(vm->dataAlloc, 0x10004);
  EXPECT_EQ(vm->programStack, 0x10000);
  EXPECT_EQ(vm->stackBottom, 0);
}

// corrupt edits the bytes of a valid module file in place, and warning is text that must appear in
// the output of the load.
struct RejectCase {
  const char *name;
  std::function<void(std::string &)> corrupt;
  const char *warning;
};

// Each case damages a fresh copy of a good file, so the refusal comes from that damage. A bad file
// ends in a warning and a null result, not in an error, and must leave neither a claimed slot nor
// an open file buffer. The 20-byte file still has its magic number, which is why it is reported as
// a bad header and the empty file as a missing magic number.
TEST_F(Loader, RejectsBadFilesWithWarnings) {
  const char *bad = "^3Warning: vm/xagame.xvm has bad header";
  const char *magic = "^3Warning: vm/xagame.xvm does not have a recognisable magic number in its header";
  using namespace fixtures;
  const RejectCase cases[] = {
      {"magic", [](std::string &f) { XvmSetHeaderWord(f, XVM_MAGIC, 0x12345678); }, magic},
      {"empty file", [](std::string &f) { f.clear(); }, magic},
      {"short header", [](std::string &f) { f.resize(20); }, bad},
      {"negative bss", [](std::string &f) { XvmSetHeaderWord(f, XVM_BSS_LENGTH, -1); }, bad},
      {"negative data", [](std::string &f) { XvmSetHeaderWord(f, XVM_DATA_LENGTH, -4); }, bad},
      {"negative lit", [](std::string &f) { XvmSetHeaderWord(f, XVM_LIT_LENGTH, -1); }, bad},
      {"data not whole words", [](std::string &f) { XvmSetHeaderWord(f, XVM_DATA_LENGTH, 2); }, bad},
      {"zero code", [](std::string &f) { XvmSetHeaderWord(f, XVM_CODE_LENGTH, 0); }, bad},
      {"no instructions", [](std::string &f) { XvmSetHeaderWord(f, XVM_INSTRUCTION_COUNT, 0); }, bad},
      // More instructions than code bytes: the instruction table would be sized past its end.
      {"instructions beyond the code",
       [](std::string &f) { XvmSetHeaderWord(f, XVM_INSTRUCTION_COUNT, XvmHeaderWord(f, XVM_CODE_LENGTH) + 1); }, bad},
      {"instruction count near 2^30",
       [](std::string &f) { XvmSetHeaderWord(f, XVM_INSTRUCTION_COUNT, 0x40000001); }, bad},
      {"instruction count 0x7FFFFFFF",
       [](std::string &f) { XvmSetHeaderWord(f, XVM_INSTRUCTION_COUNT, 0x7FFFFFFF); }, bad},
      {"code outside", [](std::string &f) { XvmSetHeaderWord(f, XVM_CODE_LENGTH, 10000); }, bad},
      {"code offset wraps",
       [](std::string &f) { XvmSetHeaderWord(f, XVM_CODE_OFFSET, 0x7FFFFFFF); }, bad},
      {"negative code offset", [](std::string &f) { XvmSetHeaderWord(f, XVM_CODE_OFFSET, -8); }, bad},
      {"data outside", [](std::string &f) { XvmSetHeaderWord(f, XVM_DATA_OFFSET, 10000); }, bad},
      {"data + lit overflow 32 bits",
       [](std::string &f) {
         // A multiple of four, so the whole-words check passes. Added to 0x7FFFFFFF it makes
         // 0xFFFFFFFB, which is -5 in signed 32-bit arithmetic and would slip under an upper
         // limit; the sum has to be formed in a wider type.
         XvmSetHeaderWord(f, XVM_DATA_LENGTH, 0x7FFFFFFC);
         XvmSetHeaderWord(f, XVM_LIT_LENGTH, 0x7FFFFFFF);
       },
       bad},
      {"huge bss", [](std::string &f) { XvmSetHeaderWord(f, XVM_BSS_LENGTH, 0x7FFFFFFF); }, bad},
      {"jump table outside",
       [](std::string &f) {
         // Turns the file into the second version, whose header has one more word for the jump
         // table length. Four bytes go in after the first 32, and both offsets move by 4 so that
         // they still point at the same code and data. The jump table length is then the one wrong
         // field: 64 bytes that the file doesn't have.
         XvmSetHeaderWord(f, XVM_MAGIC, 0x12721445);
         f.insert(32, 4, '\0');
         XvmSetHeaderWord(f, XVM_CODE_OFFSET, XvmHeaderWord(f, XVM_CODE_OFFSET) + 4);
         XvmSetHeaderWord(f, XVM_DATA_OFFSET, XvmHeaderWord(f, XVM_DATA_OFFSET) + 4);
         XvmSetHeaderWord(f, XVM_JUMP_TARGET_LENGTH, 64);
       },
       bad},
      {"negative jump table",
       [](std::string &f) {
         XvmSetHeaderWord(f, XVM_MAGIC, 0x12721445);
         f.insert(32, 4, '\0');
         XvmSetHeaderWord(f, XVM_CODE_OFFSET, XvmHeaderWord(f, XVM_CODE_OFFSET) + 4);
         XvmSetHeaderWord(f, XVM_DATA_OFFSET, XvmHeaderWord(f, XVM_DATA_OFFSET) + 4);
         // Still a multiple of four, so the sign is what makes it invalid.
         XvmSetHeaderWord(f, XVM_JUMP_TARGET_LENGTH, -4);
       },
       bad},
  };
  for (const RejectCase &c : cases) {
    SCOPED_TRACE(c.name);
    XvmImage image = fixtures::XvmReturning(1);
    image.data = {5};
    std::string file = XvmFile(image);
    c.corrupt(file);
    files.add("vm/xagame.xvm", file);
    CapturePrints();
    // VM_Create is called directly on the damaged file, which replaces the one the previous case
    // stored under the same path.
    vm_t *vm = VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED);
    const std::string out = CapturedPrints();
    EXPECT_EQ(vm, nullptr);
    EXPECT_THAT(out, HasSubstr(c.warning));
    EXPECT_EQ(vmTable[0].name[0], 0);
    EXPECT_EQ(files.buffersOut(), 0);
  }
}

TEST_F(Loader, OneByteInstructionsMayFillTheCode) {
  fixtures::XvmAssembler as;
  as.op(OP_CONST, 12);  // 5 bytes
  as.leave(0);          // 5 bytes
  for (int i = 0; i < 10; i++) as.op(OP_IGNORE);
  XvmImage image = fixtures::XvmFromAssembler(as);
  // The two five-byte instructions account for the 8 bytes beyond one per instruction: 20 bytes
  // hold 12 instructions. A header check that assumed more than one byte per instruction could
  // refuse such a module. The fillers come after the leave, so they are prepared but not run.
  ASSERT_EQ(image.instructionCount, static_cast<int>(image.code.size()) - 8);
  vm_t *vm = Load(image);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 12);
}

// A load step that raises, be it a drop error or a host exception, frees the file buffer and
// the slot and ends in a drop error.
TEST_F(Loader, ErrorsWhileLoadingFreeWhatTheLoadTook) {
  struct Case {
    const char *name;
    std::function<void(fixtures::ModuleFiles &)> prepare;
    const char *message;
  };
  const Case cases[] = {
      {"data image larger than the hunk",
       [](fixtures::ModuleFiles &files) {
         XvmImage image = fixtures::XvmReturning(1);
         // The total rounds up to 0x40000000, the largest size VM_ImageSize accepts. The header
         // therefore passes and the failure comes later, from the hunk, when the file buffer and
         // the slot are already taken.
         image.bss = 0x3FFFFF00;  // a 1 GiB image
         files.add("vm/xagame.xvm", fixtures::XvmFile(image));
       },
       "Hunk_Alloc failed on "},
      {"length error in a load step",
       [](fixtures::ModuleFiles &files) {
         files.add("vm/xagame.xvm", fixtures::XvmFile(fixtures::XvmReturning(1)));
         // The hook throws from inside the loader, standing for a standard library failure in a
         // load step. The exception's text must end up in the drop message.
         vm_fileSystem.which = [](const char *, searchpath_t *) -> bool { throw std::length_error("vector"); };
       },
       "VM_Create: xagame could not be loaded: vector"},
      {"allocation failure in a load step",
       [](fixtures::ModuleFiles &files) {
         files.add("vm/xagame.xvm", fixtures::XvmFile(fixtures::XvmReturning(1)));
         vm_fileSystem.which = [](const char *, searchpath_t *) -> bool { throw std::bad_alloc(); };
       },
       "VM_Create: xagame could not be loaded: std::bad_alloc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      fixtures::ModuleFiles own;
      c.prepare(own);
      const std::string message =
          DropMessage([] { VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED); });
      // Finding the text at position 0 makes this a prefix test, because the hunk message
      // continues with a size.
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
      EXPECT_EQ(own.buffersOut(), 0);
      EXPECT_EQ(vmTable[0].name[0], 0);
    }
    // The slot is usable again.
    vm_t *vm = Load(fixtures::XvmReturning(4));
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, 0), 4);
    // Runs the fixture's own teardown and setup by hand, so the next case starts without the
    // module loaded here and without a replaced hook.
    TearDown();
    SetUp();
  }
}

TEST_F(Loader, HunkSizesAreReportedAsAsked) {
  // The product is 2^33 - 4. Cut to 32 bits it would be -4, the size in the next check, so the two
  // messages show that the request stays 64 bits wide.
  EXPECT_EQ(DropMessage([] { VM_HunkAlloc(4 * static_cast<int64_t>(0x7FFFFFFF)); }), "Hunk_Alloc failed on 8589934588");
  EXPECT_EQ(DropMessage([] { VM_HunkAlloc(-4); }), "Hunk_Alloc failed on -4");
}

// A missing file is an ordinary outcome for the caller to handle: null comes back without an
// error, and the slot claimed for the name is given up.
TEST_F(Loader, MissingFileGivesNullAndFreeSlot) {
  EXPECT_EQ(VM_Create("cgame", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED), nullptr);
  EXPECT_EQ(vmTable[0].name[0], 0);
}

// Element 0 is searched first and holds a file with a wrong magic number. The loader must go on to
// element 1 instead of giving up, and the result 77 proves which file was loaded.
TEST_F(Loader, BadFileInOneElementFallsBackToTheNext) {
  fixtures::ModuleFiles two(2);
  std::string broken = fixtures::XvmFile(fixtures::XvmReturning(1));
  fixtures::XvmSetHeaderWord(broken, fixtures::XVM_MAGIC, 0);
  two.add("vm/ui.xvm", broken, 0);
  two.add("vm/ui.xvm", fixtures::XvmFile(fixtures::XvmReturning(77)), 1);
  vm_t *vm = VM_Create("ui", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED);
  ASSERT_NE(vm, nullptr);
  EXPECT_STREQ(vm->name, "ui");
  EXPECT_EQ(VM_Call(vm, 0), 77);
}

TEST_F(Loader, CreateOfALoadedNameInAnotherCaseLoadsNothing) {
  vm_t *vm = Load(fixtures::XvmReturning(1), "cgame");
  ASSERT_NE(vm, nullptr);
  // With the file gone, a second load would fail, so getting the same pointer back shows that the
  // slot was found by name, ignoring case. The next slot staying empty confirms that no duplicate
  // was made.
  files.remove("vm/cgame.xvm");
  EXPECT_EQ(VM_Create("CGame", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED), vm);
  EXPECT_EQ(vmTable[1].name[0], 0);
}

TEST_F(Loader, FourthModuleIsFatal) {
  ASSERT_NE(Load(fixtures::XvmReturning(1), "a"), nullptr);
  ASSERT_NE(Load(fixtures::XvmReturning(1), "b"), nullptr);
  ASSERT_NE(Load(fixtures::XvmReturning(1), "c"), nullptr);
  // The three slots are taken. Fatal errors end the process, so the statement runs in a child
  // process that must exit with code 3 and print the message; the slots in this process keep their
  // state.
  EXPECT_EXIT(Load(fixtures::XvmReturning(1), "d"), ::testing::ExitedWithCode(3), "VM_Create: no free vm_t");
}

TEST_F(Loader, BadParametersAreFatal) {
  EXPECT_EXIT(VM_Create("", fixtures::SyscallRecorder::Handler, VMMODE_NATIVE), ::testing::ExitedWithCode(3),
              "VM_Create: bad parms");
  EXPECT_EXIT(VM_Create("xagame", nullptr, VMMODE_NATIVE), ::testing::ExitedWithCode(3), "VM_Create: bad parms");
}

// Asking for compiled mode must not fail here; the module loads and gives the same result as when
// interpreted.
TEST_F(Loader, CompiledModeRunsInterpretedWithoutACodeGenerator) {
  vm_t *vm = Load(fixtures::XvmReturning(31), "xagame", VMMODE_COMPILED);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 31);
}

TEST_F(Loader, SecondVersionLoadsJumpTargets) {
  XvmImage image = fixtures::XvmReturning(1);
  image.version = 2;
  image.jumpTargets = {0, 2};
  // The table's byte length is 2 * 4 + 2 = 10. Dividing by four and dropping the rest gives two
  // targets, so stray bytes at the end are ignored.
  image.jumpTargetSlack = 2;  // length 10: two targets
  CapturePrints();
  vm_t *vm = Load(image);
  const std::string out = CapturedPrints();
  ASSERT_NE(vm, nullptr);
  EXPECT_THAT(out, HasSubstr("...which has vmMagic VM_MAGIC_VER2\n"));
  EXPECT_THAT(out, HasSubstr("Loading 2 jump table targets\n"));
  ASSERT_EQ(vm->numJumpTargets, 2);
  EXPECT_EQ(vm->jumpTargets[1], 2);
}

TEST_F(Loader, RestartReloadsDataOnly) {
  fixtures::XvmAssembler as;
  // Returns the data word at 0, then bumps it.
  as.enter(8);
  // The first load leaves the old value on the operand stack as the return value. The second
  // constant 0 is the address for the store, which takes the incremented value from above it, so
  // the stack again holds a single word at the leave.
  as.constant(0);
  as.op(OP_LOAD4);
  as.constant(0);
  as.constant(0);
  as.op(OP_LOAD4);
  as.constant(1);
  as.op(OP_ADD);
  as.op(OP_STORE4);
  as.leave(8);
  XvmImage image = fixtures::XvmFromAssembler(as);
  image.data = {40};
  vm_t *vm = Load(image);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 40);
  EXPECT_EQ(VM_Call(vm, 0), 41);
  // The slot is kept and the data word is read from the file again, so the count restarts at 40
  // and not at 42.
  EXPECT_EQ(VM_Restart(vm, false), vm);
  EXPECT_EQ(VM_Call(vm, 0), 40);
  EXPECT_EQ(files.buffersOut(), 0);
}

// A restart reuses the memory of the first load, so the new image must have the same rounded size.
// Here it grows beyond 0x10000, which gives a warning, then a drop error, and the slot is freed.
TEST_F(Loader, RestartWithAnotherDataSizeFails) {
  XvmImage image = fixtures::XvmReturning(1);
  vm_t *vm = Load(image);
  ASSERT_NE(vm, nullptr);
  image.bss = 0x20000;
  files.add("vm/xagame.xvm", fixtures::XvmFile(image));
  CapturePrints();
  EXPECT_EQ(DropMessage([&] { VM_Restart(vm, false); }), "VM_Restart failed");
  const std::string out = CapturedPrints();
  EXPECT_THAT(out, HasSubstr("^3Warning: Data region size of vm/xagame.xvm not matching after VM_Restart()"));
  EXPECT_EQ(vm->name[0], 0);
  EXPECT_EQ(files.buffersOut(), 0);
}

TEST_F(Loader, RestartWithAnotherJumpTableFails) {
  XvmImage image = fixtures::XvmReturning(1);
  image.version = 2;
  image.jumpTargets = {0};
  vm_t *vm = Load(image);
  ASSERT_NE(vm, nullptr);
  // One target becomes two while the data size stays the same, so the jump table comparison is
  // what stops the restart.
  image.jumpTargets = {0, 1};
  files.add("vm/xagame.xvm", fixtures::XvmFile(image));
  CapturePrints();
  EXPECT_EQ(DropMessage([&] { VM_Restart(vm, false); }), "VM_Restart failed");
  EXPECT_THAT(CapturedPrints(),
              HasSubstr("^3Warning: Jump table size of vm/xagame.xvm not matching after VM_Restart()"));
}

TEST_F(Loader, FreeClearsOnlyPointersToTheFreedSlot) {
  vm_t *a = Load(fixtures::XvmReturning(1), "a");
  vm_t *b = Load(fixtures::XvmReturning(2), "b");
  ASSERT_TRUE(a && b);
  // A finished call leaves both pointers at the called module. Freeing b must not disturb them,
  // while freeing a must clear them, or they would point at an empty slot.
  VM_Call(a, 0);
  EXPECT_EQ(lastVM, a);
  EXPECT_EQ(currentVM, a);
  VM_Free(b);
  EXPECT_EQ(lastVM, a);
  EXPECT_EQ(currentVM, a);
  VM_Free(a);
  EXPECT_EQ(lastVM, nullptr);
  EXPECT_EQ(currentVM, nullptr);
  // Freeing null is accepted and does nothing.
  VM_Free(nullptr);
}

TEST_F(Loader, FreeingARunningModuleIsFatalUnlessForced) {
  vm_t *vm = Load(fixtures::XvmReturning(1));
  ASSERT_NE(vm, nullptr);
  // Simulates a module in the middle of a call. The fatal check runs in a child process, so the
  // module is still loaded here when the forced unload is tried.
  vm->callLevel = 1;
  EXPECT_EXIT(VM_Free(vm), ::testing::ExitedWithCode(3), "VM_Free\\(xagame\\) on running vm");
  VM_Forced_Unload_Start();
  CapturePrints();
  VM_Free(vm);
  EXPECT_THAT(CapturedPrints(), HasSubstr("forcefully unloading xagame vm\n"));
  VM_Forced_Unload_Done();
  EXPECT_EQ(vm->name[0], 0);
}

TEST_F(Loader, CallWithoutModuleIsFatal) {
  EXPECT_EXIT(VM_Call(nullptr, 0), ::testing::ExitedWithCode(3), "VM_Call with NULL vm");
  // An empty slot counts as no module: its address is valid, yet the call ends with the same
  // message as for null.
  EXPECT_EXIT(VM_Call(&vmTable[2], 0), ::testing::ExitedWithCode(3), "VM_Call with NULL vm");
}

TEST_F(Loader, VmInfoListsSlotsUpToTheFirstFree) {
  ASSERT_NE(Load(fixtures::XvmReturning(1), "a"), nullptr);
  ASSERT_NE(Load(fixtures::XvmReturning(1), "b"), nullptr);
  ASSERT_NE(Load(fixtures::XvmReturning(1), "c"), nullptr);
  // Freeing the middle slot leaves a gap. The listing stops there, so c is missing although it is
  // still loaded.
  VM_Free(&vmTable[1]);
  CapturePrints();
  VM_VmInfo_f();
  const std::string out = CapturedPrints();
  // The figures follow from the three-instruction module: 3 * 5 code bytes, 3 * 4 bytes for the
  // instruction table, and the minimum image of 0x10000 bytes.
  EXPECT_EQ(out,
            "Registered virtual machines:\n"
            "a : interpreted\n"
            "    code length :      15\n"
            "    table length:      12\n"
            "    data length :   65536\n");
}

TEST_F(Loader, SymbolMapInDeveloperMode) {
  // The symbol map is read in developer mode, so the variable must be set before the module is
  // loaded.
  Cvar_Get("developer", "1", 0);
  // Instruction 0 is the entry: it jumps over 30 fillers.
  fixtures::XvmAssembler entry;
  const int body = entry.newLabel();
  entry.opLabel(OP_CONST, body);
  entry.op(OP_JUMP);
  // The fillers bring the module to 35 instructions, which makes number 26, the symbol value 0x1a,
  // a real instruction.
  for (int i = 0; i < 30; i++) entry.op(OP_UNDEF);
  entry.bind(body);
  entry.enter(8);
  entry.constant(1);
  entry.leave(8);
  // The entry in segment 1 is skipped, which leaves two symbols. The trailing "0 5" has no name
  // and must give a warning without losing the symbols before it.
  files.add("vm/xagame.map",
            fixtures::XvmMap({{0, 0x1a, "G_Main"}, {1, 0x10, "dataThing"}, {0, 0x100, "farAway"}}) + "0 5");
  CapturePrints();
  vm_t *vm = Load(fixtures::XvmFromAssembler(entry));
  const std::string out = CapturedPrints();
  ASSERT_NE(vm, nullptr);
  EXPECT_THAT(out, HasSubstr("WARNING: incomplete line at end of file\n"));
  EXPECT_THAT(out, HasSubstr("2 symbols parsed from vm/xagame.map\n"));
  ASSERT_EQ(vm->numSymbols, 2);
  EXPECT_STREQ(vm->symbols->symName, "G_Main");
  // A value inside the module is translated from an instruction number to its entry in the
  // instruction table. 0x100 is 256, beyond the 35 instructions, so it is kept as it stands.
  EXPECT_EQ(vm->symbols->value, vm->instructionPointers[26]);
  EXPECT_STREQ(vm->symbols->next->symName, "farAway");
  EXPECT_EQ(vm->symbols->next->value, 0x100);
  EXPECT_EQ(files.buffersOut(), 0);

  VM_Call(vm, 0);
  // Sets the count by hand so the listing has a known total. Rows come out with the lowest count
  // first, although G_Main is first in the list, and printing resets the counts to zero.
  vm->symbols->profileCount = 1;
  CapturePrints();
  VM_VmProfile_f();
  EXPECT_EQ(CapturedPrints(),
            " 0%         0 farAway\n"
            "100%         1 G_Main\n"
            "            1 total\n");
  EXPECT_EQ(vm->symbols->profileCount, 0);
}

// The map is optional: its absence is reported, but the module still loads.
TEST_F(Loader, MissingSymbolMapIsReported) {
  Cvar_Get("developer", "1", 0);
  CapturePrints();
  ASSERT_NE(Load(fixtures::XvmReturning(1)), nullptr);
  EXPECT_THAT(CapturedPrints(), HasSubstr("Couldn't load symbol file: vm/xagame.map\n"));
}

}  // namespace
