// The interpreter: opcode semantics, branches, calls, system calls, operand-stack checks and
// preparation errors.
#include <cmath>
#include <cstring>

#include "tests/fixtures/vm_reference.h"
#include "tests/vm/vm_test.h"

using fixtures::XvmAssembler;

namespace {

// Copies the bit pattern instead of converting the value, so a float can travel through the
// int32_t fields of the case tables. Comparing the resulting words also tells NaN payloads and the
// sign of zero apart, which comparing floats can't do.
int32_t Bits(float f) {
  int32_t w;
  memcpy(&w, &f, 4);
  return w;
}

float FromBits(int32_t w) {
  float f;
  memcpy(&f, &w, 4);
  return f;
}

// A NaN compares unequal to itself, so the tests pass it in as a word through Bits and check
// integer results.
const float kNaN = std::nanf("");

// One two-operand case: a is pushed first and b lies on top of it, so for the operations where
// order matters a is the left operand. For example {"sub", OP_SUB, 5, 3, 2} checks 5 - 3.
struct BinaryCase {
  const char *name;
  int op;
  int32_t a, b, expected;
};

class Interpreter : public VmTest {};

// The table concentrates on inputs that plain C++ leaves undefined or that depend on signedness.
// 0x10000 * 0x10001 is 0x100010000, of which the low 32 bits, 0x10000, remain. As unsigned words,
// -2 / 2 is 0xFFFFFFFE / 2 = 0x7FFFFFFF and -1 % 10 is 4294967295 % 10 = 5. Division by zero must
// give a value and not stop the program: 0 for a quotient, the dividend for a remainder.
TEST_F(Interpreter, IntegerOperations) {
  const BinaryCase cases[] = {
      {"sub", OP_SUB, 5, 3, 2},
      {"add wraps", OP_ADD, INT32_MAX, 1, INT32_MIN},
      {"mul low bits", OP_MULI, 0x10000, 0x10001, 0x10000},
      {"mulu same", OP_MULU, -3, 7, -21},
      {"divi truncates", OP_DIVI, -7, 2, -3},
      {"modi sign of dividend", OP_MODI, -7, 2, -1},
      {"divi by zero", OP_DIVI, 9, 0, 0},
      {"divu by zero", OP_DIVU, 9, 0, 0},
      {"modi by zero is dividend", OP_MODI, -9, 0, -9},
      {"modu by zero is dividend", OP_MODU, 10, 0, 10},
      {"divi min by -1", OP_DIVI, INT32_MIN, -1, INT32_MIN},
      {"modi min by -1", OP_MODI, INT32_MIN, -1, 0},
      {"divu unsigned", OP_DIVU, -2, 2, 0x7FFFFFFF},
      {"modu unsigned", OP_MODU, -1, 10, 5},
      {"band", OP_BAND, 0x0FF0, 0x00FF, 0x00F0},
      {"bor", OP_BOR, 0x0F00, 0x00F0, 0x0FF0},
      {"bxor", OP_BXOR, 0x0FF0, 0x00FF, 0x0F0F},
      {"lsh", OP_LSH, 1, 31, INT32_MIN},
      {"lsh 32 clears", OP_LSH, 1, 32, 0},
      {"lsh 33 clears", OP_LSH, 1, 33, 0},
      {"lsh low 6 bits", OP_LSH, 1, 65, 2},
      {"rshi sign fill", OP_RSHI, -8, 40, -1},
      {"rshi positive 40", OP_RSHI, 8, 40, 0},
      {"rshi", OP_RSHI, -8, 1, -4},
      {"rshu logical", OP_RSHU, -8, 28, 15},
      {"rshu 32 clears", OP_RSHU, -1, 32, 0},
  };
  for (const BinaryCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t got = RunBody([&](XvmAssembler &as) {
      as.constant(c.a);
      as.constant(c.b);
      as.op(c.op);
    });
    EXPECT_EQ(got, c.expected);
    // Empties the slots before the next case. VM_Create hands back the existing slot for a name
    // that is still loaded, without reading the file, so a leftover module could make the next
    // case run this case's code.
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
  }
}

// Every count's low 6 bits, on values with the sign bit set and clear.
TEST(VmShifts, CountsTakeTheirLowSixBits) {
  // Calls the shift helpers directly, with no module loaded. The 261 consecutive counts run
  // through each six-bit pattern at least four times, negative ones included: -1 acts as 63, -130
  // as 62 and 130 as 2. Counts whose low bits come to 32..63 are the ones a bare C++ shift of a
  // 32-bit value would leave undefined.
  for (const int32_t a : {1, -1, -8, 8, INT32_MIN, INT32_MAX, 0x12345678}) {
    for (int32_t b = -130; b <= 130; b++) {
      SCOPED_TRACE(std::to_string(a) + " by " + std::to_string(b));
      EXPECT_EQ(VM_Lsh(a, b), fixtures::ReferenceLsh(a, b));
      EXPECT_EQ(VM_RshU(a, b), fixtures::ReferenceRshU(a, b));
      EXPECT_EQ(VM_RshI(a, b), fixtures::ReferenceRshI(a, b));
    }
  }
}

// One single-operand case; floats, as operand or as result, are held as their words.
struct UnaryCase {
  const char *name;
  int op;
  int32_t a, expected;
};

// The sign extensions ignore the bits above the narrow value: 0x1280 keeps 0x80 and becomes -128,
// 0x18000 keeps 0x8000 and becomes -32768. 16777217 is 2^24 + 1, which a float can't hold, so the
// conversion gives 16777216. Float to integer cuts toward zero, goes to the nearest limit when the
// value is out of range, and turns NaN into INT32_MIN; a plain C++ cast is undefined for those
// last two.
TEST_F(Interpreter, UnaryOperations) {
  const UnaryCase cases[] = {
      {"negi", OP_NEGI, 5, -5},
      {"negi min", OP_NEGI, INT32_MIN, INT32_MIN},
      {"bcom", OP_BCOM, 0, -1},
      {"sext8", OP_SEXT8, 0x1280, -128},
      {"sext16", OP_SEXT16, 0x18000, -32768},
      {"negf", OP_NEGF, Bits(1.5f), Bits(-1.5f)},
      {"cvif", OP_CVIF, -3, Bits(-3.0f)},
      {"cvif rounds to nearest", OP_CVIF, 16777217, Bits(16777216.0f)},
      {"cvfi 2.5", OP_CVFI, Bits(2.5f), 2},
      {"cvfi 3.5 truncates", OP_CVFI, Bits(3.5f), 3},
      {"cvfi -2.5", OP_CVFI, Bits(-2.5f), -2},
      {"cvfi -0.9", OP_CVFI, Bits(-0.9f), 0},
      {"cvfi NaN", OP_CVFI, Bits(kNaN), INT32_MIN},
      {"cvfi too large", OP_CVFI, Bits(3e9f), INT32_MAX},
      {"cvfi too small", OP_CVFI, Bits(-3e9f), INT32_MIN},
  };
  for (const UnaryCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t got = RunBody([&](XvmAssembler &as) {
      as.constant(c.a);
      as.op(c.op);
    });
    EXPECT_EQ(got, c.expected);
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
  }
}

// The finite operands and results are exact binary fractions, so equality needs no tolerance. The
// subtraction 1.5 - 2.25 = -0.75 fixes the operand order, and a division by zero must give
// infinity instead of an error.
TEST_F(Interpreter, FloatArithmetic) {
  struct Case {
    int op;
    float a, b, expected;
  } cases[] = {
      {OP_ADDF, 1.5f, 2.25f, 3.75f}, {OP_SUBF, 1.5f, 2.25f, -0.75f},
      {OP_MULF, 1.5f, -2.0f, -3.0f}, {OP_DIVF, 1.0f, 4.0f, 0.25f},
      {OP_DIVF, 1.0f, 0.0f, INFINITY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    const int32_t got = RunBody([&](XvmAssembler &as) {
      as.constantFloat(c.a);
      as.constantFloat(c.b);
      as.op(c.op);
    });
    // Comparing as floats works here because no case expects NaN; the NaN cases have their own
    // test, which compares words.
    EXPECT_EQ(FromBits(got), c.expected);
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
  }
}

// A NaN operand gives the first NaN operand, made quiet, whichever way a compiler orders the
// operation; operands come from memory, from a constant and from locals. A NaN made from other
// operands is the host's own.
TEST_F(Interpreter, NaNOperandsGiveTheFirstNaNMadeQuiet) {
  // volatile keeps the compiler from folding the two expressions, so the expected NaNs come from
  // the host's own run-time arithmetic. Their sign bit can differ from that of a NaN computed at
  // compile time.
  volatile float infinity = INFINITY, zero = 0.0f;
  const int32_t madeNaN = Bits(infinity - infinity), madeNaN2 = Bits(zero / zero);
  // The integers -1 and -7 are 0xFFFFFFFF and 0xFFFFFFF9, both quiet NaNs with different payloads,
  // so the result shows which operand was chosen. 0x7F800001 is a signalling NaN; setting the
  // quiet bit 0x00400000 gives 0x7FC00001, and it must win although the second operand is quiet
  // already.
  struct Case {
    int op;
    int32_t a, b, expected;
  } cases[] = {
      {OP_SUBF, Bits(INFINITY), Bits(INFINITY), madeNaN},
      {OP_DIVF, Bits(0.0f), Bits(0.0f), madeNaN2},
      {OP_ADDF, -1, -7, -1},
      {OP_ADDF, Bits(1.0f), -7, -7},
      {OP_MULF, 0x7F800001, 0x7FC00005, 0x7FC00001},
      {OP_SUBF, Bits(2.0f), 0x7F800002, 0x7FC00002},
      {OP_DIVF, 0x7FC12345, Bits(0.0f), 0x7FC12345},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    // Form 0 takes the second operand from a constant, forms 1 and 2 load it from a local. The
    // result has to be the same for each, however the interpreter combines neighbouring
    // instructions.
    for (int form = 0; form < 3; form++) {
      const int32_t got = RunBody([&](XvmAssembler &as) {
        as.local(8);
        as.constant(c.a);
        as.op(OP_STORE4);
        as.local(12);
        as.constant(c.b);
        as.op(OP_STORE4);
        as.local(8);
        as.op(OP_LOAD4);
        if (form == 0) {
          as.constant(c.b);
        } else {
          as.local(12);
          as.op(OP_LOAD4);
        }
        // The pair leaves the operand stack as it was, but separates the load from the arithmetic
        // instruction.
        if (form == 2) as.op(OP_PUSH), as.op(OP_POP);  // no fused form
        as.op(c.op);
      });
      EXPECT_EQ(got, c.expected) << form;
      VM_Forced_Unload_Start();
      VM_Clear();
      VM_Forced_Unload_Done();
    }
  }
}

// Each branch opcode with operands a, b: 1 when taken.
struct BranchCase {
  int op;
  int32_t a, b;
  bool taken;
};

// The comparison holds when a, pushed first, relates to b as the opcode says. In the unsigned
// forms -1 is 0xFFFFFFFF, the largest word, so OP_LTU with 0, -1 is taken while OP_LTI with 0, -1
// is not. Both zeros compare equal, so OP_NEF falls through for 0.0 and -0.0 although their words
// differ.
TEST_F(Interpreter, ConditionalBranches) {
  const BranchCase cases[] = {
      {OP_EQ, 3, 3, true},   {OP_EQ, 3, 4, false},  {OP_NE, 3, 4, true},   {OP_NE, 3, 3, false},
      {OP_LTI, -1, 0, true}, {OP_LTI, 0, -1, false}, {OP_LEI, 2, 2, true},  {OP_LEI, 3, 2, false},
      {OP_GTI, 0, -1, true}, {OP_GTI, -1, 0, false}, {OP_GEI, 2, 2, true},  {OP_GEI, 1, 2, false},
      {OP_LTU, 0, -1, true}, {OP_LTU, -1, 0, false}, {OP_LEU, -1, -1, true}, {OP_LEU, -1, 0, false},
      {OP_GTU, -1, 0, true}, {OP_GTU, 0, -1, false}, {OP_GEU, -1, 1, true}, {OP_GEU, 1, -1, false},
      // Floats: the "not greater" and "not less" forms are taken for NaN operands.
      {OP_EQF, Bits(1.0f), Bits(1.0f), true},  {OP_EQF, Bits(kNaN), Bits(kNaN), false},
      {OP_NEF, Bits(1.0f), Bits(2.0f), true},  {OP_NEF, Bits(kNaN), Bits(1.0f), true},
      {OP_NEF, Bits(0.0f), Bits(-0.0f), false},
      {OP_LTF, Bits(1.0f), Bits(2.0f), true},  {OP_LTF, Bits(kNaN), Bits(2.0f), false},
      {OP_LEF, Bits(2.0f), Bits(2.0f), true},  {OP_LEF, Bits(kNaN), Bits(2.0f), true},
      {OP_LEF, Bits(3.0f), Bits(2.0f), false},
      {OP_GTF, Bits(3.0f), Bits(2.0f), true},  {OP_GTF, Bits(kNaN), Bits(2.0f), false},
      {OP_GEF, Bits(2.0f), Bits(2.0f), true},  {OP_GEF, Bits(1.0f), Bits(kNaN), true},
      {OP_GEF, Bits(1.0f), Bits(2.0f), false},
  };
  for (const BranchCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << c.op << " a " << c.a << " b " << c.b);
    const int32_t got = RunBody([&](XvmAssembler &as) {
      // Both paths must leave exactly one word, since the interpreter checks the operand stack on
      // return. Falling through pushes 0 and jumps over the other push; a taken branch lands on
      // the push of 1.
      const int taken = as.newLabel();
      const int end = as.newLabel();
      as.constant(c.a);
      as.constant(c.b);
      as.opLabel(c.op, taken);
      as.constant(0);
      // OP_JUMP takes its target from the operand stack, so the label's instruction number is
      // pushed as a constant first.
      as.opLabel(OP_CONST, end);
      as.op(OP_JUMP);
      as.bind(taken);
      as.constant(1);
      as.bind(end);
    });
    EXPECT_EQ(got, c.taken ? 1 : 0);
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
  }
}

TEST_F(Interpreter, LoadsAndStoresAreMaskedAndUnaligned) {
  const int32_t got = RunBody([](XvmAssembler &as) {
    // 0x11223344 stored at 5, read back through offset mask + 1 + 5.
    as.constant(5);
    as.constant(0x11223344);
    as.op(OP_STORE4);
    // With the smallest image, 0x10000 bytes, the mask is 0xFFFF and 0x10005 & 0xFFFF is 5, the
    // address of the store. Address 5 is not a multiple of four, so the access must not rely on
    // alignment.
    as.constant(0x10000 + 5);
    as.op(OP_LOAD4);
  });
  EXPECT_EQ(got, 0x11223344);
}

// The stores touch bytes 100..101 and byte 102, so they don't overlap. Both stored values have
// their top bit set, which exposes a wrong extension: zero extension sums to 65518 + 171 = 65689,
// sign extension would give -18 - 85 = -103.
TEST_F(Interpreter, NarrowLoadsZeroExtendAndStoresKeepLowBits) {
  const int32_t got = RunBody([](XvmAssembler &as) {
    as.constant(100);
    as.constant(0x1234FFEE);
    as.op(OP_STORE2);
    as.constant(102);
    as.constant(0x1AB);
    as.op(OP_STORE1);
    as.constant(100);
    as.op(OP_LOAD2);  // 0xFFEE
    as.constant(102);
    as.op(OP_LOAD1);  // 0xAB
    as.op(OP_ADD);
  });
  EXPECT_EQ(got, 0xFFEE + 0xAB);
}

TEST_F(Interpreter, DataWordsArriveInHostOrderAndLiteralsUnchanged) {
  XvmAssembler as;
  as.enter(16);
  as.constant(0);
  as.op(OP_LOAD4);
  as.constant(4);
  as.op(OP_LOAD1);
  as.op(OP_BXOR);
  as.leave(16);
  fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
  // One data word fills offsets 0..3, so the literals start at offset 4, where the byte load finds
  // 0xA0. Reversed word order, or literals swapped as if they were words, would change the
  // combined result.
  image.data = {0x01020304};
  image.lit = {0xA0, 0xB0};
  vm_t *vm = Load(image);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 0x01020304 ^ 0xA0);
}

