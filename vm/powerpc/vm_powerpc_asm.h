// The table-driven PowerPC instruction encoder: an instruction is named by its index in
// powerpc_opcodes and its operand values are passed in order.
//
// Instruction word fields used here (bit 0 is the least significant):
//   31..26 primary opcode | 25..21 RT/RS/FRT/BO/BF<<2 | 20..16 RA/FRA/BI | 15..11 RB/FRB/SH
//   15..0 D / SI / UI / BD (low two bits AA, LK) | 25..2 LI | 10..6 MB/FRC | 5..1 ME
#pragma once

#include <cstdint>

// Instruction indexes (ORDER PPC: powerpc_opcodes follows this order).
enum powerpcInstruction_t {
  PPC_CMPLWI, PPC_CMPWI, PPC_CMPW, PPC_CMPLW, PPC_FCMPU, PPC_LI, PPC_LIS, PPC_ADDI, PPC_ADDIS,
  PPC_BLTM, PPC_BC, PPC_BCL, PPC_B, PPC_BL, PPC_BLR, PPC_BCTR, PPC_BCTRL, PPC_RLWINM, PPC_NOP,
  PPC_ORI, PPC_XORIS, PPC_LDX, PPC_LWZX, PPC_SLW, PPC_AND, PPC_SUB, PPC_LBZX, PPC_NEG, PPC_NOT,
  PPC_STWX, PPC_STBX, PPC_MULLW, PPC_ADD, PPC_LHZX, PPC_XOR, PPC_MFLR, PPC_STHX, PPC_MR, PPC_OR,
  PPC_DIVWU, PPC_MTLR, PPC_MTCTR, PPC_DIVW, PPC_LFSX, PPC_SRW, PPC_STFSX, PPC_SRAW, PPC_EXTSH,
  PPC_EXTSB, PPC_LWZ, PPC_LBZ, PPC_STW, PPC_STWU, PPC_STB, PPC_LHZ, PPC_STH, PPC_LFS, PPC_LFD,
  PPC_STFS, PPC_STFD, PPC_LD, PPC_FDIVS, PPC_FSUBS, PPC_FADDS, PPC_FMULS, PPC_STD, PPC_STDU,
  PPC_FRSP, PPC_FCTIWZ, PPC_FSUB, PPC_FNEG, PPC_SRAWI,
  PPC_INSTRUCTION_COUNT
};
static_assert(PPC_INSTRUCTION_COUNT == 72, "the instruction table has 72 entries");

#define PPC_NOP_WORD 0x60000000u

// The instruction word for instruction `index` with `argc` operand values. A problem (a value
// outside its field, a bad insert, too few or too many values, an instruction of another
// architecture) prints one line on standard output and counts in asm_errorCount; the word is
// still encoded with the value cut to its field, or is a nop when it cannot be encoded.
uint32_t asm_instruction(int index, int argc, const int32_t *argv);

// Problems reported since the last reset; the code generator refuses a compile with any.
extern int asm_errorCount;
