// Inside the code generator: compilation into a plain word buffer, so that emission can be
// checked on any host; only a PowerPC host runs the words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vm/vm_local.h"

// Operand and result kinds of each opcode (ORDER OP): 0x01 one-byte operand, 0x02 four-byte
// operand, 0x04 / 0x08 result may be an integer / a float, 0x10 / 0x20 top operand may be an
// integer / a float, 0x40 / 0x80 the operand below it likewise.
extern const byte vm_opInfo[256];

struct PPC_Output {
  std::vector<uint32_t> words;              // header, pool, entry stub, code, error stubs
  std::vector<size_t> instructionOffsets;   // word offset of each instruction's code
  std::vector<bool> isFunction;             // the instruction starts a function
  size_t callErrorOffset = 0;               // word offset of the stub bad calls reach
};

// Compiles the module's code section. callTable: the address computed calls load targets
// from. False when an instruction could not be encoded (the module must run interpreted);
// compile errors are drop errors.
bool PPC_CompileToWords(vm_t *vm, const vmHeader_t *header, const byte *file, uint32_t callTable, PPC_Output *out);
