// The bytecode interpreter: preparation of the word image and the run loop of one entry call.
// Every access stays inside the module's data image and code image, whatever the module does.
#include "core/common.h"
#include "vm/vm_local.h"

// ORDER OP
const byte vm_opOperandBytes[256] = {
    0, 0, 0, 4, 4, 0, 0, 0, 4, 4,  // UNDEF IGNORE BREAK ENTER LEAVE CALL PUSH POP CONST LOCAL
    0, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // JUMP EQ NE LTI LEI GTI GEI LTU LEU GTU
    4, 4, 4, 4, 4, 4, 4, 0, 0, 0,  // GEU EQF NEF LTF LEF GTF GEF LOAD1 LOAD2 LOAD4
    0, 0, 0, 1, 4, 0, 0, 0, 0, 0,  // STORE1 STORE2 STORE4 ARG BLOCK_COPY SEXT8 SEXT16 NEGI ADD SUB
                                   // the rest (DIVI .. CVFI, and 60..255) have no operand
};

int64_t vm_stepBudget;

namespace {

inline int32_t LoadWord(const byte *image, uint32_t offset) {
  int32_t v;
  memcpy(&v, image + offset, 4);
  return v;
}

inline void StoreWord(byte *image, uint32_t offset, int32_t v) { memcpy(image + offset, &v, 4); }

}  // namespace

void VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header, const byte *file) {
  const int64_t codeLength = header->codeLength;
  const byte *code = file + header->codeOffset;
  int32_t *image = static_cast<int32_t *>(VM_HunkAlloc(4 * (codeLength + VM_CODE_TAIL_WORDS)));
  image[codeLength + VM_CODE_TAIL_WORDS - 1] = VM_CODE_TRAP_WORD;
  vm->codeBase = image;

  // First pass: one word per opcode and per operand.
  int64_t pc = 0;
  int64_t word = 0;
  // The table has instructionCount entries (the loader allocated them); each is written only
  // once its instruction is known to lie inside the code.
  for (int i = 0; i < header->instructionCount; i++) {
    if (pc >= codeLength) {
      Com_Error(ERRLEVEL_DROP, "VM_PrepareInterpreter: pc > header->codeLength");
    }
    vm->instructionPointers[i] = static_cast<int>(word);
    const byte op = code[pc];
    const int operand = vm_opOperandBytes[op];
    if (pc + operand >= codeLength) {
      Com_Error(ERRLEVEL_DROP, "VM_PrepareInterpreter: pc > header->codeLength");
    }
    // Opcodes beyond the table do nothing: they become OP_UNDEF so that the run loop dispatches
    // only real opcodes and can treat any other word (an operand run as code) as an error.
    image[word] = op < OP_MAX ? op : static_cast<byte>(OP_UNDEF);
    if (operand == 4) {
      uint32_t v = code[pc + 1] | (code[pc + 2] << 8) | (code[pc + 3] << 16) |
                   (static_cast<uint32_t>(code[pc + 4]) << 24);
      image[word + 1] = static_cast<int32_t>(v);
    } else if (operand == 1) {
      image[word + 1] = code[pc + 1];
    }
    pc += 1 + operand;
    word += operand ? 2 : 1;
  }

  // Second pass: conditional branches point at their target's word.
  for (int i = 0; i < header->instructionCount; i++) {
    const int w = vm->instructionPointers[i];
    const int32_t op = image[w];
    if (op >= OP_EQ && op <= OP_GEF) {
      const int32_t target = image[w + 1];
      if (target < 0 || target >= header->instructionCount) {
        Com_Error(ERRLEVEL_DROP, "VM_PrepareInterpreter: Jump to invalid instruction number");
      }
      image[w + 1] = vm->instructionPointers[target];
    }
  }
}

