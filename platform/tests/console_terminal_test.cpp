// The terminal back end on a pseudo-terminal: the alternate screen and what is kept after the
// end, where the shell goes on on a terminal without an alternate screen, which terminals get a
// transcript instead, and the monochrome screen.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace kav::platform {
namespace {

using Variables = std::vector<std::pair<const char*, std::string>>;

// A script can stop at WaitForRelease() until the terminal has shown the next of the texts that
// OnTerminal was told to look for (or, when it never comes, until a long while has passed).
int g_release = -1;
void WaitForRelease() {
  char c = 0;
  while (::read(g_release, &c, 1) < 0 && errno == EINTR) {
  }
}

// Runs the script in a child whose standard input and output are the terminal (of the type
// given, with the variables set; NO_COLOR is unset unless given), and returns everything the
// child wrote to it. The console keeps the lines given to the end. Each WaitForRelease of the
// script returns once the output holds the next of the texts; *seen counts those that came.
// The terminal starts at the size given (rows, columns); answer, when given, is called with the
// terminal's own side and the number of the text each time one of the texts has come, before the
// script is let go (a terminal answering what the program asked of it).
std::string OnTerminal(void (*script)(Console&), const Variables& vars = {{"TERM", "xterm"}},
                       std::vector<std::string> kept = {}, const std::vector<std::string>& releases = {},
                       std::size_t* seen = nullptr, std::pair<int, int> size = {kRows, kCols},
                       const std::function<void(int, std::size_t)>& answer = {}) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pty";
  int release[2];
  if (::pipe(release) != 0) return "no pipe";
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(size.first);
  ws.ws_col = static_cast<unsigned short>(size.second);
  ::ioctl(master, TIOCSWINSZ, &ws);
  const std::string slaveName = ::ptsname(master);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int slave = ::open(slaveName.c_str(), O_RDWR);
    if (slave < 0) ::_exit(2);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::close(release[1]);
    g_release = release[0];
    ::unsetenv("NO_COLOR");
    for (const auto& [name, value] : vars) ::setenv(name, value.c_str(), 1);
    {
      auto backend = MakeStdioBackend();
      Console con(*backend);
      script(con);
      con.keepAtEnd(kept);
      con.restore();
    }
    ::_exit(0);
  }
  ::close(release[0]);
  std::size_t released = 0;  // releases sent
  if (seen != nullptr) *seen = 0;
  // The child may have ended already: a write then fails instead of raising SIGPIPE.
  void (*oldPipe)(int) = std::signal(SIGPIPE, SIG_IGN);
  auto letGo = [&] {
    if (released < releases.size()) (void)!::write(release[1], "g", 1);
    ++released;
  };
  std::string out;
  std::size_t from = 0;  // where the output after the last text found begins
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20000) == 0) {  // nothing for a long while: the text is not coming
      letGo();
      continue;
    }
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      // Each text is looked for in what came after the previous one.
      if (released < releases.size() && out.find(releases[released], from) != std::string::npos) {
        from = out.find(releases[released], from) + releases[released].size();
        if (seen != nullptr) ++*seen;
        if (answer) answer(master, released);
        letGo();
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  ::close(release[1]);
  std::signal(SIGPIPE, oldPipe);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  return out;
}

// Follows the cursor through the output as a 25-row terminal would: cursor moves, line ends and
// the scrolls they cause; text itself only moves the column.
struct Followed {
  int row = 1;
  int scrolls = 0;
};

Followed Follow(const std::string& out) {
  Followed f;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
      if (j < out.size() && out[j] == 'H') f.row = std::atoi(out.substr(i + 2, j - i - 2).c_str());
      i = j;
    } else if (c == '\n') {
      if (++f.row > kRows) {
        f.row = kRows;
        ++f.scrolls;
      }
    }
  }
  return f;
}

