// The bot library traps: each reaches its export slot with the module's words converted, and the
// records and arrays it hands over are checked against the module's image.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/fixtures/botlib_recorder.h"
#include "tests/fixtures/neighbours.h"
#include "tests/server/server_test.h"

namespace {

// Sends bot library traps from the module's side and checks what arrives at a recorder bound
// straight to botlib_export, after the spawn. Accepted calls are compared by the argument text the
// slot logged, refused ones by the drop error raised instead. Arguments are plain words: floats
// travel as bit patterns through Bits, while strings and vectors are placed in module memory at
// offsets that must not overlap within one call.
class BotCalls : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Spawn();
    botlib_export = fixtures::BotLibRecorder();
    // The mask is one less than the image's size, so this is the first address past it: a mask of
    // 0xFFFF gives 65536.
    image = static_cast<int>(gvm->dataMask) + 1;
    fixtures::clearNeighbourCalls();
  }
  void TearDown() override {
    botlib_export = nullptr;
    ServerTest::TearDown();
  }
  std::string Last(const std::string &name) {
    auto calls = fixtures::neighbourCallsNamed(name);
    return calls.empty() ? "<not called>" : calls.back().args;
  }
  int image = 0;
};

TEST_F(BotCalls, TrapsReachTheirSlotsWithTheirArguments) {
  struct Case {
    const char *slot;
    std::function<intptr_t()> call;
    std::string args;
  };
  // Each call is a lambda run only in the loop below, so its strings and vectors are written just
  // before use and may reuse the offsets of earlier cases. An address of 0 arrives as a null
  // pointer.
  const Case cases[] = {
      {"EA_Say", [&] { return Trap(400, 3, Put("hello", 0)); }, "3,hello"},
      {"EA_Move", [&] { return Trap(419, 2, PutVec(1, 2, 3, 64), Bits(320.0f)); }, "2,1 2 3,320"},
      {"EA_SelectWeapon", [&] { return Trap(416, 5, 7); }, "5,7"},
      {"Export_BotLibStartFrame", [&] { return Trap(205, Bits(1.5f)); }, "1.5"},
      {"Export_BotLibVarSet", [&] { return Trap(202, Put("bot_x", 0), Put("9", 32)); }, "bot_x,9"},
      {"AAS_EnableRoutingArea", [&] { return Trap(300, 12, 1); }, "12,1"},
      {"Characteristic_BInteger", [&] { return Trap(505, 1, 2, 3, 4); }, "1,2,3,4"},
      {"BotInitialChat",
       [&] { return Trap(513, 1, Put("type", 0), 2, Put("a", 32), 0, Put("c", 64), 0, 0, 0, 0, 0); },
       "1,type,2,a,(null),c,(null),(null),(null),(null),(null)"},
      {"BotMutateGoalFuzzyLogic", [&] { return Trap(566, 4, Bits(0.25f)); }, "4,0.25"},
      {"AAS_PointReachabilityAreaIndex", [&] { return Trap(577, 0); }, "(null)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.slot);
    // The recorder answers 0 unless an answer was preset.
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(Last(c.slot), c.args);
  }

  // Results: integers as they are, floats as their patterns.
  fixtures::setNeighbourAnswer("Characteristic_Integer", 42);
  EXPECT_EQ(Trap(504, 1, 2), 42);
  fixtures::setNeighbourAnswer("Characteristic_Integer", 0);
  fixtures::setBotLibFloatAnswer("AAS_Time", 2.5f);
  // The trap returns a wider word, so only its low 32 bits are compared with the float's pattern.
  EXPECT_EQ(static_cast<int32_t>(Trap(306)), Bits(2.5f));
  fixtures::setBotLibFloatAnswer("AAS_Time", 0);
}

TEST_F(BotCalls, RecordsAndArraysOutsideTheImageAreRefused) {
  const std::string refused = "VM_ArgBuffer: xagame passed a buffer";
  const int end = image;
  struct Case {
    const char *name;
    std::function<void()> call;
  };
  // The addresses at the end start inside the image, but what they point to runs out of it, so
  // checking the start alone would not catch them. For the libvar buffer, 16 bytes from end - 4
  // leave 12 outside; for the area list, four integers need 16 bytes where 8 remain.
  const Case cases[] = {
      {"entity info", [&] { Trap(303, 1, end - 100); }},
      {"weapon info", [&] { Trap(559, 1, 2, end - 500); }},
      {"area list", [&] { Trap(301, PutVec(0, 0, 0, 0), PutVec(1, 1, 1, 16), end - 8, 4); }},
      {"trace points", [&] { Trap(308, PutVec(0, 0, 0, 0), PutVec(1, 1, 1, 16), mem.scratch + 64, end - 24, 4); }},
      {"genetic ranks", [&] { Trap(564, 8, end - 16, mem.scratch, mem.scratch + 4, mem.scratch + 8); }},
      {"source file name", [&] { Trap(581, 1, end - 512, mem.scratch); }},
      {"inventory", [&] { Trap(558, 1, end - 512); }},
      {"goal", [&] { Trap(527, 1, end - 40); }},
      {"token", [&] { Trap(580, 1, end - 1000); }},
      {"libvar buffer", [&] { Trap(203, Put("x", 0), end - 4, 16); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = DropMessage(c.call);
    EXPECT_EQ(message.compare(0, refused.size(), refused), 0) << message;
  }
  // No slot was reached: what was recorded is the error path's client and server calls.
  for (const std::string &name : fixtures::neighbourCallNames())
    EXPECT_TRUE(name.rfind("CL_", 0) == 0 || name.rfind("SV_", 0) == 0) << name;
  // A negative count has its own message, given before any buffer size is worked out from it.
  EXPECT_EQ(DropMessage([&] { Trap(301, mem.scratch, mem.scratch, mem.scratch, -1); }),
            "Game system trap 301: negative count -1");
  // The inventory and the ranks are read whole: address 0 is no array.
  EXPECT_EQ(DropMessage([&] { Trap(558, 1, 0); }), "Game system trap 558: null address");
  EXPECT_EQ(DropMessage([&] { Trap(564, 3, 0, mem.scratch, mem.scratch + 4, mem.scratch + 8); }),
            "Game system trap 564: null address");
}

TEST_F(BotCalls, WithoutABotLibraryTheTrapsAreDropErrors) {
  botlib_export = nullptr;
  EXPECT_EQ(DropMessage([&] { Trap(400, 0, 0); }), "Game system trap 400: no bot library");
  // An unknown number is reported as such even with no library bound, so the two errors stay
  // distinct.
  EXPECT_EQ(DropMessage([&] { Trap(320); }), "Bad game system trap: 320");
}

}  // namespace