int32_t VM_CallInterpreted(vm_t *vm, const int32_t *args) {
  const int32_t *code = static_cast<const int32_t *>(vm->codeBase);
  const int *const ip = vm->instructionPointers;
  const uint32_t instructionCount = static_cast<uint32_t>(vm->instructionCount);
  const uint32_t codeLength = static_cast<uint32_t>(vm->codeLength);
  byte *const image = vm->dataBase;
  const uint32_t mask = static_cast<uint32_t>(vm->dataMask);
  const int64_t imageSize = static_cast<int64_t>(mask) + 1;
  // Lowest program stack offset: the stack region, never below the image.
  const int64_t floor = vm->stackBottom > 0 ? vm->stackBottom : 0;

  // Invariant from here on: 0 <= ps <= imageSize - 4 at every frame access below, so word
  // accesses at ps stay inside the image (which has 4 spare bytes behind its last offset).
  const int savedProgramStack = vm->programStack;
  int64_t ps = static_cast<int64_t>(savedProgramStack) - 60;
  if (ps < floor || ps + 60 > imageSize) {
    Com_Error(ERRLEVEL_DROP, "VM program stack overflow at entry call");
  }
  StoreWord(image, static_cast<uint32_t>(ps), -1);
  StoreWord(image, static_cast<uint32_t>(ps) + 4, 0);
  for (int i = 0; i < VM_ENTRY_ARGS + 1; i++) {
    StoreWord(image, static_cast<uint32_t>(ps) + 8 + 4 * i, args[i]);
  }
  vm_debugLevel = 0;

  // Zeroed, so that code popping more than it pushed reads the same in every mode.
  alignas(16) int32_t opStack[256] = {};
  uint8_t sp = 0;
  opStack[0] = static_cast<int32_t>(0xDEADBEEF);

  int64_t steps = vm_stepBudget > 0 ? vm_stepBudget : INT64_MAX;
#define VM_STEP()                                                 \
  if (--steps == 0) {                                             \
    Com_Error(ERRLEVEL_DROP, "VM step budget exhausted");         \
  }

  uint32_t pos = 0;
  for (;;) {
    const int32_t op = code[pos];
    int32_t a, b;
    switch (op) {
      case OP_UNDEF:
      case OP_IGNORE:
      case OP_BREAK:
        pos += 1;
        break;

      case OP_ENTER: {
        const int32_t n = code[pos + 1];
        if (n < 0 || ps - n < floor) {
          Com_Error(ERRLEVEL_DROP, "VM program stack overflow in OP_ENTER");
        }
        ps -= n;
        pos += 2;
        break;
      }
      case OP_LEAVE: {
        VM_STEP();
        ps += code[pos + 1];
        if (ps < 0 || ps > imageSize - 4) {
          Com_Error(ERRLEVEL_DROP, "VM program stack out of range in OP_LEAVE");
        }
        const int32_t ret = LoadWord(image, static_cast<uint32_t>(ps));
        if (ret == -1) {
          goto done;
        }
        if (static_cast<uint32_t>(ret) >= codeLength) {
          Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_LEAVE");
        }
        pos = static_cast<uint32_t>(ret);
        break;
      }
      case OP_CALL: {
        VM_STEP();
        const int32_t target = opStack[sp];
        StoreWord(image, static_cast<uint32_t>(ps), static_cast<int32_t>(pos + 1));
        if (target >= 0) {
          if (static_cast<uint32_t>(target) >= instructionCount) {
            Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_CALL");
          }
          sp--;
          pos = static_cast<uint32_t>(ip[target]);
          break;
        }
        // System call: the handler reads the number and 15 argument words above word 0.
        if (ps + 4 * VM_SYSCALL_WORDS > imageSize) {
          Com_Error(ERRLEVEL_DROP, "VM program stack out of range in a system call");
        }
        const uint32_t frame = static_cast<uint32_t>(ps);
        StoreWord(image, frame + 4, -1 - target);
        intptr_t words[VM_SYSCALL_WORDS];
        for (int i = 0; i < VM_SYSCALL_WORDS; i++) {
          words[i] = LoadWord(image, frame + 4 + 4 * i);
        }
        // A nested entry call builds its frame below this one.
        vm->programStack = static_cast<int>(ps - 4);
        opStack[sp] = static_cast<int32_t>(vm->systemCall(words));
        vm->programStack = savedProgramStack;
        const int32_t ret = LoadWord(image, frame);
        if (static_cast<uint32_t>(ret) >= codeLength) {
          Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_CALL");
        }
        pos = static_cast<uint32_t>(ret);
        break;
      }
      case OP_PUSH:
        sp++;
        pos += 1;
        break;
      case OP_POP:
        sp--;
        pos += 1;
        break;
      case OP_CONST:
        opStack[++sp] = code[pos + 1];
        pos += 2;
        break;
      case OP_LOCAL:
        opStack[++sp] = static_cast<int32_t>(static_cast<uint32_t>(ps) + static_cast<uint32_t>(code[pos + 1]));
        pos += 2;
        break;
      case OP_JUMP: {
        VM_STEP();
        const int32_t target = opStack[sp--];
        if (static_cast<uint32_t>(target) >= instructionCount) {
          Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_JUMP");
        }
        pos = static_cast<uint32_t>(ip[target]);
        break;
      }

// Compares the two top words read as `type` through `load` and jumps when cond holds.
#define VM_BRANCH_ON(opcode, type, load, cond)                                  \
  case opcode: {                                                                \
    const type bb = load(opStack[sp]);                                          \
    const type aa = load(opStack[static_cast<uint8_t>(sp - 1)]);                \
    sp -= 2;                                                                    \
    if (cond) {                                                                 \
      VM_STEP();                                                                \
      const uint32_t target = static_cast<uint32_t>(code[pos + 1]);             \
      /* an operand word run as code may name any position */                   \
      if (target >= codeLength) {                                               \
        Com_Error(ERRLEVEL_DROP, "VM program counter out of range in a branch"); \
      }                                                                         \
      pos = target;                                                             \
    } else {                                                                    \
      pos += 2;                                                                 \
    }                                                                           \
    break;                                                                      \
  }
#define VM_BRANCH(opcode, type, cond) VM_BRANCH_ON(opcode, type, static_cast<type>, cond)
#define VM_BRANCHF(opcode, cond) VM_BRANCH_ON(opcode, float, VM_WordToFloat, cond)
      VM_BRANCH(OP_EQ, int32_t, aa == bb)
      VM_BRANCH(OP_NE, int32_t, aa != bb)
      VM_BRANCH(OP_LTI, int32_t, aa < bb)
      VM_BRANCH(OP_LEI, int32_t, aa <= bb)
      VM_BRANCH(OP_GTI, int32_t, aa > bb)
      VM_BRANCH(OP_GEI, int32_t, aa >= bb)
      VM_BRANCH(OP_LTU, uint32_t, aa < bb)
      VM_BRANCH(OP_LEU, uint32_t, aa <= bb)
      VM_BRANCH(OP_GTU, uint32_t, aa > bb)
      VM_BRANCH(OP_GEU, uint32_t, aa >= bb)

      VM_BRANCHF(OP_EQF, aa == bb)
      VM_BRANCHF(OP_NEF, !(aa == bb))
      VM_BRANCHF(OP_LTF, aa < bb)
      VM_BRANCHF(OP_LEF, !(aa > bb))
      VM_BRANCHF(OP_GTF, aa > bb)
      VM_BRANCHF(OP_GEF, !(aa < bb))
#undef VM_BRANCHF
#undef VM_BRANCH
#undef VM_BRANCH_ON

      case OP_LOAD1:
        opStack[sp] = image[static_cast<uint32_t>(opStack[sp]) & mask];
        pos += 1;
        break;
      case OP_LOAD2: {
        uint16_t v;
        memcpy(&v, image + (static_cast<uint32_t>(opStack[sp]) & mask), 2);
        opStack[sp] = v;
        pos += 1;
        break;
      }
      case OP_LOAD4:
        opStack[sp] = LoadWord(image, static_cast<uint32_t>(opStack[sp]) & mask);
        pos += 1;
        break;
      case OP_STORE1:
        image[static_cast<uint32_t>(opStack[static_cast<uint8_t>(sp - 1)]) & mask] =
            static_cast<byte>(opStack[sp]);
        sp -= 2;
        pos += 1;
        break;
      case OP_STORE2: {
        const uint16_t v = static_cast<uint16_t>(opStack[sp]);
        memcpy(image + (static_cast<uint32_t>(opStack[static_cast<uint8_t>(sp - 1)]) & mask), &v, 2);
        sp -= 2;
        pos += 1;
        break;
      }
      case OP_STORE4:
        StoreWord(image, static_cast<uint32_t>(opStack[static_cast<uint8_t>(sp - 1)]) & mask,
                  opStack[sp]);
        sp -= 2;
        pos += 1;
        break;
      case OP_ARG:
        StoreWord(image,
                  (static_cast<uint32_t>(ps) + static_cast<uint32_t>(code[pos + 1])) & mask,
                  opStack[sp--]);
        pos += 2;
        break;
      case OP_BLOCK_COPY: {
        const uint32_t src = static_cast<uint32_t>(opStack[sp]);
        const uint32_t dest = static_cast<uint32_t>(opStack[static_cast<uint8_t>(sp - 1)]);
        sp -= 2;
        VM_BlockCopy(dest, src, static_cast<uint32_t>(code[pos + 1]));
        pos += 2;
        break;
      }
      case OP_SEXT8:
        opStack[sp] = static_cast<int8_t>(opStack[sp]);
        pos += 1;
        break;
      case OP_SEXT16:
        opStack[sp] = static_cast<int16_t>(opStack[sp]);
        pos += 1;
        break;
      case OP_NEGI:
        opStack[sp] = static_cast<int32_t>(0u - static_cast<uint32_t>(opStack[sp]));
        pos += 1;
        break;
      case OP_BCOM:
        opStack[sp] = ~opStack[sp];
        pos += 1;
        break;
      case OP_NEGF:
        opStack[sp] = VM_FloatToWord(-VM_WordToFloat(opStack[sp]));
        pos += 1;
        break;
      case OP_CVIF:
        opStack[sp] = VM_FloatToWord(static_cast<float>(opStack[sp]));
        pos += 1;
        break;
      case OP_CVFI:
        opStack[sp] = VM_CvFI(VM_WordToFloat(opStack[sp]));
        pos += 1;
        break;

#define VM_BINARY(opcode, expr)                                  \
  case opcode:                                                   \
    b = opStack[sp];                                             \
    a = opStack[static_cast<uint8_t>(sp - 1)];                   \
    opStack[static_cast<uint8_t>(--sp)] = static_cast<int32_t>(expr); \
    pos += 1;                                                    \
    break;
#define U(x) static_cast<uint32_t>(x)
#define F(x) VM_WordToFloat(x)
      VM_BINARY(OP_ADD, U(a) + U(b))
      VM_BINARY(OP_SUB, U(a) - U(b))
      VM_BINARY(OP_DIVI, VM_DivI(a, b))
      VM_BINARY(OP_DIVU, VM_DivU(U(a), U(b)))
      VM_BINARY(OP_MODI, VM_ModI(a, b))
      VM_BINARY(OP_MODU, VM_ModU(U(a), U(b)))
      VM_BINARY(OP_MULI, U(a) * U(b))
      VM_BINARY(OP_MULU, U(a) * U(b))
      VM_BINARY(OP_BAND, a & b)
      VM_BINARY(OP_BOR, a | b)
      VM_BINARY(OP_BXOR, a ^ b)
      VM_BINARY(OP_LSH, VM_Lsh(a, b))
      VM_BINARY(OP_RSHI, VM_RshI(a, b))
      VM_BINARY(OP_RSHU, VM_RshU(a, b))
      VM_BINARY(OP_ADDF, VM_FloatToWord(F(a) + F(b)))
      VM_BINARY(OP_SUBF, VM_FloatToWord(F(a) - F(b)))
      VM_BINARY(OP_DIVF, VM_FloatToWord(F(a) / F(b)))
      VM_BINARY(OP_MULF, VM_FloatToWord(F(a) * F(b)))
#undef F
#undef U
#undef VM_BINARY

      default:
        // An operand word run as code, or the trap word behind the image.
        Com_Error(ERRLEVEL_DROP, "VM bad opcode %d at position %u", op, pos);
    }
  }

#undef VM_STEP
done:
  if (sp != 1 || opStack[0] != static_cast<int32_t>(0xDEADBEEF)) {
    Com_Error(ERRLEVEL_DROP, "Interpreter error: opStack[0] = %X, opStackOfs = %d",
              static_cast<unsigned>(opStack[0]), sp);
  }
  vm->programStack = savedProgramStack;
  return opStack[1];
}
