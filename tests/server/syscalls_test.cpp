// The game module's system calls, made from inside the bytecode module: numbers, integer and
// float words, module addresses and the range checks on everything the module hands over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/server/server_test.h"

namespace {

// Reads a system call's answer as a float. The low 32 bits are the float's pattern, so they are
// copied, not converted: the word 0x3F800000 gives 1.0f, where a cast would give 1065353216.0f.
float FromBits(intptr_t w) {
  int32_t b = static_cast<int32_t>(w);
  float f;
  memcpy(&f, &b, 4);
  return f;
}

// Each test runs against a freshly spawned level. Trap() makes a call from inside the module,
// whose addresses are plain integers counted from the start of its image; At() turns one into a
// host pointer, so a test can fill the module's memory before a call and read it afterwards.
// DropMessage() gives the text of the drop error a call raised, or an empty string if there was
// none.
class Syscalls : public ServerTest {
 protected:
  void SetUp() override {
    // The base set-up has to come before Spawn(), and gvm can be read only once Spawn() has loaded
    // the module.
    ServerTest::SetUp();
    Spawn();
    // The mask is the image size less one, so this is the first address outside the image.
    image = static_cast<int>(gvm->dataMask) + 1;
  }
  // Copies a text into the module's scratch memory at the given offset into it.
  int Put(const char *text, int at = 0) {
    // Texts at the same offset overwrite each other. A call that needs two gives the second its
    // own place, as with Put("x") and Put("1", 8).
    strcpy(At(mem.scratch + at), text);
    return mem.scratch + at;
  }
  int image = 0;
};

TEST_F(Syscalls, NumbersWithoutAnOperationAreDropErrors) {
  // A negative number cannot pass the module's trampoline: it is made from the engine's side.
  currentVM = gvm;
  // Word 0 is the trap number; the remaining words are zero.
  intptr_t words[VM_SYSCALL_WORDS] = {-1};
  EXPECT_EQ(DropMessage([&] { SV_GameSystemCalls(words); }), "Bad game system trap: -1");
  // Samples from the gaps between the blocks of valid numbers, some right at an edge: 99 lies just
  // below memset, which is 100.
  for (int trap : {46, 99, 112, 199, 212, 299, 319, 399, 424, 499, 582, 9999}) {
    SCOPED_TRACE(trap);
    EXPECT_EQ(DropMessage([&] { Trap(trap); }), "Bad game system trap: " + std::to_string(trap));
  }
}

TEST_F(Syscalls, IntegersFloatsAndAddresses) {
  Cmd_TokenizeString("one two three");
  EXPECT_EQ(Trap(G_ARGC), 3);
  // The answer is 0; the text itself arrives in the module's buffer. Index 1 is the second word.
  EXPECT_EQ(Trap(G_ARGV, 1, mem.scratch, 16), 0);
  EXPECT_STREQ(At(mem.scratch), "two");

  struct FloatCase {
    int trap;
    float a, b;
    double expected;
  };
  const FloatCase floats[] = {
      {G_SQRT, 2.0f, 0, std::sqrt(2.0)},          {G_SIN, 1.0f, 0, std::sin(1.0)},
      {G_COS, 1.0f, 0, std::cos(1.0)},            {G_ATAN2, 1.0f, -1.0f, std::atan2(1.0, -1.0)},
      {G_FLOOR, -1.5f, 0, -2.0},                  {G_CEIL, -1.5f, 0, -1.0},
  };
  // Both float words are passed to every function, and those with one operand ignore the second.
  // Results must match exactly: the expected value is computed in double and narrowed once. At
  // -1.5, floor must give -2, where truncation would give -1.
  for (const FloatCase &c : floats) {
    SCOPED_TRACE(c.trap);
    EXPECT_EQ(FromBits(Trap(c.trap, Bits(c.a), Bits(c.b))), static_cast<float>(c.expected));
  }

  float *v = At<float>(mem.scratch);
  v[0] = 0.5f;
  v[1] = -0.5f;
  v[2] = 1.49f;
  // Rounds in place, with halves going away from zero: 0.5 becomes 1 and -0.5 becomes -1, where
  // rounding to even would give 0 for both.
  Trap(G_SNAPVECTOR, mem.scratch);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], -1.0f);
  EXPECT_EQ(v[2], 1.0f);

  // strncpy answers the module's own address of the target.
  int src = Put("copied", 100);
  EXPECT_EQ(Trap(G_STRNCPY, mem.scratch + 200, src, 16), mem.scratch + 200);
  EXPECT_STREQ(At(mem.scratch + 200), "copied");
  // As with the C function, the rest of the 16 bytes is filled with zeros after the six letters,
  // up to index 15.
  EXPECT_EQ(At(mem.scratch + 200)[15], 0);

  EXPECT_EQ(Trap(G_MEMSET, 0, 0x41, 0), 0);  // no bytes at address 0
  EXPECT_EQ(Trap(G_MEMCPY, 0, 0, 0), 0);
  Trap(G_MEMSET, mem.scratch + 300, 0x41, 5);
  // Built with a length, because memset leaves no terminator.
  EXPECT_EQ(std::string(At(mem.scratch + 300), 5), "AAAAA");
  Trap(G_MEMCPY, mem.scratch + 400, mem.scratch + 300, 5);
  EXPECT_EQ(std::string(At(mem.scratch + 400), 5), "AAAAA");
}