TEST_F(Interpreter, ArgumentsAndCallsAndRecursion) {
  // f(n) = n <= 1 ? 1 : n * f(n - 1), entered with the call number's first argument.
  XvmAssembler as;
  const int f = as.newLabel();
  // A function entered with frame size n finds its first argument word at n + 8. The caller stored
  // that word at offset 8 of its own frame with arg(8), so offsets below n belong to the callee
  // and those from n on to its caller.
  as.enter(24);
  as.local(24 + 12);  // first argument after the call number
  as.op(OP_LOAD4);
  as.arg(8);
  as.call(f);
  as.leave(24);

  as.bind(f);
  const int recurse = as.newLabel();
  as.enter(16);
  as.local(16 + 8);
  as.op(OP_LOAD4);
  as.constant(1);
  // Jumps when n > 1; otherwise execution falls through and returns 1, which ends the recursion.
  as.opLabel(OP_GTI, recurse);
  as.constant(1);
  as.leave(16);
  as.bind(recurse);
  // n is loaded twice. The first copy stays on the operand stack across the call, beneath the
  // result, and OP_MULI later combines the two; the second copy becomes the argument n - 1. The
  // recursion thus relies on calls preserving the caller's operands.
  as.local(16 + 8);
  as.op(OP_LOAD4);
  as.local(16 + 8);
  as.op(OP_LOAD4);
  as.constant(1);
  as.op(OP_SUB);
  as.arg(8);
  as.call(f);
  as.op(OP_MULI);
  as.leave(16);

  vm_t *vm = Load(fixtures::XvmFromAssembler(as));
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0, 10), 3628800);
  // Ten nested frames have been entered and left, so the stack pointer must be back at the end of
  // the data image.
  EXPECT_EQ(vm->programStack, vm->dataMask + 1);
}

