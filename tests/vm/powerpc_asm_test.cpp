// The PowerPC instruction encoder: words checked against a table made once with the cross
// assembler (powerpc-linux-gnu-as, committed here so the tests need no cross tools), and the
// range, alignment and argument-count reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/powerpc/vm_powerpc_asm.h"

namespace {

// One instruction with its operands and the exact word expected. The source text is printed when a
// word differs, so the failing entry can be found without decoding the hex.
struct EncodeCase {
  int index;
  // Operands are in assembler order, so lwz 3,-4(1) is {3, -4, 1}. A condition field that the
  // source leaves out is still passed as 0, as in cmpwi, and branch targets are byte distances
  // from the instruction itself.
  std::vector<int32_t> args;
  int argc;
  uint32_t word;
  const char *source;  // the line given to the assembler
};

TEST(PowerpcAsm, MatchesTheAssembler) {
  // Operand order need not be field order. For cmplwi 7,3,65535 the word is opcode 10 << 26, plus
  // 7 << 23, 3 << 16 and 0xFFFF, giving 0x2B83FFFF. But sub 3,4,5 encodes as subf 3,5,4, so 5
  // lands in the field before 4 (0x7C652050), and mr 3,24 writes 24 into two fields (0x7F03C378).
  // The b and bl rows sit at the two ends of the signed 26-bit displacement.
  const EncodeCase cases[] = {
      {PPC_CMPLWI, {7, 3, 65535}, 3, 0x2B83FFFFU, "cmplwi 7,3,65535"},
      {PPC_CMPWI, {0, 3, -32768}, 3, 0x2C038000U, "cmpwi 3,-32768"},
      {PPC_CMPW, {0, 4, 5}, 3, 0x7C042800U, "cmpw 4,5"},
      {PPC_CMPLW, {1, 6, 7}, 3, 0x7C863840U, "cmplw 1,6,7"},
      {PPC_FCMPU, {2, 1, 31}, 3, 0xFD01F800U, "fcmpu 2,1,31"},
      {PPC_LI, {31, -1}, 2, 0x3BE0FFFFU, "li 31,-1"},
      {PPC_LIS, {3, 32767}, 2, 0x3C607FFFU, "lis 3,0x7fff"},
      {PPC_ADDI, {3, 1, -16}, 3, 0x3861FFF0U, "addi 3,1,-16"},
      {PPC_ADDIS, {5, 0, -1}, 3, 0x3CA0FFFFU, "addis 5,0,-1"},
      {PPC_BLTM, {7, 20}, 2, 0x419C0014U, "blt- 7,.+20"},
      {PPC_BC, {12, 30, 8}, 3, 0x419E0008U, "bc 12,30,.+8"},
      {PPC_BCL, {20, 31, 4}, 3, 0x429F0005U, "bcl 20,31,.+4"},
      {PPC_B, {33554428}, 1, 0x49FFFFFCU, "b .+0x1fffffc"},
      {PPC_BL, {-33554432}, 1, 0x4A000001U, "bl .-0x2000000"},
      {PPC_BLR, {}, 0, 0x4E800020U, "blr"},
      {PPC_BCTR, {}, 0, 0x4E800420U, "bctr"},
      {PPC_BCTRL, {}, 0, 0x4E800421U, "bctrl"},
      {PPC_RLWINM, {3, 4, 31, 0, 30}, 5, 0x5483F83CU, "rlwinm 3,4,31,0,30"},
      {PPC_NOP, {}, 0, 0x60000000U, "nop"},
      {PPC_ORI, {3, 4, 65535}, 3, 0x6083FFFFU, "ori 3,4,0xffff"},
      {PPC_XORIS, {3, 4, 32768}, 3, 0x6C838000U, "xoris 3,4,0x8000"},
      {PPC_LWZX, {3, 4, 5}, 3, 0x7C64282EU, "lwzx 3,4,5"},
      {PPC_SLW, {3, 4, 5}, 3, 0x7C832830U, "slw 3,4,5"},
      {PPC_AND, {31, 30, 29}, 3, 0x7FDFE838U, "and 31,30,29"},
      {PPC_SUB, {3, 4, 5}, 3, 0x7C652050U, "sub 3,4,5"},
      {PPC_LBZX, {3, 0, 5}, 3, 0x7C6028AEU, "lbzx 3,0,5"},
      {PPC_NEG, {3, 4}, 2, 0x7C6400D0U, "neg 3,4"},
      {PPC_NOT, {3, 4}, 2, 0x7C8320F8U, "not 3,4"},
      {PPC_STWX, {3, 4, 5}, 3, 0x7C64292EU, "stwx 3,4,5"},
      {PPC_STBX, {3, 4, 5}, 3, 0x7C6429AEU, "stbx 3,4,5"},
      {PPC_MULLW, {3, 4, 5}, 3, 0x7C6429D6U, "mullw 3,4,5"},
      {PPC_ADD, {3, 4, 5}, 3, 0x7C642A14U, "add 3,4,5"},
      {PPC_LHZX, {3, 4, 5}, 3, 0x7C642A2EU, "lhzx 3,4,5"},
      {PPC_XOR, {3, 4, 5}, 3, 0x7C832A78U, "xor 3,4,5"},
      {PPC_MFLR, {0}, 1, 0x7C0802A6U, "mflr 0"},
      {PPC_STHX, {3, 4, 5}, 3, 0x7C642B2EU, "sthx 3,4,5"},
      {PPC_MR, {3, 24}, 2, 0x7F03C378U, "mr 3,24"},
      {PPC_OR, {3, 4, 5}, 3, 0x7C832B78U, "or 3,4,5"},
      {PPC_DIVWU, {3, 4, 5}, 3, 0x7C642B96U, "divwu 3,4,5"},
      {PPC_MTLR, {0}, 1, 0x7C0803A6U, "mtlr 0"},
      {PPC_MTCTR, {12}, 1, 0x7D8903A6U, "mtctr 12"},
      {PPC_DIVW, {3, 4, 5}, 3, 0x7C642BD6U, "divw 3,4,5"},
      {PPC_LFSX, {1, 3, 4}, 3, 0x7C23242EU, "lfsx 1,3,4"},
      {PPC_SRW, {3, 4, 5}, 3, 0x7C832C30U, "srw 3,4,5"},
      {PPC_STFSX, {1, 3, 4}, 3, 0x7C23252EU, "stfsx 1,3,4"},
      {PPC_SRAW, {3, 4, 5}, 3, 0x7C832E30U, "sraw 3,4,5"},
      {PPC_EXTSH, {3, 4}, 2, 0x7C830734U, "extsh 3,4"},
      {PPC_EXTSB, {3, 4}, 2, 0x7C830774U, "extsb 3,4"},
      {PPC_LWZ, {3, -4, 1}, 3, 0x8061FFFCU, "lwz 3,-4(1)"},
      {PPC_LBZ, {3, 32767, 4}, 3, 0x88647FFFU, "lbz 3,32767(4)"},
      {PPC_STW, {0, 4, 1}, 3, 0x90010004U, "stw 0,4(1)"},
      {PPC_STWU, {1, -32, 1}, 3, 0x9421FFE0U, "stwu 1,-32(1)"},
      {PPC_STB, {3, 0, 4}, 3, 0x98640000U, "stb 3,0(4)"},
      {PPC_LHZ, {3, 2, 4}, 3, 0xA0640002U, "lhz 3,2(4)"},
      {PPC_STH, {3, -2, 4}, 3, 0xB064FFFEU, "sth 3,-2(4)"},
      {PPC_LFS, {1, 8, 3}, 3, 0xC0230008U, "lfs 1,8(3)"},
      {PPC_LFD, {31, -8, 1}, 3, 0xCBE1FFF8U, "lfd 31,-8(1)"},
      {PPC_STFS, {1, 8, 3}, 3, 0xD0230008U, "stfs 1,8(3)"},
      {PPC_STFD, {31, -8, 1}, 3, 0xDBE1FFF8U, "stfd 31,-8(1)"},
      {PPC_FDIVS, {1, 2, 3}, 3, 0xEC221824U, "fdivs 1,2,3"},
      {PPC_FSUBS, {1, 2, 3}, 3, 0xEC221828U, "fsubs 1,2,3"},
      {PPC_FADDS, {1, 2, 3}, 3, 0xEC22182AU, "fadds 1,2,3"},
      {PPC_FMULS, {1, 2, 3}, 3, 0xEC2200F2U, "fmuls 1,2,3"},
      {PPC_FRSP, {1, 2}, 2, 0xFC201018U, "frsp 1,2"},
      {PPC_FCTIWZ, {0, 1}, 2, 0xFC00081EU, "fctiwz 0,1"},
      {PPC_FSUB, {1, 2, 3}, 3, 0xFC221828U, "fsub 1,2,3"},
      {PPC_FNEG, {1, 2}, 2, 0xFC201050U, "fneg 1,2"},
      {PPC_SRAWI, {3, 4, 5}, 3, 0x7C832E70U, "srawi 3,4,5"},
  };
  // The counter is global and only grows with reports, so a count left by another test in the same
  // process would fail the final check.
  asm_errorCount = 0;
  for (const EncodeCase &c : cases) {
    // For blr and the other entries without operands, data() may be null, so the encoder must not
    // read the arguments when argc is 0.
    EXPECT_EQ(asm_instruction(c.index, c.argc, c.args.data()), c.word) << c.source;
  }
  // A matching word is not enough: an operand that is too wide can still yield a word after its
  // report, so the count shows that none of these entries was reported.
  EXPECT_EQ(asm_errorCount, 0);
}

// There is no separate argc here: the size of args is passed, so a wrong argument count is written
// simply by listing too many or too few operands.
struct ReportCase {
  const char *name;
  int index;
  std::vector<int32_t> args;
  // The word returned even when a problem is reported. Bad operands still give an encoded word,
  // while a wrong argument count gives a nop, 0x60000000.
  uint32_t word;
  const char *message;  // expected on standard output ("" for none)
};

TEST(PowerpcAsm, ReportsProblemsAndCountsThem) {
  // A reported operand is cut to its field, while the message shows it whole: -0x8001 prints as
  // ffff7fff and leaves 0x7FFF in the word, register 32 becomes 0, and displacement 6 becomes 4.
  // An invalid BO or base register is inserted as given. The row for blt- backwards is no error: a
  // backward branch is predicted taken by default, so the "not taken" hint sets the low bit of BO,
  // turning 12 into 13 (0x41BCFFF8), whereas the forward blt- in the first table keeps 12.
  const ReportCase cases[] = {
      {"li at the top of SI", PPC_LI, {0, 0x7FFF}, 0x38007FFF, ""},
      {"li past SI", PPC_LI, {0, 0x8000}, 0x38008000,
       "li: signed operand nr.1 to wide. op: 00008000, mask: 0000ffff\n"},
      {"addi below SI", PPC_ADDI, {3, 1, -0x8001}, 0x38617FFF,
       "addi: signed operand nr.2 to wide. op: ffff7fff, mask: 0000ffff\n"},
      {"ori past UI", PPC_ORI, {3, 4, 0x10000}, 0x60830000,
       "ori: unsigned operand nr.2 to wide. op: 00010000, mask: 0000ffff\n"},
      {"register 32", PPC_ADD, {32, 4, 5}, 0x7C042A14,
       "add: unsigned operand nr.0 to wide. op: 00000020, mask: 0000001f\n"},
      {"bc backwards", PPC_BC, {20, 0, -4}, 0x4280FFFC, ""},
      {"bc with BO 0x16", PPC_BC, {0x16, 0, 8}, 0x42C00008,
       "bc: error while inserting operand 0 (0x16): invalid conditional option\n"},
      {"bc displacement 6", PPC_BC, {12, 2, 6}, 0x41820004,
       "bc: operand nr.2 not aligned correctly. op: 00000006, mask: 0000fffc\n"},
      {"bc past BD", PPC_BC, {12, 2, 0x8000}, 0x41828000,
       "bc: signed operand nr.2 to wide. op: 00008000, mask: 0000fffc\n"},
      {"blt- backwards predicts", PPC_BLTM, {7, -8}, 0x41BCFFF8, ""},
      {"stwu without base", PPC_STWU, {1, -16, 0}, 0x9420FFF0,
       "stwu: error while inserting operand 2 (0x00): invalid register operand when updating\n"},
      {"b past LI", PPC_B, {0x2000000}, 0x4A000000,
       "b: signed operand nr.0 to wide. op: 02000000, mask: 03fffffc\n"},
      {"blr with an argument", PPC_BLR, {1}, 0x60000000, "Too many arguments for blr, got 1\n"},
      {"add with two", PPC_ADD, {3, 4}, 0x60000000, "Not enough arguments for add, got 2\n"},
      // In the table for completeness (every entry carries the 32-bit flag), never emitted.
      {"64-bit ld", PPC_LD, {3, 8, 1}, 0xE8610008, ""},
      {"ld displacement not a multiple of 4", PPC_LD, {3, 6, 1}, 0xE8610004,
       "ld: operand nr.1 not aligned correctly. op: 00000006, mask: 0000fffc\n"},
  };
  for (const ReportCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so that the count checked below belongs to this one instruction.
    asm_errorCount = 0;
    ::testing::internal::CaptureStdout();
    const uint32_t word = asm_instruction(c.index, static_cast<int>(c.args.size()), c.args.data());
    // The capture redirects the file descriptor, so text still held in the stdio buffer has to be
    // written out before it is read back.
    fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The checks wait until the capture has ended; a failure printed earlier would become part of
    // the captured text.
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(out, c.message);
    // Each message stands for exactly one report, argument-count errors included, and a silent
    // case must leave the counter at 0.
    EXPECT_EQ(asm_errorCount, out.empty() ? 0 : 1);
  }
}

}  // namespace
