// The PowerPC instruction encoder: instruction and operand tables, range checks and the insert
// routines of fields that are not plain bit ranges.
#include "vm/powerpc/vm_powerpc_asm.h"

#include <cstdio>

// Turns an instruction index and its operand values into one 32-bit PowerPC word. asm_instruction
// starts from the fixed bits of the matching powerpc_opcodes row and walks that row's operand
// list; each entry selects a powerpc_operands row, which tells how to check and shift the value or
// names an insert routine that does it. Problems are printed and added to this counter instead of
// being raised. Nothing here resets it, so a caller that wants to know whether a batch of words is
// usable has to compare the count before and after.
int asm_errorCount;

namespace {

// Operand flags. Only SIGNED and FAKE change the encoding; the others classify the field.
#define PPC_OPERAND_SIGNED 0x01     // a signed value (range check on the sign-extended field)
#define PPC_OPERAND_FAKE 0x04       // takes no argument: its value comes from elsewhere in the word
#define PPC_OPERAND_PARENS 0x08     // a displacement written before its base register
#define PPC_OPERAND_CR 0x10         // a condition register field or bit
#define PPC_OPERAND_GPR 0x20        // a general register
#define PPC_OPERAND_GPR_0 0x40      // a general register where 0 reads as the value zero
#define PPC_OPERAND_FPR 0x80        // a floating-point register
#define PPC_OPERAND_RELATIVE 0x100  // a branch displacement from the instruction's address
#define PPC_OPERAND_OPTIONAL 0x400  // may be left out in assembler syntax
#define PPC_OPERAND_MASK_PAIR 0x800 // with the ME field after it, may be written as one mask
#define PPC_OPERAND_DS 0x4000       // a displacement whose low two bits belong to the opcode

// Instruction flags: only the 32-bit bit is tested.
#define PPC_OPCODE_PPC 0x01      // 32-bit PowerPC
#define PPC_OPCODE_COMMON 0x02   // common to the older architecture
#define PPC_OPCODE_64 0x10       // 64-bit only (in the table, never emitted)
#define PPC_OPCODE_ANY 0x40      // every processor of the family
#define PPC_PPC (PPC_OPCODE_PPC)
#define PPC_COM (PPC_OPCODE_PPC | PPC_OPCODE_ANY)
#define PPC_COMMON (PPC_OPCODE_PPC | PPC_OPCODE_COMMON | PPC_OPCODE_ANY)
#define PPC_64 (PPC_OPCODE_PPC | PPC_OPCODE_64)

// Returns word with the field merged in. A routine writes *error only when it objects to the
// value, so the caller must set it to null first.
typedef uint32_t (*insert_t)(uint32_t word, int32_t value, const char **error);

// mask is the field before shifting: 0x1F with shift 21 covers word bits 0x03E00000. A row with an
// insert routine has its mask and shift ignored, so that routine must do its own masking and
// placing.
struct powerpc_operand {
  uint32_t mask;
  int shift;
  insert_t insert;
  unsigned flags;
};

// operands lists powerpc_operands indexes in argument order, which need not be bit order: sub has
// RT, RB, RA because the machine instruction computes RB minus RA, so arguments 3, 4, 5 give r3 =
// r4 - r5. Slots left out of an initializer are 0 and end the list. Fields are ORed into opcode,
// so its bits must be zero wherever an operand goes.
struct powerpc_opcode {
  const char *name;
  uint32_t opcode;
  uint32_t mask;
  unsigned flags;
  unsigned char operands[8];
};

// The displacement gets no range or alignment check on this path, so it must already be a multiple
// of 4 that fits 16 signed bits. For -8 the routine stores 0xFFF8 and also sets 0x00200000, the
// lowest bit of the BO field; for 8 it stores just 0x0008.
uint32_t insert_bdm(uint32_t word, int32_t value, const char **) {
  word |= static_cast<uint32_t>(value) & 0xFFFC;
  if (value & 0x8000) word |= 0x00200000;  // predict taken for a backward branch
  return word;
}

// In BO, bit 0x04 leaves the count register alone and bit 0x10 ignores the condition; each makes
// another bit meaningless, and that bit must then be zero. So 12 (test a condition) and 20 (branch
// always) pass, while 14 and 21 are refused.
uint32_t insert_bo(uint32_t word, int32_t value, const char **error) {
  const int32_t kind = value & 0x14;
  if ((kind == 0x04 && (value & 0x02)) || (kind == 0x10 && (value & 0x08)) || (kind == 0x14 && value != 0x14)) {
    *error = "invalid conditional option";
  }
  // The bits go in even after an error; the caller counts the error and keeps the word.
  return word | ((static_cast<uint32_t>(value) & 0x1F) << 21);
}

// Update forms such as stwu write the computed address back to the base register. A base of 0
// reads as the value zero instead of r0, so there would be no register to update.
uint32_t insert_ras(uint32_t word, int32_t value, const char **error) {
  if (value == 0) *error = "invalid register operand when updating";
  return word | ((static_cast<uint32_t>(value) & 0x1F) << 16);
}

// Copies the RT field (shift 21) down to the RB field (shift 11), hence the shift by 10. RT must
// already be in the word, so RBS has to come after RT in an operand list. For mr with 3, 4 the
// word is 0x7C830378 on entry and 0x7C832378 on return, the same as or 3, 4, 4.
uint32_t insert_rbs(uint32_t word, int32_t, const char **) { return word | ((word >> 10) & 0xF800); }

// Operand indexes (ORDER OPERAND: powerpc_operands follows this order).
enum {
  // UNUSED has to stay 0, since a zero operand index is what stops the loop in asm_instruction.
  UNUSED, BI, BD, BDM, BF, OBF, BO, CR, D, DS, FRA, FRB, FRC, FRT, LI, ME, MB, RA, RA0, RAS, RB,
  RBS, RT, SH, SI, UI
};

// Branch displacements are in bytes, not words: their masks leave out the low two bits, which stay
// with the opcode. CR sits at shift 18, not 16, because it fills the upper three bits of the BI
// field; the lower two pick the bit within that condition field and come from the opcode.
const powerpc_operand powerpc_operands[] = {
    {0, 0, nullptr, 0},                                                                 // end of list
    {0x1F, 16, nullptr, PPC_OPERAND_CR},                                                // BI
    {0xFFFC, 0, nullptr, PPC_OPERAND_RELATIVE | PPC_OPERAND_SIGNED},                    // BD
    {0xFFFC, 0, insert_bdm, PPC_OPERAND_RELATIVE | PPC_OPERAND_SIGNED},                 // BDM
    {0x7, 23, nullptr, PPC_OPERAND_CR},                                                 // BF
    {0x7, 23, nullptr, PPC_OPERAND_CR | PPC_OPERAND_OPTIONAL},                          // OBF
    {0x1F, 21, insert_bo, 0},                                                           // BO
    {0x7, 18, nullptr, PPC_OPERAND_CR | PPC_OPERAND_OPTIONAL},                          // CR
    {0xFFFF, 0, nullptr, PPC_OPERAND_PARENS | PPC_OPERAND_SIGNED},                      // D
    {0xFFFC, 0, nullptr, PPC_OPERAND_DS | PPC_OPERAND_PARENS | PPC_OPERAND_SIGNED},     // DS
    {0x1F, 16, nullptr, PPC_OPERAND_FPR},                                               // FRA
    {0x1F, 11, nullptr, PPC_OPERAND_FPR},                                               // FRB
    {0x1F, 6, nullptr, PPC_OPERAND_FPR},                                                // FRC
    {0x1F, 21, nullptr, PPC_OPERAND_FPR},                                               // FRT
    {0x3FFFFFC, 0, nullptr, PPC_OPERAND_RELATIVE | PPC_OPERAND_SIGNED},                 // LI
    {0x1F, 1, nullptr, 0},                                                              // ME
    {0x1F, 6, nullptr, PPC_OPERAND_MASK_PAIR | PPC_OPERAND_OPTIONAL},                   // MB
    {0x1F, 16, nullptr, PPC_OPERAND_GPR},                                               // RA
    {0x1F, 16, nullptr, PPC_OPERAND_GPR_0},                                             // RA0
    {0x1F, 16, insert_ras, PPC_OPERAND_GPR_0},                                          // RAS
    {0x1F, 11, nullptr, PPC_OPERAND_GPR},                                               // RB
    {0x1F, 11, insert_rbs, PPC_OPERAND_FAKE},                                           // RBS
    {0x1F, 21, nullptr, PPC_OPERAND_GPR},                                               // RT
    {0x1F, 11, nullptr, 0},                                                             // SH
    {0xFFFF, 0, nullptr, PPC_OPERAND_SIGNED},                                           // SI
    {0xFFFF, 0, nullptr, 0},                                                            // UI
};
// Catches a missing or extra row, but not two rows swapped against the enum.
static_assert(sizeof(powerpc_operands) / sizeof(powerpc_operands[0]) == 26, "26 operand fields");

// ORDER PPC
const powerpc_opcode powerpc_opcodes[] = {
    {"cmplwi", 0x28000000, 0xFC400000, PPC_COMMON, {OBF, RA, UI}},
    {"cmpwi", 0x2C000000, 0xFC400000, PPC_COMMON, {OBF, RA, SI}},
    {"cmpw", 0x7C000000, 0xFC4007FF, PPC_COMMON, {OBF, RA, RB}},
    {"cmplw", 0x7C000040, 0xFC4007FF, PPC_COMMON, {OBF, RA, RB}},
    {"fcmpu", 0xFC000000, 0xFC6007FF, PPC_COMMON, {BF, FRA, FRB}},
    {"li", 0x38000000, 0xFC1F0000, PPC_COMMON, {RT, SI}},
    {"lis", 0x3C000000, 0xFC1F0000, PPC_COMMON, {RT, SI}},
    {"addi", 0x38000000, 0xFC000000, PPC_COMMON, {RT, RA0, SI}},
    {"addis", 0x3C000000, 0xFC000000, PPC_COMMON, {RT, RA0, SI}},
    {"blt-", 0x41800000, 0xFFE30003, PPC_COMMON, {CR, BDM}},
    {"bc", 0x40000000, 0xFC000003, PPC_COMMON, {BO, BI, BD}},
    {"bcl", 0x40000001, 0xFC000003, PPC_COMMON, {BO, BI, BD}},
    {"b", 0x48000000, 0xFC000003, PPC_COMMON, {LI}},
    {"bl", 0x48000001, 0xFC000003, PPC_COMMON, {LI}},
    {"blr", 0x4E800020, 0xFFFFFFFF, PPC_COMMON, {}},
    {"bctr", 0x4E800420, 0xFFFFFFFF, PPC_COMMON, {}},
    {"bctrl", 0x4E800421, 0xFFFFFFFF, PPC_COMMON, {}},
    {"rlwinm", 0x54000000, 0xFC000001, PPC_COMMON, {RA, RT, SH, MB, ME}},
    {"nop", 0x60000000, 0xFFFFFFFF, PPC_COMMON, {}},
    {"ori", 0x60000000, 0xFC000000, PPC_COMMON, {RA, RT, UI}},
    {"xoris", 0x6C000000, 0xFC000000, PPC_COMMON, {RA, RT, UI}},
    {"ldx", 0x7C00002A, 0xFC0007FF, PPC_64, {RT, RA0, RB}},
    {"lwzx", 0x7C00002E, 0xFC0007FF, PPC_COMMON, {RT, RA0, RB}},
    {"slw", 0x7C000030, 0xFC0007FF, PPC_COMMON, {RA, RT, RB}},
    {"and", 0x7C000038, 0xFC0007FF, PPC_COMMON, {RA, RT, RB}},
    {"sub", 0x7C000050, 0xFC0007FF, PPC_PPC, {RT, RB, RA}},
    {"lbzx", 0x7C0000AE, 0xFC0007FF, PPC_COMMON, {RT, RA0, RB}},
    {"neg", 0x7C0000D0, 0xFC00FFFF, PPC_COMMON, {RT, RA}},
    {"not", 0x7C0000F8, 0xFC0007FF, PPC_COMMON, {RA, RT, RBS}},
    {"stwx", 0x7C00012E, 0xFC0007FF, PPC_COMMON, {RT, RA0, RB}},
    {"stbx", 0x7C0001AE, 0xFC0007FF, PPC_COMMON, {RT, RA0, RB}},
    {"mullw", 0x7C0001D6, 0xFC0007FF, PPC_COMMON, {RT, RA, RB}},
    {"add", 0x7C000214, 0xFC0007FF, PPC_COMMON, {RT, RA, RB}},
    {"lhzx", 0x7C00022E, 0xFC0007FF, PPC_COMMON, {RT, RA0, RB}},
    {"xor", 0x7C000278, 0xFC0007FF, PPC_COMMON, {RA, RT, RB}},
    {"mflr", 0x7C0802A6, 0xFC1FFFFF, PPC_COMMON, {RT}},
    {"sthx", 0x7C00032E, 0xFC0007FF, PPC_COMMON, {RT, RA0, RB}},
    {"mr", 0x7C000378, 0xFC0007FF, PPC_COMMON, {RA, RT, RBS}},
    {"or", 0x7C000378, 0xFC0007FF, PPC_COMMON, {RA, RT, RB}},
    {"divwu", 0x7C000396, 0xFC0007FF, PPC_PPC, {RT, RA, RB}},
    {"mtlr", 0x7C0803A6, 0xFC1FFFFF, PPC_COMMON, {RT}},
    {"mtctr", 0x7C0903A6, 0xFC1FFFFF, PPC_COMMON, {RT}},
    {"divw", 0x7C0003D6, 0xFC0007FF, PPC_PPC, {RT, RA, RB}},
    {"lfsx", 0x7C00042E, 0xFC0007FF, PPC_COMMON, {FRT, RA0, RB}},
    {"srw", 0x7C000430, 0xFC0007FF, PPC_COMMON, {RA, RT, RB}},
    {"stfsx", 0x7C00052E, 0xFC0007FF, PPC_COMMON, {FRT, RA0, RB}},
    {"sraw", 0x7C000630, 0xFC0007FF, PPC_COMMON, {RA, RT, RB}},
    {"extsh", 0x7C000734, 0xFC00FFFF, PPC_COMMON, {RA, RT}},
    {"extsb", 0x7C000774, 0xFC00FFFF, PPC_PPC, {RA, RT}},
    {"lwz", 0x80000000, 0xFC000000, PPC_COMMON, {RT, D, RA0}},
    {"lbz", 0x88000000, 0xFC000000, PPC_COMMON, {RT, D, RA0}},
    {"stw", 0x90000000, 0xFC000000, PPC_COMMON, {RT, D, RA0}},
    {"stwu", 0x94000000, 0xFC000000, PPC_COMMON, {RT, D, RAS}},
    {"stb", 0x98000000, 0xFC000000, PPC_COMMON, {RT, D, RA0}},
    {"lhz", 0xA0000000, 0xFC000000, PPC_COMMON, {RT, D, RA0}},
    {"sth", 0xB0000000, 0xFC000000, PPC_COMMON, {RT, D, RA0}},
    {"lfs", 0xC0000000, 0xFC000000, PPC_COMMON, {FRT, D, RA0}},
    {"lfd", 0xC8000000, 0xFC000000, PPC_COMMON, {FRT, D, RA0}},
    {"stfs", 0xD0000000, 0xFC000000, PPC_COMMON, {FRT, D, RA0}},
    {"stfd", 0xD8000000, 0xFC000000, PPC_COMMON, {FRT, D, RA0}},
    {"ld", 0xE8000000, 0xFC000003, PPC_64, {RT, DS, RA0}},
    {"fdivs", 0xEC000024, 0xFC0007FF, PPC_PPC, {FRT, FRA, FRB}},
    {"fsubs", 0xEC000028, 0xFC0007FF, PPC_PPC, {FRT, FRA, FRB}},
    {"fadds", 0xEC00002A, 0xFC0007FF, PPC_PPC, {FRT, FRA, FRB}},
    {"fmuls", 0xEC000032, 0xFC00F83F, PPC_PPC, {FRT, FRA, FRC}},
    {"std", 0xF8000000, 0xFC000003, PPC_64, {RT, DS, RA0}},
    {"stdu", 0xF8000001, 0xFC000003, PPC_64, {RT, DS, RAS}},
    {"frsp", 0xFC000018, 0xFC1F07FF, PPC_COMMON, {FRT, FRB}},
    {"fctiwz", 0xFC00001E, 0xFC1F07FF, PPC_COMMON, {FRT, FRB}},
    {"fsub", 0xFC000028, 0xFC0007FF, PPC_COMMON, {FRT, FRA, FRB}},
    {"fneg", 0xFC000050, 0xFC1F07FF, PPC_COMMON, {FRT, FRB}},
    {"srawi", 0x7C000670, 0xFC0007FF, PPC_COMMON, {RA, RT, SH}},
};
// The index is used directly as the row number, so a new instruction must take the same position
// here as in the header's list. This check compares the counts, not the order.
static_assert(sizeof(powerpc_opcodes) / sizeof(powerpc_opcodes[0]) == PPC_INSTRUCTION_COUNT,
              "one entry per instruction index");

}  // namespace