// Weighting argument i by i makes the order count, not just the set of values: swapping 101 and
// 102 would change 1 * 101 + 2 * 102 = 305 to 304. The call number 7 starts the sum, and the total
// is 7 + 7800 + 650 = 8457.
TEST_F(Interpreter, EntryCallSeesCallNumberAndTwelveArguments) {
  XvmAssembler as;
  as.enter(8);
  as.local(8 + 8);  // call number
  as.op(OP_LOAD4);
  for (int i = 1; i <= 12; i++) {
    as.local(8 + 8 + 4 * i);
    as.op(OP_LOAD4);
    as.constant(i);
    as.op(OP_MULI);
    as.op(OP_ADD);
  }
  as.leave(8);
  vm_t *vm = Load(fixtures::XvmFromAssembler(as));
  ASSERT_NE(vm, nullptr);
  int expected = 7;
  for (int i = 1; i <= 12; i++) expected += i * (100 + i);
  EXPECT_EQ(VM_Call(vm, 7, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112), expected);
}

TEST_F(Interpreter, SystemCallsPassNumberAndArguments) {
  recorder.setArgCount(0, 1);
  recorder.setArgCount(5, 15);  // every word a handler may read
  const int32_t got = RunBody([](XvmAssembler &as) {
    // Argument words go to offsets 8 to 64, so the last one ends at 68, the frame size passed to
    // RunBody. The values are negative and distinct, which reveals lost signs and mixed-up
    // positions.
    for (int i = 0; i < 15; i++) {
      as.constant(-100 - i);
      as.arg(8 + 4 * i);
    }
    as.syscall(5);
    // Drops the result of the first system call, so that the second one's result is the single
    // word left on return.
    as.op(OP_POP);
    as.constant(42);
    as.arg(8);
    // OP_CALL to -1 is system call 0.
    as.constant(-1);
    as.op(OP_CALL);
  }, 68);  // the frame holds the 15 argument words
  ASSERT_EQ(recorder.trace().size(), 2u);
  EXPECT_EQ(recorder.trace()[0].number, 5);
  std::vector<int32_t> args;
  for (int i = 0; i < 15; i++) args.push_back(-100 - i);
  EXPECT_EQ(recorder.trace()[0].args, args);
  EXPECT_EQ(recorder.trace()[1], (fixtures::SyscallRecord{0, {42}}));
  EXPECT_EQ(got, fixtures::SyscallRecorder::Mix(0, {42}));
}