TEST_F(Syscalls, RangesOutsideTheImageAreRefused) {
  // The message goes on after this text, so cases are compared by prefix.
  const std::string refused = "VM_ArgBuffer: xagame passed a buffer";
  struct Case {
    const char *name;
    // Kept as a function so that the call, and any Put() among its arguments, runs inside
    // DropMessage().
    std::function<void()> call;
    std::string message;  // a prefix
  };
  const int end = image;
  // Several ranges begin inside the image and run out of it: memset at end - 4 has four of its 8
  // bytes outside, and 64 entities of 516 bytes need 33024 where 5160 are left. The client array
  // at end - 468 has room for exactly one record, so its refusal shows that more than the first is
  // checked. A stride of 517 passes the minimum of 516 but would misalign the second record.
  const Case cases[] = {
      {"memset past the end", [&] { Trap(G_MEMSET, end - 4, 0, 8); }, refused},
      {"memset negative", [&] { Trap(G_MEMSET, mem.scratch, 0, -1); }, "Game system trap 100: negative size -1"},
      {"memcpy source past the end", [&] { Trap(G_MEMCPY, mem.scratch, end - 2, 4); }, refused},
      {"strncpy target past the end", [&] { Trap(G_STRNCPY, end - 2, mem.scratch, 8); }, refused},
      {"configstring buffer", [&] { Trap(G_GET_CONFIGSTRING, 0, end - 8, 64); }, refused},
      {"configstring size", [&] { Trap(G_GET_CONFIGSTRING, 0, mem.scratch, 0); }, "SV_GetConfigstring: bufferSize == 0"},
      {"argv buffer size", [&] { Trap(G_ARGV, 0, mem.scratch, 0); }, "Game system trap 9: buffer size 0"},
      {"cvar buffer", [&] { Trap(G_CVAR_VARIABLE_STRING_BUFFER, Put("sv_fps"), end - 1, 2); }, refused},
      {"vmCvar record", [&] { Trap(G_CVAR_REGISTER, end - 100, Put("x"), Put("1", 8), 0); }, refused},
      {"trace record", [&] { Trap(G_TRACE, end - 20, mem.scratch, 0, 0, mem.scratch, 0, 1); }, refused},
      {"entity record", [&] { Trap(G_LINKENTITY, end - 100); }, refused},
      {"entity list", [&] { Trap(G_ENTITIES_IN_BOX, mem.scratch, mem.scratch, end - 8, 4); }, refused},
      {"entity list null", [&] { Trap(G_ENTITIES_IN_BOX, mem.scratch, mem.scratch, 0, 4); },
       "Game system trap 32: null address"},
      {"usercmd record", [&] { Trap(G_GET_USERCMD, 0, end - 8); }, refused},
      {"file read", [&] { Trap(G_FS_READ, end - 8, 64, 1); }, "Game system trap 11: file handle 1 is not the module's"},
      {"text not ending", [&] { Trap(G_PRINT, end); }, "VM_ArgString: xagame passed a string"},
      {"execution mode", [&] { Trap(G_SEND_CONSOLE_COMMAND, 7, Put("echo")); }, "Game system trap 14: bad execution mode 7"},
      {"too many entities", [&] { Trap(G_LOCATE_GAME_DATA, mem.entities, 1025, 516, mem.clients, 468); },
       "SV_LocateGameData: bad entity count 1025"},
      {"small entities", [&] { Trap(G_LOCATE_GAME_DATA, mem.entities, 64, 515, mem.clients, 468); },
       "SV_LocateGameData: entity size 515 below 516"},
      {"small clients", [&] { Trap(G_LOCATE_GAME_DATA, mem.entities, 64, 516, mem.clients, 467); },
       "SV_LocateGameData: client size 467 below 468"},
      {"entities past the end", [&] { Trap(G_LOCATE_GAME_DATA, end - 516 * 10, 64, 516, mem.clients, 468); }, refused},
      {"clients past the end", [&] { Trap(G_LOCATE_GAME_DATA, mem.entities, 64, 516, end - 468, 468); }, refused},
      {"brush model name", [&] { Trap(G_SET_BRUSH_MODEL, mem.entities, Put("models/box.md3")); },
       "SV_SetBrushModel: models/box.md3 isn't a brush model"},
      {"brush model null", [&] { Trap(G_SET_BRUSH_MODEL, mem.entities, 0); }, "SV_SetBrushModel: NULL"},
      {"usercmd client", [&] { Trap(G_GET_USERCMD, 8, mem.scratch); }, "SV_GetUsercmd: bad clientNum:8"},
      {"serverinfo size", [&] { Trap(G_GET_SERVERINFO, mem.scratch, 0); }, "SV_GetServerinfo: bufferSize == 0"},
      {"misaligned record", [&] { Trap(G_GET_USERCMD, 0, mem.scratch + 1); },
       "Game system trap: misaligned address for a record of 24 bytes"},
      {"misaligned entity", [&] { Trap(G_LINKENTITY, mem.entities + 2); },
       "Game system trap: misaligned address for a record of 516 bytes"},
      {"entity stride", [&] { Trap(G_LOCATE_GAME_DATA, mem.entities, 64, 517, mem.clients, 468); },
       "SV_LocateGameData: record sizes 517 and 468 not multiples of 4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = DropMessage(c.call);
    EXPECT_EQ(message.compare(0, c.message.size(), c.message), 0) << message;
  }
  // The module still works after its refused calls.
  EXPECT_EQ(Trap(G_LOCATE_GAME_DATA, mem.entities, 64, 516, mem.clients, 468), 0);
  // The engine works on the module's own array, not on a copy. The count is now the 64 just
  // passed, no longer the 67 of the spawned level.
  EXPECT_EQ(sv.gentities, At<gentity_t>(mem.entities));
  EXPECT_EQ(sv.numEntities, 64);
}

TEST_F(Syscalls, ModuleFilesAreTheOnlyHandlesItMayUse) {
  tree.file(fixtures::Root::Base, "basex3", "notes.txt", "0123456789");
  int path = Put("notes.txt");
  int handle = mem.scratch + 64;
  // Opening answers the file's length, ten digits, and writes the handle to the module address
  // given.
  EXPECT_EQ(Trap(G_FS_FOPEN_FILE, path, handle, FSMODE_READ), 10);
  int f = *At<int32_t>(handle);
  ASSERT_TRUE(FS_IsModuleHandle(f));
  EXPECT_EQ(Trap(G_FS_READ, mem.scratch + 128, 4, f), 0);  // the count is not returned
  EXPECT_EQ(std::string(At(mem.scratch + 128), 4), "0123");
  // Offset 8 leaves two bytes of the ten, so the next read ends exactly at the end of the file.
  EXPECT_EQ(Trap(G_FS_SEEK, f, 8, FSSEEK_SET), 0);
  EXPECT_EQ(Trap(G_FS_READ, mem.scratch + 128, 2, f), 0);
  EXPECT_EQ(std::string(At(mem.scratch + 128), 2), "89");
  EXPECT_EQ(Trap(G_FS_FCLOSE_FILE, f), 0);
  // Closing ends the module's claim to the handle. A second close must be refused, as the number
  // could by then belong to another open file.
  EXPECT_EQ(DropMessage([&] { Trap(G_FS_FCLOSE_FILE, f); }),
            "Game system trap 13: file handle " + std::to_string(f) + " is not the module's");
  // A mode the filesystem does not know is the module's fault, not a fatal error.
  for (int mode : {-1, FSMODE_APPENDSYNC + 1, 1000}) {
    EXPECT_EQ(DropMessage([&] { Trap(G_FS_FOPEN_FILE, path, handle, mode); }),
              "Game system trap 10: bad file mode " + std::to_string(mode));
  }
}

TEST_F(Syscalls, EntityTokensEndAfterTheLastOne) {
  // Spawning the level has already read the text to its end, so the parse point is set back to the
  // start.
  sv.entityParsePoint = CM_EntityString();
  std::vector<std::string> tokens;
  while (Trap(G_GET_ENTITY_TOKEN, mem.token, 1024)) tokens.push_back(At(mem.token));
  ASSERT_GE(tokens.size(), 3u);
  EXPECT_EQ(tokens.front(), "{");
  EXPECT_EQ(tokens.back(), "}");  // the last token still answered 1
  // Only a call that finds nothing more answers 0, and it leaves an empty token. Had the final
  // brace answered 0, the loop above would have lost it.
  EXPECT_EQ(Trap(G_GET_ENTITY_TOKEN, mem.token, 1024), 0);
  EXPECT_STREQ(At(mem.token), "");
}

TEST_F(Syscalls, BrushModelsTakeTheirBounds) {
  gentity_t *ent = At<gentity_t>(mem.entities) + 200;
  memset(ent, 0, sizeof(*ent));
  // The number must be set after the wipe, because the engine finds its own record of an entity
  // through it.
  ent->s.number = 200;
  // The module's address of entity 200: records are 516 bytes apart. "*0" names inline model 0,
  // the world itself.
  Trap(G_SET_BRUSH_MODEL, mem.entities + 200 * 516, Put("*0"));
  vec3_t mins, maxs;
  CM_ModelBounds(CM_InlineModel(0), mins, maxs);
  EXPECT_EQ(ent->s.modelindex, 0);
  EXPECT_EQ(ent->r.isBrushModel, 1);
  // All bits set, so the entity matches whatever contents mask a query uses.
  EXPECT_EQ(ent->r.contents, -1);
  // The call links the entity as well; the module made no link call of its own here.
  EXPECT_EQ(ent->r.isLinked, 1);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(ent->r.mins[i], mins[i]);
    EXPECT_EQ(ent->r.maxs[i], maxs[i]);
  }
  // The door of the map spawned as a brush model with its own bounds, its portal opened.
  gentity_t *door = At<gentity_t>(mem.entities) + 66;  // after the two spawn points
  EXPECT_EQ(door->s.modelindex, 1);
  EXPECT_EQ(door->r.isBrushModel, 1);
  CM_ModelBounds(CM_InlineModel(1), mins, maxs);
  EXPECT_EQ(door->r.maxs[2], maxs[2]);
  EXPECT_EQ(door->r.mins[0], mins[0]);
}