TEST(Terminal, TheShellGoesOnBelowTheLastTextWithoutScrollingItAway) {
  struct Case {
    const char* what;
    void (*script)(Console&);
    int row;
    int scrolls;
  };
  const Case cases[] = {
      {"an abort message at the top of a cleared screen",
       [](Console& con) {
         con.clear();
         con.printLine("File C:KAVUSER.DAT not found");
         con.printLine("Program aborted.");
       },
       3, 0},
      {"a cleared screen", [](Console& con) { con.clear(); }, 1, 0},
      {"a prompt on row 23 with a status message on row 25",
       [](Console& con) {
         con.clear();
         con.locate(25, 30);
         con.print("Illegal Selection");
         con.locate(23, 1);
         con.print("ENTER THE #: ");
       },
       kRows, 1},
  };
  for (const Case& c : cases) {
    // A terminal without an alternate screen: the program's screen stays where it is.
    const std::string out = OnTerminal(c.script, {{"TERM", "vt100"}}, {"kept"});
    ASSERT_NE(out, "no pty");
    const Followed f = Follow(out);
    EXPECT_EQ(f.row, c.row) << c.what;
    EXPECT_EQ(f.scrolls, c.scrolls) << c.what;
    EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos) << c.what;
    EXPECT_EQ(out.find("kept"), std::string::npos) << "already on the screen: " << c.what;
  }
}

TEST(Terminal, WhatIsPrintedIsShownWhileTheProgramWorksWithoutReading) {
  // The program prints a banner and then works on without a read: the back end shows it anyway.
  auto script = [](Console& con) {
    con.clear();
    con.print("Copying");
    WaitForRelease();  // the first change after a quiet spell is painted at once
    con.printLine("");  // the banner follows at once, before the interval is up
    con.printLine("===  Bids being copied -- Please wait a few minutes  ===");
    WaitForRelease();  // working: nothing more is printed or read until the banner is seen
  };
  std::size_t seen = 0;
  // Only changed cells are written, so the words come one by one; the last one will do.
  const std::string out = OnTerminal(script, {{"TERM", "xterm"}}, {}, {"Copying", "minutes"}, &seen);
  ASSERT_NE(out, "no pty");
  EXPECT_EQ(seen, 2u) << out;
}

void AbortScreen(Console& con) {
  con.clear();
  con.printLine("File C:KAVUSER.DAT not found");
  con.printLine("Program aborted.");
}

