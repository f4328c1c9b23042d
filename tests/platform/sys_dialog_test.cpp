/*
 * Runs Sys_Dialog under different DESKTOP_SESSION values with both output streams captured, and
 * judges it by the returned answer and the printed text. Show prepares the environment, captures
 * and makes the call; CountOf then turns the text into a number of attempts that the case table
 * can compare.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/platform/sys.h"

namespace {

int CountOf(const std::string &text, const std::string &word) {
  int n = 0;
  // The search resumes one character past a hit, so overlapping matches count: "aa" in "aaa" gives
  // 2.
  for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) n++;
  return n;
}

// Shows a dialog with the given desktop session; returns the answer and the printed text.
dialogResult_t Show(const char *session, dialogType_t type, std::string *out) {
  if (session) {
    setenv("DESKTOP_SESSION", session, 1);
  } else {
    // No session at all is a case of its own, apart from an empty value.
    unsetenv("DESKTOP_SESSION");
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  dialogResult_t answer = Sys_Dialog(type, "A message", "A title");
  *out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  return answer;
}

}  // namespace

TEST(SysDialog, EveryToolIsTriedOnceAndTheAnswerIsYes) {
  struct Case {
    const char *session;
    int tries;  // the "kde" preference never comes back to zenity
  } cases[] = {{nullptr, 3}, {"gnome", 3}, {"GNOME", 3}, {"kde", 2}, {"KDE", 2}, {"xfce", 3}};
  for (const Case &c : cases) {
    for (dialogType_t type : {DT_INFO, DT_WARNING, DT_ERROR, DT_YES_NO, DT_OK_CANCEL}) {
      std::string out;
      EXPECT_EQ(Show(c.session, type, &out), DR_YES) << (c.session ? c.session : "none");
      EXPECT_EQ(CountOf(out, "Sys_Exec missing\n"), c.tries) << (c.session ? c.session : "none");
    }
  }
  EXPECT_EQ(DR_OK, DR_YES);
}

// Title and message both get 5000 characters, so neither may overrun whatever buffer the command
// is built in.
TEST(SysDialog, LongMessagesAreHandled) {
  std::string huge(5000, 'm');
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Sys_Dialog(DT_YES_NO, huge.c_str(), huge.c_str()), DR_YES);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}