// A system call that enters the same module again: the nested frame lies below the caller's,
// and programStack and currentVM are back afterwards.
TEST_F(Interpreter, NestedEntryFromSystemCall) {
  XvmAssembler as;
  const int nested = as.newLabel();
  as.enter(32);
  as.local(32 + 8);
  as.op(OP_LOAD4);
  as.constant(1);
  as.opLabel(OP_EQ, nested);
  // Call 0: system call 3 with 7, then add 1000 to its result.
  as.constant(7);
  as.arg(8);
  as.syscall(3);
  as.constant(1000);
  as.op(OP_ADD);
  as.leave(32);
  as.bind(nested);
  // Call 1: returns its argument times 2.
  as.local(32 + 12);
  as.op(OP_LOAD4);
  as.constant(2);
  as.op(OP_MULI);
  as.leave(32);

  vm_t *vm = Load(fixtures::XvmFromAssembler(as));
  ASSERT_NE(vm, nullptr);
  // Taken before the call as the reference for both the depth reached inside the handler and the
  // value restored at the end.
  const int top = vm->programStack;
  int seenStack = 0;
  vm_t *seenCurrent = nullptr;
  recorder.setArgCount(3, 1);
  // In the handler args[1] is the first argument, here 7. The nested VM_Call takes the branch for
  // call 1 and returns 14, which the outer code raises to 1014. The stack position is noted before
  // the nested call and checked after it, because the suspended caller still needs its frame.
  recorder.setHandler(3, [&](intptr_t *args) -> intptr_t {
    seenStack = vm->programStack;
    const intptr_t r = VM_Call(vm, 1, args[1]);
    seenCurrent = currentVM;
    EXPECT_EQ(vm->programStack, seenStack);
    return r;
  });
  EXPECT_EQ(VM_Call(vm, 0), 1014);
  // The caller's frame: top - 60 (outermost) - 32 (enter); minus 4 during the call.
  EXPECT_EQ(seenStack, top - 60 - 32 - 4);
  EXPECT_EQ(seenCurrent, vm);
  EXPECT_EQ(vm->programStack, top);
  EXPECT_EQ(vm->callLevel, 0);
  EXPECT_EQ(currentVM, vm);
}

