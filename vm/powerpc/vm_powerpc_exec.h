// Executable memory for generated code: taken writable and zero-filled, written, then made
// executable with the data cache flushed and the instruction cache invalidated.
#pragma once

#include <cstddef>

// A writable, zero-filled block of at least `bytes` bytes, or null.
void *VM_ExecAlloc(size_t bytes);
// Makes the block read-only and executable and synchronises the caches; false on failure.
bool VM_ExecFinish(void *block, size_t bytes);
void VM_ExecFree(void *block, size_t bytes);
