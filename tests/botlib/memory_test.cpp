// The library's heap and hunk blocks and their marker words.
#include <cstdint>
#include <cstring>

#include "botlib/bl_memory.h"
#include "core/common.h"
#include "tests/botlib/bl_env.h"

namespace bltest {
namespace {

using Memory = BotLibTest;

// The marker is the four bytes right before the block. memcpy reads it without depending on
// alignment or aliasing rules.
uint32_t MarkerOf(const void *block) {
  uint32_t id;
  memcpy(&id, static_cast<const byte *>(block) - 4, 4);
  return id;
}

TEST_F(Memory, MarkersTellHeapFromHunk) {
  struct Case {
    const char *name;
    void *(*alloc)(size_t);
    uint32_t marker;
    bool cleared;
  };
  const Case cases[] = {
      {"GetMemory", GetMemory, MEM_ID_HEAP, false},
      {"GetClearedMemory", GetClearedMemory, MEM_ID_HEAP, true},
      {"GetHunkMemory", GetHunkMemory, MEM_ID_HUNK, true},  // the hunk's blocks come zeroed
      {"GetClearedHunkMemory", GetClearedHunkMemory, MEM_ID_HUNK, true},
  };
  for (const Case &c : cases) {
    byte *p = static_cast<byte *>(c.alloc(40));
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(MarkerOf(p), c.marker) << c.name;
    // The marker in front must not cost the caller the alignment that malloc would give.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << c.name;
    if (c.cleared) {
      for (int i = 0; i < 40; i++) EXPECT_EQ(p[i], 0) << c.name << " byte " << i;
    }
    memset(p, 0x11, 40);  // the whole block is the caller's
    // Only a hunk block may be looked at after this call, since a freed heap block is no longer
    // the test's to read.
    FreeMemory(p);
    if (c.marker == MEM_ID_HUNK) {
      // Left alone: the hunk goes as a whole.
      EXPECT_EQ(MarkerOf(p), MEM_ID_HUNK) << c.name;
      EXPECT_EQ(p[0], 0x11) << c.name;
    }
  }
  EXPECT_EQ(liveHeapBlocks(), 0);
}

TEST_F(Memory, FreeingOnlyReturnsHeapBlocks) {
  void *a = GetMemory(8);
  // A request for 0 bytes still gives a block that counts as live and has to be freed.
  void *b = GetMemory(0);
  EXPECT_EQ(liveHeapBlocks(), 2);
  FreeMemory(a);
  EXPECT_EQ(liveHeapBlocks(), 1);
  FreeMemory(b);
  FreeMemory(nullptr);
  EXPECT_EQ(liveHeapBlocks(), 0);
}

TEST_F(Memory, AvailableMemoryIsTheServersAnswer) { EXPECT_EQ(AvailableMemory(), 4321); }

TEST_F(Memory, SizesBeyondTheEnginesRangeAreDropErrors) {
  auto expectDrop = [](void *(*alloc)(size_t), size_t size, const std::string &message) {
    // The drop error arrives here as an exception. The error state it leaves is reset by hand,
    // because the next size raises another error in the same run.
    EXPECT_THROW(alloc(size), ComErrorUnwind) << message;
    EXPECT_EQ(com_errorMessage, message);
    com_errorEntered = false;
    Com_ClearErrorRun();  // these are not a run of errors that ends the program
  };
  // The first size would wrap round as soon as anything is added to it. INT32_MAX - 15 fits an int
  // by itself, but 16 more bytes make 2147483648, one past INT32_MAX, so the limit has to allow
  // for what stands before the block.
  for (size_t size : {static_cast<size_t>(-1), static_cast<size_t>(INT32_MAX), static_cast<size_t>(INT32_MAX - 15)}) {
    expectDrop(GetMemory, size, "GetMemory: bad size " + std::to_string(size));
    expectDrop(GetHunkMemory, size, "GetHunkMemory: bad size " + std::to_string(size));
  }
  EXPECT_EQ(liveHeapBlocks(), 0);
}

}  // namespace
}  // namespace bltest
