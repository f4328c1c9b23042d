// Maps read through the filesystem from a game directory: the server then the client load.
#include "filesystem/filesystem.h"
#include "tests/collision/cm_env.h"
#include "tests/fixtures/gametree.h"

using namespace cmtest;
using namespace fixtures;

namespace {

struct MapFileTest : CollisionTest {
  void SetUp() override {
    // The engine start comes first, because the variable calls below need Cvar_Init to have run.
    CollisionTest::SetUp();
    Cvar_Get("com_basegame", "basex3", CVAR_INIT);
    tree.configs();
    room = WriteBsp(maps::Room());
    tree.file(Root::Base, "basex3", "maps/room.bsp", room);
    // The header still fits in 200 bytes, but lump 0 starts at 144 with length 100 and so ends at
    // 244, past the cut.
    tree.file(Root::Base, "basex3", "maps/broken.bsp", room.substr(0, 200));
    Cvar_Set("fs_basepath", tree.root(Root::Base).c_str());
    Cvar_Set("fs_homepath", tree.root(Root::Home).c_str());
    Cvar_Set("fs_steampath", "");
    Cvar_Set("fs_gogpath", "");
    FS_InitFilesystem();
  }
  void TearDown() override {
    // The map goes first, then the filesystem, which is shut down only if SetUp got far enough to
    // start it.
    CollisionTest::TearDown();
    if (FS_Initialized()) FS_Shutdown();
  }
  GameTree tree;
  std::string room;
};

TEST_F(MapFileTest, ServerThenClient) {
  int server = 0, client = 0;
  CM_LoadMap("maps/room.bsp", false, &server);
  EXPECT_EQ(server, FileChecksum(room));
  EXPECT_EQ(FS_LoadStack(), 0);
  // the client's load of the same map reads nothing
  tree.file(Root::Base, "basex3", "maps/room.bsp", WriteBsp(maps::Portal()));
  // The file on disk now holds the two-model portal map, so a reread would change both the
  // checksum and the model count.
  CM_LoadMap("maps/room.bsp", true, &client);
  EXPECT_EQ(client, server);
  EXPECT_EQ(CM_NumInlineModels(), 1);
}

TEST_F(MapFileTest, MissingAndRefusedMaps) {
  int sum;
  EXPECT_EQ(DropMessage([&] { CM_LoadMap("maps/nothere.bsp", false, &sum); }), "Couldn't load maps/nothere.bsp");
  EXPECT_EQ(DropMessage([&] { CM_LoadMap("maps/broken.bsp", false, &sum); }),
            "CM_LoadMap: maps/broken.bsp has lump 0 outside the file (144+100 of 200)");
  EXPECT_EQ(FS_LoadStack(), 0);  // the refused file's buffer is released
}

}  // namespace
