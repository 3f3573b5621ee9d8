// floor_copy FILE... FOLDER: the least a copy with the update's guarantee costs. Each file is
// copied as a file without a name in the folder (O_TMPFILE), by the kernel (copy_file_range),
// and given its name when whole (linkat), so that it is whole or absent after any end; at the
// end the folder's file system is synced (syncfs), as the update makes its copies durable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int dir = open(argv[argc - 1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 1;
  for (int i = 1; i < argc - 1; ++i) {
    const int in = open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) return 1;
    const int out = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (out < 0) return 1;
    for (off_t left = st.st_size; left > 0;) {
      const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
      if (n <= 0) return 1;
      left -= n;
    }
    const char* slash = std::strrchr(argv[i], '/');
    if (linkat(out, "", dir, slash != nullptr ? slash + 1 : argv[i], AT_EMPTY_PATH) != 0) return 1;
    close(out);
    close(in);
  }
  return syncfs(dir) == 0 ? 0 : 1;
}
