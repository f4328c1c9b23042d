// Reply chats: the rule file and its key checks, and the choice of an answer.
#include <cstring>
#include <string>
#include <vector>

#include "botlib/ai_chat.h"
#include "botlib/bl_libvar.h"
#include "tests/botlib/chat_env.h"

namespace bltest {
namespace {

class ReplyChat : public ChatTest {
 protected:
  // Stays null until the first call of bot, which sets the library up; later calls in the same
  // test reuse it and only add another chat state.
  botlib_export_t *be = nullptr;
  // Sets the library up with rules as rchat.c and gives a state named name.
  int bot(const std::string &rules, const char *name = "bob", int gender = CHATGENDER_MALE) {
    // The rules have to be in place before setupLibrary, which loads them.
    addBotFile("rchat.c", rules);
    if (!be) be = setupLibrary();
    const int h = be->BotAllocChatState();
    // The 2 is the client number; it comes back as the prefix of the commands this bot sends, as
    // in "2:say".
    be->BotSetChatName(h, name, 2);
    be->BotSetChatGender(h, gender);
    return h;
  }
  // The answer composed for line (variable 0 given when var0 is), or "<none>".
  std::string reply(int h, const char *line, const char *var0 = nullptr, int vcontext = 0) {
    // Cleared so that a text left by the previous call cannot pass for a new answer.
    strcpy(BotChatStateFromHandle(h)->chatmessage, "");
    setDraws(std::vector<int>(16, 0));  // each rule's first usable answer
    // Of the eight variable slots only the first can be filled from here; the other seven are
    // null.
    if (!be->BotReplyChat(h, line, 0, vcontext, var0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
      return "<none>";
    }
    return BotChatStateFromHandle(h)->chatmessage;
  }
};

TEST_F(ReplyChat, PrefixedKeysMustAndMustNotHold) {
  // An & or ! key can only rule a rule out; a key without a prefix still has to match before the
  // rule may answer. That is why "hello bot" gets "hi there" although the second rule has the
  // higher priority, 9, and neither of its keys stands in the way.
  const int h = bot("[ \"hello\", &\"bot\", !\"bye\" ] = 5 { \"hi there\"; }\n"
                    "[ &\"hello\", !\"bye\" ] = 9 { \"never\"; }\n");
  EXPECT_TRUE(printed("all keys have a & or ! prefix")) << allText();
  EXPECT_TRUE(printed("1:loaded rchat.c\n"));
  struct Case {
    const char *line, *answer;
  };
  const Case cases[] = {
      {"hello bot", "hi there"}, {"hello bot bye", "<none>"}, {"hello there", "<none>"}, {"Hello BOT!", "hi there"},
      {"hello, bot", "<none>"},  // after ", " the next word is not looked at
  };
  for (const Case &c : cases) {
    // The pointer difference is the index of the case, so the clock goes 0, 100, 200 and on, well
    // past the 20 seconds for which a used answer is held back.
    setTime(100.0f * (&c - cases));  // every answer usable again
    EXPECT_EQ(reply(h, c.line), c.answer) << c.line;
  }
}

TEST_F(ReplyChat, NameGenderAndBotNameKeys) {
  // The `name` key looks for the bot's own name in the line, ignoring case. The list in < > is
  // compared with the bot's name instead, and its & prefix makes it a condition on top of the
  // plain key "hi".
  const std::string rules = "[ name ] = 1 { \"called\"; }\n"
                            "[ &<\"alice\", \"bob\">, \"hi\" ] = 2 { \"hi friend\"; }\n"
                            "[ &female, \"who\" ] = 3 { \"she\"; } [ &male, \"who\" ] = 3 { \"he\"; }"
                            " [ &it, \"who\" ] = 3 { \"it\"; }\n";
  struct Case {
    const char *name;
    int gender;
    const char *line, *answer;
  };
  // "ice" passes the list of alice and bob because the names are joined into one text and
  // searched, and "alice" contains "ice". Gender 7 is neither male nor female and falls under the
  // `it` key.
  const Case cases[] = {
      {"bob", CHATGENDER_MALE, "hey BOB", "called"},   {"bob", CHATGENDER_MALE, "hi", "hi friend"},
      {"alice", CHATGENDER_FEMALE, "hi", "hi friend"}, {"ice", CHATGENDER_FEMALE, "hi", "hi friend"},
      {"carol", CHATGENDER_FEMALE, "hi", "<none>"},    {"carol", CHATGENDER_FEMALE, "who", "she"},
      {"dan", CHATGENDER_MALE, "who", "he"},           {"box", 7, "who", "it"},
  };
  for (const Case &c : cases) {
    const int h = bot(rules, c.name, c.gender);
    setTime(100.0f * (&c - cases));  // answers used for an earlier bot are usable again
    EXPECT_EQ(reply(h, c.line), c.answer) << c.name << ": " << c.line;
    be->BotFreeChatState(h);
  }
}

TEST_F(ReplyChat, PrioritiesAndRecentAnswers) {
  // Rules read later are tried first and a rule must beat the best priority so far, so among
  // equals the later one stays. The best priority is kept as an integer: 2.5 is tried first and
  // kept as 2, which 2.7 then beats.
  const int h = bot("[ \"x\" ] = 5 { \"first read\"; }\n[ \"x\" ] = 5 { \"read later\"; }\n"
                    "[ \"y\" ] = 4 { \"four\"; }\n[ \"y\" ] = 3 { \"three\"; }\n"
                    "[ \"z\" ] = 2.7 { \"two seven\"; }\n[ \"z\" ] = 2.5 { \"two five\"; }\n"
                    "[ \"w\" ] = 9 { \"a\"; \"b\"; }\n[ \"w\" ] = 1 { \"low\"; }\n");
  EXPECT_EQ(reply(h, "x"), "read later");
  EXPECT_EQ(reply(h, "y"), "four");
  EXPECT_EQ(reply(h, "z"), "two seven") << "2.7 beats the 2 that 2.5 became";
  EXPECT_EQ(reply(h, "w"), "b");  // the answer read last stands first
  // "b" was just used and is held back for 20 seconds, so at 5 "a" takes its place. At 10 both are
  // held and the rule of priority 1 answers; at 20 "b" is free again.
  setTime(5);
  EXPECT_EQ(reply(h, "w"), "a");
  setTime(10);
  EXPECT_EQ(reply(h, "w"), "low") << "both answers were used within 20 seconds";
  setTime(20);
  EXPECT_EQ(reply(h, "w"), "b");
}

TEST_F(ReplyChat, TemplateVariablesFillTheAnswer) {
  // A synonym group of context 2 with "bob" as its first word. It has to be added before bot,
  // which sets the library up.
  addBotFile("syn.c", "2 { [(\"bob\", 1), (\"bobby\", 1)] }");
  const int h = bot("[ (\"my name is \", 0) ] = 1 { \"hello \", 0; }\n"
                    "[ (\"call me\", 0) ] = 1 { \"[\", 0, \"]\"; }\n"
                    "[ \"greet\" ] = 1 { \"hi \", 0; }\n"
                    "[ (\"say \", 0) ] = 1 { \"you said \", 0; }\n");
  EXPECT_EQ(reply(h, "my name is bob"), "hello bob");
  // The next line matches the same rule with its only answer just used; without the reset it would
  // find none.
  BotResetChatAI();  // every answer usable at once again
  // With context 2 the captured "bobby" is replaced by "bob" before it goes into the answer; the
  // call above passed context 0.
  EXPECT_EQ(reply(h, "my name is bobby", nullptr, 2), "hello bob") << "reply synonyms of the variable context";
  // The template text "call me" has no space at its end, so the variable begins with the space,
  // which shows after the bracket.
  EXPECT_EQ(reply(h, "call me bob"), "[ bob]");
  // The rule has no template, so variable 0 is the one handed in by the caller.
  EXPECT_EQ(reply(h, "greet", "friend"), "hi friend");
  BotResetChatAI();
  // Other players' words leave as one command.
  EXPECT_EQ(reply(h, "say \"x\"\nkick all"), "you said \"x\"\nkick all");
  // The composed answer still holds the quotes and the newline; sending drops them, so the words
  // after the newline stay part of the say command.
  be->BotEnterChat(h, 0, CHATKIND_ALL);
  EXPECT_EQ(commands().back(), "2:say you said xkick all");
  // Variable texts past the record's 255 characters are cut with a warning.
  const std::string big(300, 'f');
  clearMessages();
  // The matched line and the variable texts share the 255 characters: "greet" takes 5, which
  // leaves 250 of the 300.
  EXPECT_EQ(reply(h, "greet", big.c_str()), "hi " + big.substr(0, 250));
  EXPECT_TRUE(printed("BotReplyChat: variables longer than 255 characters cut")) << allText();
}

TEST_F(ReplyChat, TestModePrintsEveryAnswer) {
  const int h = bot("[ \"q\" ] = 1 { \"one~\"; \"two\"; }\n");
  LibVarSet("bot_testrchat", "1");
  clearMessages();
  // Answers are composed in list order, "two" first as it was read last, and the final one stays
  // as the reply. The tilde is removed from the text.
  EXPECT_EQ(reply(h, "q"), "one");
  EXPECT_TRUE(printed("1:two\n"));
  EXPECT_TRUE(printed("1:one\n"));
  // An answer not yet used has time -40, which makes it usable even with the clock at 0.
  EXPECT_EQ(replychats->firstchatmessage->time, -40.0f) << "test mode uses nothing up";
}

TEST_F(ReplyChat, KeySetWarnings) {
  struct Case {
    const char *rule, *warning;
  };
  // Each rule loads but can go wrong when matched: a template without variables has no room for
  // the & key, a line with "byebye" or "goodbye" also contains the forbidden "bye", and the plain
  // key "y" can match without the template having filled variable 0.
  const Case cases[] = {
      {"[ (\"go away\"), &\"now\" ]", "one of the match templates does not leave space for the key now with the & prefix"},
      {"[ \"byebye\", !\"bye\" ]", "the key bye with prefix ! is inside the key byebye"},
      {"[ (\"goodbye\" | \"bye now\", 0), !\"bye\" ]", "the key bye with prefix ! is inside the match template string goodbye"},
      {"[ (\"x \", 0), \"y\" ]", "variables from the match template(s) could be invalid"},
  };
  for (const Case &c : cases) {
    clearMessages();
    addBotFile("rchat.c", std::string(c.rule) + " = 1 { \"a\"; }");
    // The loader is called directly, without setting the library up, so the test has to free the
    // list itself.
    bot_replychat_t *r = BotLoadReplyChat("rchat.c");
    EXPECT_NE(r, nullptr) << c.rule;
    EXPECT_TRUE(printed(std::string("2:file rchat.c, line 1: ") + c.warning)) << c.rule << ": " << allText();
    BotFreeReplyChat(r);
  }
}

TEST_F(ReplyChat, FileErrors) {
  struct Case {
    const char *text, *error;
  };
  const Case cases[] = {
      {"( \"a\" ) = 1 { }", "expected [, found ("},
      {"[ \"a\" ] 1 { }", "expected =, found 1"},
      {"[ \"a\" ] = x { }", "expected a number"},
      {"[ \"a\" ] = 1 { \"b\" }", "expected ,, found }"},
      {"[ ( 0, 1 ) ] = 1 { }", "not allowed to have adjacent variables"},
      {"[ < \"a\" x ] = 1 { }", "expected ,, found x"},
      {"[ & ] = 1 { }", "expected a string"},
      {"[ \"a\" ", "couldn't read expected token"},
  };
  for (const Case &c : cases) {
    clearMessages();
    addBotFile("rchat.c", c.text);
    EXPECT_EQ(BotLoadReplyChat("rchat.c"), nullptr) << c.text;
    EXPECT_TRUE(printed(c.error)) << c.text << ": " << allText();
  }
  clearMessages();
  // A file with no rules in it gives null as well, but prints a note and no syntax error.
  addBotFile("rchat.c", "// nothing\n");
  EXPECT_EQ(BotLoadReplyChat("rchat.c"), nullptr);
  EXPECT_TRUE(printed("1:no rchats\n"));
  // Joined names past 255 characters are cut with a warning.
  std::string names;
  // The names run from name100 to name139, 7 characters each: 40 x 7 = 280, past 255 even before
  // separators are counted.
  for (int i = 0; i < 40; i++) names += std::string(i ? ", " : "") + "\"name" + std::to_string(100 + i) + "\"";
  clearMessages();
  addBotFile("rchat.c", "[ <" + names + "> ] = 1 { \"a\"; }");
  bot_replychat_t *r = BotLoadReplyChat("rchat.c");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(strlen(r->keys->string), 255u);
  EXPECT_TRUE(printed("bot names longer than 255 characters cut")) << allText();
  BotFreeReplyChat(r);
}

}  // namespace
}  // namespace bltest
