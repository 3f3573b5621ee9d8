// The terminal back end on a pseudo-terminal of 80 x 25: where the shell goes on after the
// program has put the terminal back.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace kav::platform {
namespace {

// Runs the script in a child whose standard input and output are the terminal, and returns
// everything the child wrote to it.
std::string OnTerminal(void (*script)(Console&)) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pty";
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  ::ioctl(master, TIOCSWINSZ, &ws);
  const std::string slaveName = ::ptsname(master);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int slave = ::open(slaveName.c_str(), O_RDWR);
    if (slave < 0) ::_exit(2);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::setenv("TERM", "xterm", 1);
    {
      auto backend = MakeStdioBackend();
      Console con(*backend);
      script(con);
      con.restore();
    }
    ::_exit(0);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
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
    const std::string out = OnTerminal(c.script);
    ASSERT_NE(out, "no pty");
    const Followed f = Follow(out);
    EXPECT_EQ(f.row, c.row) << c.what;
    EXPECT_EQ(f.scrolls, c.scrolls) << c.what;
  }
}

}  // namespace
}  // namespace kav::platform
