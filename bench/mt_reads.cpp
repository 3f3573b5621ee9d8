// mt_reads: the reads the memory answer of preflite needs and nothing else, for the bench to set
// preflite mt against: the meminfo, the address-space and data limits, the cgroup file, each
// memory limit file from the process's cgroup up to the root (version 1), the version 2 limit,
// and one line of output.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static long ReadFile(const char* path, char* buf, long size) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  long total = 0;
  for (;;) {
    const ssize_t n = read(fd, buf + total, (size_t)(size - 1 - total));
    if (n <= 0) break;
    total += n;
  }
  close(fd);
  buf[total] = '\0';
  return total;
}

int main(void) {
  static char buf[8192], path[4096];
  long avail = 0;
  if (ReadFile("/proc/meminfo", buf, sizeof buf) > 0) {
    const char* at = strstr(buf, "MemAvailable:");
    if (at != NULL) sscanf(at + 13, "%ld", &avail);
  }
  struct rlimit as, data;
  getrlimit(RLIMIT_AS, &as);
  getrlimit(RLIMIT_DATA, &data);
  unsigned long long limit = ~0ULL;
  if (ReadFile("/proc/self/cgroup", buf, sizeof buf) > 0) {
    char* line = strstr(buf, ":memory:");
    if (line != NULL) {
      char* group = line + 8;
      char* end = strchr(group, '\n');
      if (end != NULL) *end = '\0';
      // From the process's own group up to the root.
      for (;;) {
        snprintf(path, sizeof path, "/sys/fs/cgroup/memory%s/memory.limit_in_bytes", group);
        char value[64];
        unsigned long long v;
        if (ReadFile(path, value, sizeof value) > 0 && sscanf(value, "%llu", &v) == 1 && v < limit) limit = v;
        char* slash = strrchr(group, '/');
        if (slash == NULL || (slash == group && group[1] == '\0')) break;
        if (slash == group) slash[1] = '\0'; else *slash = '\0';
      }
    }
  }
  {
    char value[64];
    unsigned long long v;
    if (ReadFile("/sys/fs/cgroup/memory.max", value, sizeof value) > 0 && sscanf(value, "%llu", &v) == 1 &&
        v < limit)
      limit = v;
  }
  printf("\nAvailable memory is %ld KiB (%llu)\n", avail, limit);
  return 0;
}
