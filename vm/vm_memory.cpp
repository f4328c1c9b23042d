// Module addresses: conversion to engine pointers, checked buffers and strings, block copies.
#include "core/common.h"
#include "vm/vm_local.h"

// Turns addresses passed by a module into engine pointers and copies blocks within a module's
// image. Native modules, those with an entryPoint, pass real pointers, which go through unchanged;
// for the others the value is an offset from dataBase. Plain pointers are wrapped into the image
// by the mask, while buffers, strings and block copies are range-checked and end in Com_Error when
// they do not fit.
void *VM_ExplicitArgPtr(vm_t *vm, intptr_t value) {
  if (!value || !currentVM || !vm) {
    return nullptr;
  }
  if (vm->entryPoint) {
    return reinterpret_cast<void *>(value);
  }
  return vm->dataBase + (static_cast<uint32_t>(value) & static_cast<uint32_t>(vm->dataMask));
}

void *VM_ArgPtr(intptr_t value) { return VM_ExplicitArgPtr(currentVM, value); }

void *VM_ArgBuffer(intptr_t value, size_t length) {
  if (!value || !currentVM) {
    return nullptr;
  }
  if (currentVM->entryPoint) {
    return reinterpret_cast<void *>(value);
  }
  // Offsets are 32-bit module words; the range must end inside the image, unmasked.
  const uint64_t offset = static_cast<uint32_t>(value);
  const uint64_t imageSize = static_cast<uint64_t>(currentVM->dataMask) + 1;
  // Testing length first keeps imageSize - length from wrapping. With a 65536-byte image and
  // length 16, the last accepted offset is 65520.
  if (length > imageSize || offset > imageSize - length) {
    Com_Error(ERRLEVEL_DROP, "VM_ArgBuffer: %s passed a buffer of %zu bytes at 0x%x outside its image",
              currentVM->name, length, static_cast<unsigned>(offset));
  }
  return currentVM->dataBase + offset;
}

const char *VM_ArgString(intptr_t value) {
  if (!value || !currentVM) {
    return nullptr;
  }
  if (currentVM->entryPoint) {
    return reinterpret_cast<const char *>(value);
  }
  const uint64_t offset = static_cast<uint32_t>(value);
  const uint64_t imageSize = static_cast<uint64_t>(currentVM->dataMask) + 1;
  // The offset test comes first so that memchr starts inside the image and searches no further
  // than its end.
  if (offset >= imageSize ||
      !memchr(currentVM->dataBase + offset, 0, static_cast<size_t>(imageSize - offset))) {
    Com_Error(ERRLEVEL_DROP, "VM_ArgString: %s passed a string at 0x%x not ending inside its image",
              currentVM->name, static_cast<unsigned>(offset));
  }
  return reinterpret_cast<const char *>(currentVM->dataBase + offset);
}

void VM_BlockCopy(unsigned int dest, unsigned int src, size_t n) {
  // The sums below are 64-bit, so they cannot wrap. With mask 0xFFFF, dest 0xFFF0 accepts 15 bytes
  // but not 16.
  const uint64_t mask = static_cast<uint32_t>(currentVM->dataMask);
  // No block may reach the image's last byte.
  if (dest > mask || src > mask || n > mask || dest + static_cast<uint64_t>(n) > mask ||
      src + static_cast<uint64_t>(n) > mask) {
    Com_Error(ERRLEVEL_DROP, "OP_BLOCK_COPY out of range!");
  }
  // Source and destination may overlap, which memmove allows.
  memmove(currentVM->dataBase + dest, currentVM->dataBase + src, n);
}