// argv holds one value for each operand not marked FAKE, in table order, and argc must match
// exactly; argv may be null when there are none, as for blr. A bad index or argument count yields
// a nop, while a value that fails its check is still masked in, so asm_errorCount is the sign of
// failure, not the result. Example: li with 3, 42 gives 0x38000000 | 3 << 21 | 0x2A = 0x3860002A.
uint32_t asm_instruction(int index, int argc, const int32_t *argv) {
  if (index < 0 || index >= PPC_INSTRUCTION_COUNT) {
    printf("unknown instruction index %d\n", index);
    asm_errorCount++;
    return PPC_NOP_WORD;
  }
  const powerpc_opcode &op = powerpc_opcodes[index];
  if (!(op.flags & PPC_OPCODE_PPC)) {
    printf("opcode %s not defined for this arch\n", op.name);
    asm_errorCount++;
    return PPC_NOP_WORD;
  }
  uint32_t word = op.opcode;
  int used = 0;
  // The bound of 8 matters for a row that fills every slot and so has no terminating zero.
  for (int field = 0; field < 8 && op.operands[field]; field++) {
    const powerpc_operand &o = powerpc_operands[op.operands[field]];
    int32_t value = 0;
    // OPTIONAL is not consulted here, so cmpwi needs its condition field spelled out: three
    // arguments, not two.
    if (!(o.flags & PPC_OPERAND_FAKE)) {
      // Tested before the read, so argv is not read past argc.
      if (used >= argc) {
        printf("Not enough arguments for %s, got %d\n", op.name, argc);
        asm_errorCount++;
        return PPC_NOP_WORD;
      }
      value = argv[used++];
    }
    if (o.insert) {
      const char *error = nullptr;
      // The routine receives the word built so far, which lets RBS read a field placed earlier.
      word = o.insert(word, value, &error);
      if (error) {
        // Going through uint32_t keeps a negative value at eight hex digits where long has 64
        // bits.
        printf("%s: error while inserting operand %d (0x%.2lx): %s\n", op.name, field,
               static_cast<unsigned long>(static_cast<uint32_t>(value)), error);
        asm_errorCount++;
      }
      continue;
    }
    const uint32_t m = o.mask;
    // For masks with clear low bits, such as 0xFFFC, this fills them in (0xFFFF), so that a
    // misaligned value is not also reported as too wide; the alignment test below deals with it.
    const uint32_t wide = (m & 1) ? m : (m | 0xF);
    const uint32_t v = static_cast<uint32_t>(value);
    if (o.flags & PPC_OPERAND_SIGNED) {
      // A value fits if every bit from the field's sign bit upward is equal: all zero passes the
      // first half, all one the second. With a 16-bit field, 32767 and -32768 pass while 32768 and
      // -32769 fail, so lis needs the upper half 0x8000 passed as -32768.
      if ((v & ~(wide >> 1)) && (v | (wide >> 1)) != 0xFFFFFFFFu) {
        printf("%s: signed operand nr.%d to wide. op: %.8lx, mask: %.8lx\n", op.name, field,
               static_cast<unsigned long>(v), static_cast<unsigned long>(m));
        asm_errorCount++;
      }
    } else if (v & ~wide) {
      // Negative numbers end up here as well, because -1 becomes 0xFFFFFFFF: ori takes 0xFFFF, not
      // -1.
      printf("%s: unsigned operand nr.%d to wide. op: %.8lx, mask: %.8lx\n", op.name, field,
             static_cast<unsigned long>(v), static_cast<unsigned long>(m));
      asm_errorCount++;
    }
    // With mask 0xFFFC a value of 6 leaves bit 2 outside the mask and is reported. The first
    // condition keeps odd masks out: 8 in a field of mask 0x7 is a range error, not an alignment
    // one.
    if (!(m & 1) && (v & 0xF & ~m)) {
      printf("%s: operand nr.%d not aligned correctly. op: %.8lx, mask: %.8lx\n", op.name, field,
             static_cast<unsigned long>(v), static_cast<unsigned long>(m));
      asm_errorCount++;
    }
    // Masking comes before the shift so that sign bits or an oversized value cannot spill into
    // neighbouring fields: -4 in a BD field adds just 0xFFFC.
    word |= (v & m) << o.shift;
  }
  // Surplus arguments show up only once the operand list is exhausted; the finished word is then
  // dropped in favour of a nop.
  if (used < argc) {
    printf("Too many arguments for %s, got %d\n", op.name, argc);
    asm_errorCount++;
    return PPC_NOP_WORD;
  }
  return word;
}