// Slot 0 holds the marker DEADBEEF and results start in slot 1, so a correct body ends with an
// offset of 1. Two pushes end at 2 and an empty body at 0; both must raise a drop error even
// though the marker is intact.
TEST_F(Interpreter, OperandStackMustHoldExactlyTheResult) {
  EXPECT_EQ(DropMessage([&] {
              RunBody([](XvmAssembler &as) {
                as.constant(1);
                as.constant(2);
              });
            }),
            "Interpreter error: opStack[0] = DEADBEEF, opStackOfs = 2");
  VM_Forced_Unload_Start();
  VM_Clear();
  VM_Forced_Unload_Done();
  EXPECT_EQ(DropMessage([&] { RunBody([](XvmAssembler &) {}); }),
            "Interpreter error: opStack[0] = DEADBEEF, opStackOfs = 0");
}

// Each entry call starts from a zeroed operand stack: a slot never pushed reads 0, not what an
// earlier call left in the same memory.
TEST_F(Interpreter, OperandStackStartsZeroed) {
  XvmAssembler as;
  const int second = as.newLabel();
  as.enter(16);
  as.local(16 + 8);
  as.op(OP_LOAD4);
  as.constant(1);
  as.opLabel(OP_EQ, second);
  for (int i = 0; i < 8; i++) as.constant(0x1234 + i);  // call 0 fills slots 1..8
  for (int i = 0; i < 7; i++) as.op(OP_POP);
  as.leave(16);
  as.bind(second);  // call 1: slots 1 and 2 hold the compared values (1), slot 3 was never written
  // OP_PUSH raises the stack without storing a value, so three of them expose slots 1 to 3 as 1, 1
  // and 0, which sum to 2. If slot 3 still held 0x1236 from call 0, the sum would be 0x1238.
  as.op(OP_PUSH);
  as.op(OP_PUSH);
  as.op(OP_PUSH);
  as.op(OP_ADD);
  as.op(OP_ADD);
  as.leave(16);
  vm_t *vm = Load(fixtures::XvmFromAssembler(as));
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 0x1234);
  EXPECT_EQ(VM_Call(vm, 1), 2);
}

