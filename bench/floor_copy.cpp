// floor_copy [-jN] [-w] FILE... FOLDER: the least a copy with the update's guarantee costs. Each file is
// copied as a file without a name in the folder (O_TMPFILE), by the kernel (copy_file_range),
// and given its name when whole (linkat), so that it is whole or absent after any end; at the
// end the folder's file system is synced (syncfs), as the update makes its copies durable.
// With -jN, N threads copy the files, each taking the next one not taken, and name them
// themselves (in no particular order); with -w each copy's writing back is started as soon as
// it is whole (sync_file_range), as the update's copies made ahead do. -jN -w: the least copies
// made ahead in parallel can cost.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool CopyOne(int dir, const char* path, bool writeBack) {
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0) return false;
  const int out = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (out < 0) return false;
  for (off_t left = st.st_size; left > 0;) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (n <= 0) return false;
    left -= n;
  }
  if (writeBack) sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
  const char* slash = std::strrchr(path, '/');
  if (linkat(out, "", dir, slash != nullptr ? slash + 1 : path, AT_EMPTY_PATH) != 0) return false;
  close(out);
  close(in);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1, threads = 1;
  bool writeBack = false;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strncmp(argv[first], "-j", 2) == 0) threads = std::max(1, std::atoi(argv[first] + 2));
    if (std::strcmp(argv[first], "-w") == 0) writeBack = true;
  }
  if (argc < first + 2) return 2;
  const int dir = open(argv[argc - 1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 1;
  std::atomic<int> next{first};
  std::atomic<bool> ok{true};
  auto work = [&] {
    for (int i = next++; i < argc - 1; i = next++) {
      if (!CopyOne(dir, argv[i], writeBack)) ok = false;
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& t : workers) t.join();
  return ok && syncfs(dir) == 0 ? 0 : 1;
}