TEST(Terminal, TheAlternateScreenGoesAwayAndTheKeptLinesFollowOnTheTerminalsOwn) {
  const std::string out = OnTerminal(AbortScreen, {{"TERM", "xterm"}}, {"File C:KAVUSER.DAT not found", "Program aborted."});
  ASSERT_NE(out, "no pty");
  const auto enter = out.find("\x1b[?1049h");
  ASSERT_NE(enter, std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[2J"), out.find("\x1b[2J", enter)) << "nothing of the user's screen is erased";
  const auto leave = out.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos) << out;
  // The pseudo-terminal turns each line end into carriage return and line feed.
  EXPECT_EQ(out.substr(leave), "\x1b[?1049lFile C:KAVUSER.DAT not found\r\nProgram aborted.\r\n");
}

// A compiled terminal description of the oldest form with no abilities at all, in a folder of
// its own for TERMINFO.
std::string NoAbilitiesTerminfo(const std::string& name) {
  const std::string dir = (std::filesystem::temp_directory_path() / ("kav-terminfo-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir + "/" + name.substr(0, 1));
  std::string bytes = {0x1A, 0x01};  // magic 0432
  const std::string names = name + "|no cursor addressing";
  for (int v : {static_cast<int>(names.size()) + 1, 0, 0, 0, 0}) bytes += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  bytes += names;
  bytes += '\0';
  std::ofstream(dir + "/" + name.substr(0, 1) + "/" + name, std::ios::binary) << bytes;
  return dir;
}

TEST(Terminal, WithoutCursorAddressingTheTerminalGetsATranscript) {
  const std::string terminfo = NoAbilitiesTerminfo("kavglass");
  for (const Variables& vars : {Variables{{"TERM", "dumb"}}, Variables{{"TERM", "kavglass"}, {"TERMINFO", terminfo}}}) {
    const std::string out = OnTerminal(AbortScreen, vars);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << vars[0].second << ": " << out;
    EXPECT_NE(out.find("File C:KAVUSER.DAT not found\r\nProgram aborted.\r\n"), std::string::npos) << out;
  }
  std::filesystem::remove_all(terminfo);
}

// The colour code in force (the parameters of the last "ESC [ ... m") where the character was
// last written as text; "?" when it was not.
std::string AttributeOf(const std::string& out, char ch) {
  std::string pen, found = "?";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
      if (j < out.size() && out[j] == 'm') pen = out.substr(i + 2, j - i - 2);
      i = j;
    } else if (out[i] == ch) {
      found = pen;
    }
  }
  return found;
}

TEST(Terminal, NoColourShowsNormalBrightAndReverseVideoOnly) {
  auto script = [](Console& con) {
    con.clear();
    con.setColour(14, 1);  // yellow on blue: bright
    con.print("A");
    con.setColour(0, 7);  // reverse
    con.print("B");
    con.setColour(3, 4);  // cyan on red: normal
    con.print("C");
    con.setColour(23, 0);  // blinking white: bright
    con.print("D");
  };
  // NO_COLOR, or a terminal description without colours (vt100 has no colors; xterm-mono
  // cancels them).
  for (const Variables& vars : {Variables{{"TERM", "xterm"}, {"NO_COLOR", "1"}}, Variables{{"TERM", "vt100"}},
                                Variables{{"TERM", "xterm-mono"}}}) {
    SCOPED_TRACE(vars[0].second + (vars.size() > 1 ? " NO_COLOR" : ""));
    const std::string mono = OnTerminal(script, vars);
    for (const auto& [ch, attr] : {std::pair{'A', "0;1"}, {'B', "0;7"}, {'C', "0"}, {'D', "0;1"}}) {
      EXPECT_EQ(AttributeOf(mono, ch), attr) << ch << " in " << mono;
    }
    for (const char* colour : {"3", "4", "9", ";5"}) {
      EXPECT_EQ(mono.find(std::string("\x1b[0;") + colour), std::string::npos) << colour << " in " << mono;
    }
  }
  // An empty NO_COLOR counts as not set.
  for (const Variables& vars : {Variables{{"TERM", "xterm"}, {"NO_COLOR", ""}}, Variables{{"TERM", "xterm-256color"}},
                                Variables{{"TERM", "linux"}}}) {
    SCOPED_TRACE(vars[0].second);
    const std::string coloured = OnTerminal(script, vars);
    EXPECT_EQ(AttributeOf(coloured, 'A'), "0;93;44") << coloured;
    EXPECT_EQ(AttributeOf(coloured, 'B'), "0;30;47") << coloured;
  }
}

// A terminal smaller than the screen is asked for 80 x 25 (a larger side kept) at the start. One
// that grants it gets its old size asked back at the end; one that ignores it (tmux, most) keeps
// its size and is asked nothing more.
TEST(Terminal, ASmallTerminalIsAskedForRoomAndGetsItsSizeBack) {
  auto script = [](Console& con) {
    con.clear();
    con.print("hello");
    con.flush();
    WaitForRelease();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the resize is taken in
    con.print(" again");
    con.flush();
  };
  struct Case {
    std::pair<int, int> size;
    const char* request;
    bool grant;
    const char* giveBack;  // "" for none
  };
  for (const Case& c : {Case{{24, 80}, "\x1b[8;25;80t", true, "\x1b[8;24;80t"}, Case{{24, 80}, "\x1b[8;25;80t", false, ""},
                       Case{{20, 100}, "\x1b[8;25;100t", true, "\x1b[8;20;100t"}}) {
    SCOPED_TRACE(std::string(c.request + 1) + (c.grant ? " granted" : " ignored"));
    const std::pair<int, int> asked = {std::max(c.size.first, kRows), std::max(c.size.second, kCols)};
    auto grant = [&](int master, std::size_t) {
      if (!c.grant) return;
      winsize ws{};
      ws.ws_row = static_cast<unsigned short>(asked.first);
      ws.ws_col = static_cast<unsigned short>(asked.second);
      ::ioctl(master, TIOCSWINSZ, &ws);
    };
    std::size_t seen = 0;
    const std::string out = OnTerminal(script, {{"TERM", "xterm"}}, {}, {c.request}, &seen, c.size, grant);
    ASSERT_EQ(seen, 1u) << out;
    EXPECT_EQ(out.find(c.request), out.rfind(c.request)) << "asked once";
    const std::string last = out.substr(out.rfind("\x1b[?1049l"));
    if (*c.giveBack != '\0') {
      EXPECT_NE(last.find(c.giveBack), std::string::npos) << "the old size asked back after the end: " << out;
      EXPECT_NE(out.find("again"), std::string::npos) << "the screen once there is room: " << out;
    } else {
      EXPECT_EQ(out.find("\x1b[8;", out.find(c.request) + 1), std::string::npos) << out;
    }
  }
}

}  // namespace
}  // namespace kav::platform