TEST_F(Interpreter, NoOperationOpcodes) {
  const int32_t got = RunBody([](XvmAssembler &as) {
    as.op(OP_UNDEF);
    as.op(OP_IGNORE);
    as.op(OP_BREAK);
    // Numbers without a named opcode are emitted as single bytes. They must take no operand and
    // leave the stack alone, or the constant after them would be misread.
    for (int op : {60, 100, 200, 255}) as.op(op);
    as.constant(9);
  });
  EXPECT_EQ(got, 9);
}

// These targets are known only at run time, so the check happens when the instruction executes.
// For OP_CALL just the upper end is tried, because a negative target there selects a system call.
TEST_F(Interpreter, ComputedJumpsAndCallsAreRangeChecked) {
  struct Case {
    int op;
    int32_t target;
    const char *message;
  } cases[] = {
      {OP_JUMP, -1, "VM program counter out of range in OP_JUMP"},
      {OP_JUMP, 1000, "VM program counter out of range in OP_JUMP"},
      {OP_CALL, 1000, "VM program counter out of range in OP_CALL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(DropMessage([&] {
                RunBody([&](XvmAssembler &as) {
                  as.constant(c.target);
                  as.op(c.op);
                  as.constant(0);
                });
              }),
              c.message);
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
  }
}

