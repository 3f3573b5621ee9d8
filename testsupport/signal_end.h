#pragma once
// Child processes that a test ends by a signal: the end as the parent sees it.
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace kav::testing {

// Waits for the child and expects it to have been ended by the signal sig; a child that exited
// by itself fails the caller (call it under ASSERT_NO_FATAL_FAILURE).
inline void ExpectEndedBySignal(pid_t child, int sig) {
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), sig);
}

}  // namespace kav::testing
