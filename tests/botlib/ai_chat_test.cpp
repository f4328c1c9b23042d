// Chat states, console messages, initial chats and chat output, through the export table of a
// set-up library.
#include <cstring>
#include <string>
#include <vector>

#include "botlib/ai_chat.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_log.h"
#include "core/common.h"
#include "tests/botlib/chat_env.h"
#include "tests/fixtures/tempdir.h"

namespace bltest {
namespace {

// The message is a text followed by variable 0, so with "bob" as the first variable it expands to
// "hi bob".
const char *const kChatFile = "chat \"c\" { type \"enter\" { \"hi \", 0; } }\n";

// The library is set up by start() and not by the fixture, because several tests must first set
// variables or add files that set-up reads. The export table is null until then, so start() has to
// precede chatter().
class Chat : public ChatTest {
 protected:
  botlib_export_t *be = nullptr;
  void start() { be = setupLibrary(); }
  bot_chatstate_t *state(int h) { return BotChatStateFromHandle(h); }
  // A state with the chat c of chat.c loaded and the bot's client 4.
  int chatter(const std::string &file = kChatFile) {
    addBotFile("chat.c", file);
    int h = be->BotAllocChatState();
    // Client 4 is the number that prefixes each command the tests expect, as in "4:say hi bob".
    be->BotSetChatName(h, "bot", 4);
    EXPECT_EQ(be->BotLoadChatFile(h, "chat.c", "c"), BOTRESULT_OK) << allText();
    return h;
  }
  // Only the first of the eight variables is ever given; the rest are null.
  void initial(int h, const char *type, const char *var0 = nullptr) {
    be->BotInitialChat(h, type, 0, var0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // This peeks at the expanded message without consuming it, whereas BotEnterChat and
  // BotGetChatMessage empty it.
  std::string pending(int h) { return state(h)->chatmessage; }
};

TEST_F(Chat, StateTableAndHandleChecks) {
  start();
  for (int i = 1; i <= 64; i++) ASSERT_EQ(be->BotAllocChatState(), i);
  // Handles run from 1 to 64, which leaves 0 free to mean that no state was available.
  EXPECT_EQ(be->BotAllocChatState(), 0);
  be->BotFreeChatState(17);
  // A freed handle is still in range, so it gets a different message from the out-of-range ones
  // below, and the count is 0.
  EXPECT_EQ(be->BotNumConsoleMessages(17), 0);
  EXPECT_TRUE(printed("4:invalid chat state 17\n"));
  // The freed slot is the only free one, so its number is handed out again. An old copy of handle
  // 17 would now reach the new state.
  EXPECT_EQ(be->BotAllocChatState(), 17);
  for (int bad : {0, 65, -3}) {
    clearMessages();
    be->BotFreeChatState(bad);
    EXPECT_TRUE(printed("4:chat state handle " + std::to_string(bad) + " out of range\n")) << bad;
  }
  EXPECT_EQ(be->BotLoadChatFile(0, "chat.c", "c"), BOTRESULT_CHAT_FAILED);
  // A gender outside the known values falls back to neuter.
  be->BotSetChatGender(3, 5);
  EXPECT_EQ(state(3)->gender, CHATGENDER_NEUTER);
  be->BotSetChatGender(3, 1);
  EXPECT_EQ(state(3)->gender, CHATGENDER_FEMALE);
  const std::string longName(40, 'n');
  be->BotSetChatName(3, longName.c_str(), 9);
  // Names are cut to 31 characters.
  EXPECT_EQ(std::string(state(3)->name), longName.substr(0, 31));
  EXPECT_EQ(state(3)->client, 9);
}

TEST_F(Chat, ConsoleMessagesQueueInOrder) {
  start();
  const int h = be->BotAllocChatState(), other = be->BotAllocChatState();
  bot_consolemessage_t cm;
  // The fill pattern makes an untouched record visible: four bytes of 0x5A read back as the handle
  // 0x5A5A5A5A.
  memset(&cm, 0x5A, sizeof(cm));
  EXPECT_EQ(be->BotNextConsoleMessage(h, &cm), 0);
  EXPECT_EQ(cm.handle, 0x5A5A5A5A) << "an empty queue leaves the record";
  // The time is set before queueing because the message is stamped when it is queued, not when it
  // is read.
  setTime(12.5f);
  const std::string line(300, 'w');
  be->BotQueueConsoleMessage(h, 7, line.c_str());
  be->BotQueueConsoleMessage(h, 8, "second");
  be->BotQueueConsoleMessage(other, 9, "elsewhere");
  EXPECT_EQ(be->BotNumConsoleMessages(h), 2);
  ASSERT_EQ(be->BotNextConsoleMessage(h, &cm), 1);
  EXPECT_EQ(cm.handle, 1);
  EXPECT_EQ(cm.time, 12.5f);
  EXPECT_EQ(cm.type, 7);
  // The 300 characters are cut to 255.
  EXPECT_EQ(std::string(cm.text), line.substr(0, 255));
  EXPECT_EQ(be->BotNextConsoleMessage(h, &cm), 1) << "reading leaves the message queued";
  // A handle that is not in the queue is ignored, so both messages remain.
  be->BotRemoveConsoleMessage(h, 99);
  EXPECT_EQ(be->BotNumConsoleMessages(h), 2);
  be->BotRemoveConsoleMessage(h, 1);
  EXPECT_EQ(be->BotNextConsoleMessage(h, &cm), 2);
  EXPECT_STREQ(cm.text, "second");
  EXPECT_EQ(be->BotNextConsoleMessage(other, &cm), 1) << "handles count per state";
}

TEST_F(Chat, MessageHandlesWrapAfter8192) {
  start();
  const int h = be->BotAllocChatState();
  bot_consolemessage_t cm;
  for (int i = 1; i <= 8193; i++) {
    be->BotQueueConsoleMessage(h, 0, "m");
    // Handles count from 1 to 8192 and the 8193rd message gets 1 again. 0 is skipped, since it is
    // what an empty queue returns.
    ASSERT_EQ(be->BotNextConsoleMessage(h, &cm), i == 8193 ? 1 : i);
    // Removing the message each round keeps the queue at one entry, so the handle is tested apart
    // from the size of the message pool.
    be->BotRemoveConsoleMessage(h, cm.handle);
  }
}

TEST_F(Chat, ThePoolIsShared) {
  struct Case {
    const char *max;
    int records;
  };
  // Zero and negative sizes still give one record, so a library can always queue a message.
  for (const Case c : {Case{"2", 2}, Case{"0", 1}, Case{"-4", 1}}) {
    // The size is read at set-up, so it is set before start(), and the shutdown at the end of each
    // round lets the next value take effect.
    LibVarSet("max_messages", c.max);
    start();
    const int a = be->BotAllocChatState(), b = be->BotAllocChatState();
    // The records alternate between the two states. The first always goes to a, so freeing a below
    // gives back at least one.
    for (int i = 0; i < c.records; i++) be->BotQueueConsoleMessage(i % 2 ? b : a, 0, "x");
    clearMessages();
    be->BotQueueConsoleMessage(b, 0, "dropped");
    EXPECT_TRUE(printed("3:empty console message heap\n")) << c.max;
    EXPECT_EQ(be->BotNumConsoleMessages(a) + be->BotNumConsoleMessages(b), c.records) << c.max;
    // Freeing a state gives its records back.
    be->BotFreeChatState(a);
    const int d = be->BotAllocChatState();
    be->BotQueueConsoleMessage(d, 0, "again");
    EXPECT_EQ(be->BotNumConsoleMessages(d), 1) << c.max;
    be->Export_BotLibShutdown();
  }
}

TEST_F(Chat, InitialChatExpandsVariablesAndIsSent) {
  start();
  const int h = chatter();
  EXPECT_TRUE(printed("1:loaded c from chat.c\n"));
  // Type names are matched without regard to case.
  EXPECT_EQ(be->BotNumInitialChats(h, "ENTER"), 1);
  EXPECT_EQ(be->BotNumInitialChats(h, "leave"), 0);
  initial(h, "enter", "bob");
  EXPECT_EQ(pending(h), "hi bob");
  EXPECT_EQ(be->BotChatLength(h), 6);
  be->BotEnterChat(h, 0, CHATKIND_ALL);
  EXPECT_EQ(commands(), std::vector<std::string>{"4:say hi bob"});
  // Sending consumes the message, which is why a second call has nothing to send.
  EXPECT_EQ(be->BotChatLength(h), 0);
  be->BotEnterChat(h, 0, CHATKIND_ALL);
  EXPECT_EQ(commands().size(), 1u) << "an empty message is not sent";
  // A state with no chat file loaded counts no chats, and asking it for one leaves the message
  // empty.
  const int bare = be->BotAllocChatState();
  EXPECT_EQ(be->BotNumInitialChats(bare, "enter"), 0);
  initial(bare, "enter", "bob");
  EXPECT_EQ(pending(bare), "");
}

TEST_F(Chat, EnterChatKindsAndWhatNeverLeaves) {
  start();
  const int h = chatter();
  struct Case {
    const char *message;
    int to, kind;
    const char *command;
  };
  // The tilde, double quote, newline and carriage return are missing from what is sent, while a
  // semicolon stays. The unknown kind 7 goes out as plain say.
  const Case cases[] = {
      {"go~ now", 3, CHATKIND_TELL, "4:tell 3 go now"},
      {"team", 3, CHATKIND_TEAM, "4:say_team team"},
      {"odd", 3, 7, "4:say odd"},
      {"a\"; kick all\nb\r", 0, CHATKIND_ALL, "4:say a; kick allb"},
  };
  for (const Case &c : cases) {
    // The text is written straight into the state, so that characters a chat file would not
    // normally yield reach BotEnterChat.
    strcpy(state(h)->chatmessage, c.message);
    be->BotEnterChat(h, c.to, c.kind);
    ASSERT_FALSE(commands().empty());
    EXPECT_EQ(commands().back(), c.command);
    EXPECT_EQ(pending(h), "");
  }
  LibVarSet("bot_testichat", "1");
  strcpy(state(h)->chatmessage, "shown");
  clearMessages();
  const size_t sent = commands().size();
  // With the test variable set, the message is printed instead of being issued as a command.
  be->BotEnterChat(h, 0, CHATKIND_ALL);
  EXPECT_EQ(commands().size(), sent);
  EXPECT_TRUE(printed("1:shown\n"));
  EXPECT_EQ(be->BotNumInitialChats(h, "enter"), 1);
  EXPECT_TRUE(printed("1:enter has 1 chat lines\n"));
}

TEST_F(Chat, GetChatMessageFillsTheCallersBuffer) {
  start();
  const int h = chatter();
  strcpy(state(h)->chatmessage, "he~llo");
  char buf[4] = {'x', 'x', 'x', 'x'};
  be->BotGetChatMessage(h, buf, 4);
  // The tilde goes before the cut: "he~llo" becomes "hello", and three characters plus the
  // terminator fit in four bytes. Cutting first would have left "he".
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(pending(h), "");
  strcpy(state(h)->chatmessage, "kept out");
  char guard = 'g';
  be->BotGetChatMessage(h, &guard, 0);
  EXPECT_EQ(guard, 'g') << "a size below 1 writes nothing";
}

TEST_F(Chat, CachedChatsAreShared) {
  start();
  const int a = chatter(), b = chatter();
  EXPECT_EQ(state(a)->chat, state(b)->chat);
  int loads = 0;
  // The count covers both chatter() calls, so exactly one load line means that the second state
  // took the cached chat.
  for (const std::string &m : messages()) loads += m == "1:loaded c from chat.c\n";
  EXPECT_EQ(loads, 1);
  // 64 distinct chats fill the cache; the 65th has no room.
  std::string many;
  for (int i = 0; i < 65; i++) many += "chat \"c" + std::to_string(i) + "\" { type \"t\" { \"x\"; } }\n";
  addBotFile("many.c", many);
  // Only 63 are loaded here because chat c of chat.c already holds one of the 64 entries. The
  // cache keeps each chat even as the state moves on to the next.
  for (int i = 0; i < 63; i++) ASSERT_EQ(be->BotLoadChatFile(a, "many.c", ("c" + std::to_string(i)).c_str()), 0);
  clearMessages();
  EXPECT_EQ(be->BotLoadChatFile(a, "many.c", "c64"), BOTRESULT_CHAT_FAILED);
  EXPECT_TRUE(printed("4:ichatdata table full; couldn't load chat c64 from many.c\n")) << allText();
  // The cache is searched before a free entry is needed, so a full table turns away new chats
  // only.
  EXPECT_EQ(be->BotLoadChatFile(a, "chat.c", "c"), BOTRESULT_OK) << "a cached chat still loads";
}

TEST_F(Chat, AStateFreesTheChatItLoadedAlone) {
  start();
  // Loaded uncached, freed after the variable went back to 0: the state still owns it (the
  // heap check of the tear-down catches a leak).
  LibVarSet("bot_reloadcharacters", "1");
  const int own = chatter(), own2 = chatter();
  // Different pointers show that each state received its own copy while the variable was set.
  EXPECT_NE(state(own)->chat, state(own2)->chat);
  LibVarSet("bot_reloadcharacters", "0");
  be->BotFreeChatState(own);
  be->BotLoadChatFile(own2, "chat.c", "c");  // drops its own copy for the cached one
  // Loaded cached, freed after the variable became 1: the cache keeps it for the others.
  const int cached = chatter(), other = chatter();
  LibVarSet("bot_reloadcharacters", "1");
  be->BotFreeChatState(cached);
  // The other state points at the same cached chat, so releasing it with the first state would
  // have left this call reading freed memory.
  EXPECT_EQ(be->BotNumInitialChats(other, "enter"), 1);
}

TEST_F(Chat, RecentlyUsedMessagesWait) {
  start();
  const int h = chatter("chat \"c\" { type \"t\" { \"a\"; \"b\"; \"c\"; } }");
  // The type is held by pointer so that the time of its first message can be checked after the
  // draws.
  bot_chattype_t *type = state(h)->chat->types;
  const char *expected[] = {"c", "b", "a"};  // the last message read stands first
  for (int i = 0; i < 3; i++) {
    setTime(static_cast<float>(i));
    // A draw of 0 picks the first message not waiting. Each use makes a message wait 20 seconds,
    // so the next round passes over it.
    setDraws({0});
    initial(h, "t");
    EXPECT_EQ(pending(h), expected[i]);
  }
  setTime(3);
  setDraws({0});
  initial(h, "t");
  // The three messages wait until 20, 21 and 22. At time 3 none is free, so c, with the smallest
  // time, is taken.
  EXPECT_EQ(pending(h), "c") << "all used: the earliest";
  // A new use at time 3 would have set 23; the 20 is still from the use at time 0.
  EXPECT_EQ(type->firstchatmessage->time, 20.0f) << "and its time stays";
  // At 20 the wait of c is over, so the normal draw runs. With every message still waiting, the
  // fallback would have chosen c and hidden the effect of the draw.
  setTime(20);
  setDraws({32767});
  strcpy(state(h)->chatmessage, "unchanged");
  initial(h, "t");
  EXPECT_EQ(pending(h), "unchanged") << "a draw of exactly 1 chooses nothing";
}

TEST_F(Chat, ExpansionErrorsAndLimits) {
  std::string nested;
  // Each list holds just the name of the next, so r0 needs eleven expansions to arrive at "end",
  // one for each of r0 to r10.
  for (int i = 0; i < 10; i++) nested += "r" + std::to_string(i) + " = { r" + std::to_string(i + 1) + "; }\n";
  nested += "r10 = { \"end\"; }\nbig = { \"" + std::string(200, 'b') + "\"; }\n";
  // The random strings are read at set-up, so the file must be there before start().
  addBotFile("rnd.c", nested);
  start();
  const int h = chatter("chat \"c\" { type \"v8\" { \"x\", 8; } type \"deep\" { r0; } type \"none\" { nothing; }"
                        " type \"big\" { \"" + std::string(100, 'a') + "\", big; } }");
  struct Case {
    const char *type, *message;
  };
  // Variables are numbered 0 to 7, so 8 is the first bad one. The message "big" fails by length:
  // 100 + 200 characters exceed 255.
  const Case cases[] = {
      {"v8", "BotConstructChat: message x\x01v8\x01 variable 8 out of range\n"},
      {"deep", "too many expansions in chat message\n"},
      {"none", "BotConstructChat: unknown random string nothing\n"},
      {"big", "too long"},
  };
  for (const Case &c : cases) {
    clearMessages();
    initial(h, c.type);
    EXPECT_TRUE(printed(c.message)) << c.type << ": " << allText();
  }
  // The nested lists: ten rounds leave the eleventh escape in place, after both warnings.
  initial(h, "deep");
  // Round one turns r0 into r1 and round ten turns r9 into r10, so the message holds the
  // unexpanded escape and never "end".
  EXPECT_EQ(pending(h), "\x01rr10\x01");
  EXPECT_TRUE(printed("2:\x01rr10\x01\n"));
  // 300 plain characters: cut to 255 with the message.
  clearMessages();
  const std::string plain(300, 'p');
  bot_match_t match{};
  // Calling the expansion directly, with an empty match, tests a length that needs no chat file or
  // variables.
  BotConstructChatMessage(state(h), plain.c_str(), 0, &match, 0, 0);
  EXPECT_EQ(pending(h), plain.substr(0, 255));
  EXPECT_TRUE(printed("3:BotConstructChat: message \"" + plain + "\" too long\n"));
  // Variable texts beyond the record's 255 characters are cut with a warning.
  const std::string v(200, 'v');
  clearMessages();
  // Two texts of 200 characters need 400, more than the 255 the variables share, so the limit
  // applies to them together and not to each.
  be->BotInitialChat(h, "v8", 0, v.c_str(), v.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(printed("BotInitialChat: variables longer than 255 characters cut")) << allText();
}

TEST_F(Chat, InitialChatFileErrors) {
  start();
  struct Case {
    const char *text, *error;
  };
  // The fourth row shows that a chat of another name must still be closed properly, as the reader
  // has to find its end to skip it.
  const Case cases[] = {
      {"talk \"c\" { }", "unknown definition talk"},
      {"chat \"c\" { kind \"t\" { } }", "expected type found kind"},
      {"chat \"d\" { type \"t\" { \"x\"; } }", "3:couldn't find chat c in bad.c\n"},
      {"chat \"d\" { type \"t\" { \"x\"; }", "couldn't read expected token"},
      {"chat \"c\" { type \"t\" { \"x\" } }", "expected ,, found }"},
      {"chat c { }", "expected a string"},
  };
  const int h = be->BotAllocChatState();
  for (const Case &c : cases) {
    clearMessages();
    addBotFile("bad.c", c.text);
    // A failed load is not remembered, so the same file name is read again with the next text.
    EXPECT_EQ(be->BotLoadChatFile(h, "bad.c", "c"), BOTRESULT_CHAT_FAILED) << c.text;
    EXPECT_TRUE(printed(c.error)) << c.text << ": " << allText();
    EXPECT_TRUE(printed("4:couldn't load chat c from bad.c\n")) << c.text;
  }
  clearMessages();
  EXPECT_EQ(be->BotLoadChatFile(h, "absent.c", "c"), BOTRESULT_CHAT_FAILED);
  EXPECT_TRUE(printed("3:counldn't load absent.c\n"));
  // Chats of other names are skipped; every block of the name is read, the later types first.
  addBotFile("two.c", "chat \"x\" { type \"t\" { \"{\"; } }\nchat \"C\" { type \"a\" { \"1\"; } }\n"
                      "chat \"c\" { type \"b\" { \"2\"; \"3\"; } }\n");
  // The brace inside the string of chat x must not count when that chat is skipped. The name is
  // matched without case, so the blocks "C" and "c" both add types.
  ASSERT_EQ(be->BotLoadChatFile(h, "two.c", "c"), BOTRESULT_OK) << allText();
  const bot_chattype_t *t = state(h)->chat->types;
  ASSERT_NE(t, nullptr);
  // Each type read is put in front of those before it, so b, from the later block, heads the list.
  EXPECT_STREQ(t->name, "b");
  EXPECT_EQ(t->numchatmessages, 2);
  ASSERT_NE(t->next, nullptr);
  EXPECT_STREQ(t->next->name, "a");
}

TEST_F(Chat, DeveloperModeLogsMissingRandomsAndDumpsTables) {
  fixtures::TempDir home;
  // Writing a file creates the game directory inside the temporary home, so the log has a place to
  // go.
  home.write("basex3/placeholder", "");
  Cvar_Set("fs_homepath", home.path().c_str());
  Cvar_Set("fs_game", "basex3");
  LibVarSet("log", "1");
  LibVarSet("bot_developer", "1");
  // All four tables are loaded by set-up, so their files and the logging variables have to be in
  // place before start().
  addBotFile("syn.c", "3 { [(\"you\", 1), (\"u\", 0.5)] }");
  addBotFile("rnd.c", "name = { \"bob\"; \"al\"; }");
  addBotFile("match.c", "1 { \"hi\" | \"hey\", 0 = (2, 3); }");
  addBotFile("rchat.c", "[ &\"a\", !(\"b\", 0), name ] = 2 { \"x\", lost; }");
  start();
  // The unknown name gone is used twice but logged once. It follows lost in the log because the
  // reply chats are read during set-up, before this file.
  chatter("chat \"c\" { type \"t\" { gone, gone; name; } }");
  BotDumpSynonymList(synonyms);
  BotDumpRandomStringList(randomstrings);
  BotDumpMatchTemplates(matchtemplates);
  BotDumpReplyChat(replychats);
  BotDumpInitialChat(state(1)->chat);
  // The log is closed before it is read back, so that all buffered text is in the file.
  Log_Shutdown();
  // The paths are reset while the temporary directory still exists, so that later tests do not
  // point at a removed one.
  Cvar_Set("fs_homepath", "");
  Cvar_Set("fs_game", "");
  // Random strings, reply keys and chat messages come out in reverse of their files, as "al"
  // before "bob" shows, while synonyms and match pieces keep their order. Names that expand later
  // appear as escapes between \x01 bytes.
  EXPECT_EQ(home.read("basex3/botlib.log"),
            "lost = {\"lost\"} //MISSING RANDOM\r\n"
            "gone = {\"gone\"} //MISSING RANDOM\r\n"
            "3 : [(\"you\", 1.00), (\"u\", 0.50)]\n"
            "name = {\"al\", \"bob\"}\n"
            "{ \"hi\"|\"hey\", 0 = (2, 3);}\n"
            "BotDumpReplyChat:\n[name, !(\"b\", 0), &\"a\"] = 2\n{\n\t\"x\x01rlost\x01\";\n}\n"
            "{ type \"t\" {  numchatmessages = 2  \"\x01rname\x01\"  \"\x01rgone\x01\x01rgone\x01\" }}");
}

}  // namespace
}  // namespace bltest