// An entity the module never linked touches no area: portal calls on it change nothing (the
// area pair 0-0 least of all; closing it would drive its count negative).
TEST_F(Syscalls, ANeverLinkedEntityHasNoAreas) {
  gentity_t *ent = At<gentity_t>(mem.entities) + 300;
  memset(ent, 0, sizeof(*ent));
  ent->s.number = 300;
  // Minus one means no area. Zero would not do, as it is a valid area number.
  EXPECT_EQ(sv.svEntities[300].areanum, -1);
  EXPECT_EQ(sv.svEntities[300].areanum2, -1);
  // An empty message means that no error was raised. Closing is tried first, while no earlier
  // opening could balance the count.
  EXPECT_EQ(DropMessage([&] { Trap(G_ADJUST_AREA_PORTAL_STATE, mem.entities + 300 * 516, 0); }), "");
  EXPECT_EQ(DropMessage([&] { Trap(G_ADJUST_AREA_PORTAL_STATE, mem.entities + 300 * 516, 1); }), "");
}

TEST_F(Syscalls, ServerCommandsToOneOrEveryClient) {
  client_t *a = Occupy(0, CS_ACTIVE);
  client_t *b = Occupy(5, CS_ACTIVE);
  int sa = a->reliableSequence, sb = b->reliableSequence;
  // Minus one addresses every client, 5 a single one, and 64 is beyond the slots and is ignored
  // without an error. Slot 0 therefore gains one command and slot 5 gains two.
  Trap(G_SEND_SERVER_COMMAND, -1, Put("print \"all\""));
  Trap(G_SEND_SERVER_COMMAND, 5, Put("print \"five\""));
  Trap(G_SEND_SERVER_COMMAND, 64, Put("print \"nobody\""));
  EXPECT_EQ(a->reliableSequence, sa + 1);
  EXPECT_EQ(b->reliableSequence, sb + 2);
  EXPECT_STREQ(b->reliableCommands[(sb + 2) & (MAX_RELIABLE_COMMANDS - 1)], "print \"five\"");
}

