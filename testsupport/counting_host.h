/*
 * Opening a file wraps the one the memory host gives, and the wrapper adds to totals shared by all
 * files before passing a read or write on.
 */
#pragma once
// A memory host that counts the reads and writes of the files opened on it.
#include <memory>

#include "platform/hostfs.h"

namespace kav::testing {

class CountingHost : public platform::MemoryHostFs {
 public:
  int reads = 0;
  int writes = 0;
  platform::FsError open(const platform::HostPath& path, platform::HostOpen mode,
                         std::unique_ptr<platform::HostFile>& out) override {
    const platform::FsError e = MemoryHostFs::open(path, mode, out);
    // Tests the pointer, not the error code, so null stays null and is never wrapped.
    if (out) out = std::make_unique<Counted>(std::move(out), *this);
    return e;
  }

 private:
  struct Counted : platform::HostFile {
    Counted(std::unique_ptr<platform::HostFile> f, CountingHost& h) : file(std::move(f)), host(h) {}
    platform::FsError read(std::uint64_t o, void* b, std::size_t n, std::size_t& got) override {
      // Counts calls, not bytes, before the outcome is known: a 4096-byte read adds 1, and so does
      // a failed one.
      ++host.reads;
      return file->read(o, b, n, got);
    }
    platform::FsError write(std::uint64_t o, const void* b, std::size_t n) override {
      ++host.writes;
      return file->write(o, b, n);
    }
    platform::FsError size(std::uint64_t& out) override { return file->size(out); }
    platform::FsError truncate(std::uint64_t l) override { return file->truncate(l); }
    platform::FsError sync() override { return file->sync(); }
    std::unique_ptr<platform::HostFile> file;
    // Refers to the host's own counters, so the host must outlive the files opened on it.
    CountingHost& host;
  };
};


}  // namespace kav::testing
