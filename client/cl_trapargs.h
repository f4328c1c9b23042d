// One system call of a client-side module as its operation reads it: the call number, integer
// and float words, and module addresses checked against the module's image (records, arrays and
// buffers as a whole, texts to their terminator). What fails the check is a drop error naming
// the module's dispatcher and the call.
#pragma once

#include <cstring>

#include "core/common.h"
#include "vm/vm.h"

class clTrap {
 public:
  // who: the dispatcher's name in messages ("cgame", "UI").
  clTrap(const char *who, intptr_t *args) : who_(who), args_(args), number_(static_cast<int>(args[0])) {}

  int number() const { return number_; }
  intptr_t word(int i) const { return args_[i]; }
  int i(int i) const { return static_cast<int>(args_[i]); }

  float f(int i) const { return VM_ArgFloat(args_[i]); }
  static intptr_t FloatResult(double value) { return VM_FloatResult(value); }

  // A record of `bytes` at argument i, null for address 0.
  void *recOrNull(int i, size_t bytes) const { return aligned(VM_ArgBuffer(args_[i], bytes), 4); }
  // A record the operation cannot do without: address 0 is a drop error too.
  void *rec(int i, size_t bytes) const {
    void *p = recOrNull(i, bytes);
    if (!p) fail("null address");
    return p;
  }
  template <typename T>
  T *rec(int i) const {
    return static_cast<T *>(rec(i, sizeof(T)));
  }
  template <typename T>
  T *recOrNull(int i) const {
    return static_cast<T *>(recOrNull(i, sizeof(T)));
  }
  float *vec(int i) const { return *rec<vec3_t>(i); }
  float *vecOrNull(int i) const {
    vec3_t *v = recOrNull<vec3_t>(i);
    return v ? *v : nullptr;
  }
  // count records of `bytes` each; a negative count is a drop error, counts are multiplied in
  // 64 bits.
  void *array(int i, int count, size_t bytes) const {
    if (count < 0) fail("negative count");
    return aligned(VM_ArgBuffer(args_[i], static_cast<size_t>(static_cast<uint64_t>(count) * bytes)), 4);
  }

  const char *textOrNull(int i) const { return VM_ArgString(args_[i]); }
  const char *text(int i) const {
    const char *s = VM_ArgString(args_[i]);
    if (!s) fail("null text");
    return s;
  }
  // A buffer of size bytes the engine fills: size below 1 or address 0 is a drop error.
  char *out(int i, int size) const {
    if (size < 1) fail("buffer size below 1");
    char *p = static_cast<char *>(VM_ArgBuffer(args_[i], static_cast<size_t>(size)));
    if (!p) fail("null buffer");
    return p;
  }
  // size bytes in either direction; a negative size is a drop error, address 0 only with 0 bytes.
  void *bytes(int i, int size) const {
    if (size < 0) fail("negative size");
    void *p = VM_ArgBuffer(args_[i], static_cast<size_t>(size));
    if (!p && size > 0) fail("null buffer");
    return p;
  }

  [[noreturn]] void fail(const char *why) const {
    Com_Error(ERRLEVEL_DROP, "%s system trap %i: %s", who_, number_, why);
  }

 private:
  // Records of 32-bit words must be aligned: a module may pass any byte offset.
  void *aligned(void *p, size_t alignment) const {
    if (reinterpret_cast<uintptr_t>(p) % alignment != 0) fail("misaligned record");
    return p;
  }
  const char *who_;
  intptr_t *args_;
  int number_;
};