TEST_F(Interpreter, BranchTargetsAreCheckedAtPreparation) {
  // Instruction count is 5: a branch to 4 is accepted, to 5 refused.
  for (int target : {4, 5, -1}) {
    SCOPED_TRACE(target);
    XvmAssembler as;
    as.enter(8);
    as.constant(0);
    as.constant(0);
    // The target is written as a plain instruction number, which lets the test use ones no label
    // could have. Instructions are numbered 0 to 4, so 5 is the first invalid number and 4 is the
    // final leave.
    as.op(OP_EQ, target);
    as.leave(8);
    ASSERT_EQ(as.instructionCount(), 5);
    const std::string message = DropMessage([&] { Load(fixtures::XvmFromAssembler(as)); });
    if (target == 4) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(message, "VM_PrepareInterpreter: Jump to invalid instruction number");
      EXPECT_EQ(vmTable[0].name[0], 0) << "the slot is freed";
      EXPECT_EQ(files.buffersOut(), 0);
    }
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
  }
}

// In each case the instruction count is no larger than the number of code bytes, so the header
// check accepts it and the walk over the code has to notice the overrun. OP_CONST needs five bytes
// and gets four in the first case; in the second, six bytes hold two instructions where three are
// claimed.
TEST_F(Interpreter, CodeRunningPastItsLengthIsRefusedAtPreparation) {
  struct Case {
    std::vector<uint8_t> code;
    int instructions;
  } cases[] = {
      {{OP_CONST, 1, 0, 0}, 1},      // operand cut short
      {{OP_CONST, 1, 0, 0, 0, OP_UNDEF}, 3},  // more instructions than the bytes hold
      {{OP_ARG}, 1},                 // one-byte operand missing
  };
  for (const Case &c : cases) {
    fixtures::XvmImage image;
    image.code = c.code;
    image.instructionCount = c.instructions;
    EXPECT_EQ(DropMessage([&] { Load(image); }), "VM_PrepareInterpreter: pc > header->codeLength");
    EXPECT_EQ(files.buffersOut(), 0);
  }
}

TEST_F(Interpreter, DebugLevelPrintsAndIsResetByEachCall) {
  vm_t *vm = Load(fixtures::XvmReturning(3));
  ASSERT_NE(vm, nullptr);
  // The level lasts for one call: the first prints its call number and the second must stay
  // silent. Distinct call numbers tell the two apart in the captured text.
  VM_Debug(1);
  CapturePrints();
  VM_Call(vm, 17);
  VM_Call(vm, 18);
  const std::string out = CapturedPrints();
  EXPECT_NE(out.find("VM_Call( 17 )"), std::string::npos);
  EXPECT_EQ(out.find("VM_Call( 18 )"), std::string::npos);
}

}  // namespace