TEST_F(Syscalls, VisibilityOfPointsInAndOutsideClusters) {
  // A vector is three floats, 12 bytes, so the second starts right behind the first.
  int p1 = mem.scratch, p2 = mem.scratch + 12;
  auto set = [&](int at, float x, float y, float z) {
    float *v = At<float>(at);
    v[0] = x;
    v[1] = y;
    v[2] = z;
  };
  set(p1, -256, 0, 64);
  set(p2, -300, 50, 64);
  EXPECT_EQ(Trap(G_IN_PVS, p1, p2), 1);
  EXPECT_EQ(Trap(G_IN_PVS_IGNORE_PORTALS, p1, p2), 1);
  // Below the floor, in no cluster: never visible, from either side.
  set(p2, -256, 0, -5000);
  // A point in no cluster has no row in the visibility data, so each side must be checked before
  // the lookup; swapping the points covers both.
  EXPECT_EQ(Trap(G_IN_PVS, p1, p2), 0);
  EXPECT_EQ(Trap(G_IN_PVS, p2, p1), 0);
  EXPECT_EQ(Trap(G_IN_PVS_IGNORE_PORTALS, p2, p1), 0);
}

TEST_F(Syscalls, GameCommandsOnlyWhileRunning) {
  EXPECT_FALSE(SV_GameCommand());  // the module takes none
  // SetUp() left the level running, so the other state is set by hand.
  sv.state = SVSTATE_LOADING;
  EXPECT_FALSE(SV_GameCommand());
}

}  // namespace
