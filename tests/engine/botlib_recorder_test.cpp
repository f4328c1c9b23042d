// The recording bot library that the server's tests bind (tests/fixtures/botlib_recorder.h).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tests/fixtures/botlib_recorder.h"
#include "tests/fixtures/neighbours.h"

namespace {

// Holds what KeepPrint last received, as level, colon and text; each call replaces it, so only the
// latest message can be checked.
std::string refusal;

void KeepPrint(int level, const char *fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  refusal = std::to_string(level) + ":" + text;
}

TEST(BotLibRecorder, RecordsEverySlotByName) {
  fixtures::clearNeighbourCalls();
  botlib_import_t import{};
  import.Print = KeepPrint;
  botlib_export_t *be = fixtures::RecordingGetBotLibAPI(BOTLIB_API_VERSION, &import);
  ASSERT_EQ(be, fixtures::BotLibRecorder());
  EXPECT_EQ(fixtures::recordedBotImport().Print, KeepPrint);
  // The export table is read as a flat run of 134 pointer-sized slots, so an unfilled function
  // shows up by its index. The bound is written by hand and has to follow the struct when that
  // changes.
  for (int i = 0; i < 134; i++) {
    uintptr_t slot;
    memcpy(&slot, reinterpret_cast<const char *>(be) + i * sizeof(void *), sizeof(slot));
    EXPECT_NE(slot, 0u) << "slot " << i;
  }

  fixtures::setNeighbourAnswer("Export_BotLibSetup", 12);
  fixtures::setBotLibFloatAnswer("AAS_Time", 2.5f);
  vec3_t dir = {1, 0, -2};
  be->EA_Move(3, dir, 400.0f);
  EXPECT_EQ(be->Export_BotLibSetup(), 12);
  EXPECT_EQ(be->AAS_Time(), 2.5f);
  be->EA_Say(1, "hello");
  be->AAS_EntityInfo(5, nullptr);
  EXPECT_EQ(be->BotExportTest(1, nullptr, dir, dir), 0);

  std::vector<fixtures::NeighbourCall> calls = fixtures::neighbourCalls();
  // The request for the table is itself recorded, so it comes first and the six calls made through
  // the table follow. Setting an answer adds no entry.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0].name, "GetBotLibAPI");
  EXPECT_EQ(calls[0].args, "2");
  EXPECT_EQ(calls[1].name, "EA_Move");
  // Arguments are joined by commas and the parts of a vector by spaces, so dir reads as 1 0 -2.
  EXPECT_EQ(calls[1].args, "3,1 0 -2,400");
  EXPECT_EQ(calls[2].name, "Export_BotLibSetup");
  EXPECT_EQ(calls[3].name, "AAS_Time");
  EXPECT_EQ(calls[4].args, "1,hello");
  EXPECT_EQ(calls[5].args, "5,(null)");
  EXPECT_EQ(calls[6].name, "BotExportTest");
  EXPECT_EQ(calls[6].args, "1,(null),1 0 -2,1 0 -2");
  // Zero is put back so that 12 and 2.5 do not reach later tests in the same process.
  fixtures::setNeighbourAnswer("Export_BotLibSetup", 0);
  fixtures::setBotLibFloatAnswer("AAS_Time", 0.0f);
}

TEST(BotLibRecorder, RefusesOtherVersionsAsTheLibraryDoes) {
  botlib_import_t import{};
  import.Print = KeepPrint;
  EXPECT_EQ(fixtures::RecordingGetBotLibAPI(3, &import), nullptr);
  EXPECT_EQ(refusal, "3:Mismatched BOTLIB_API_VERSION: expected 2, got 3\n");
}

}  // namespace
