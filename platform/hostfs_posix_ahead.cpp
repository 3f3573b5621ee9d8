// Copies made ahead of the program by a few worker threads: each opens its source beneath the
// root's descriptor (the resolve-beneath call), makes the copy as a file without a name in the
// folder's descriptor, copies it in whole records and keeps it for the program to take. The
// workers make only system calls on descriptors of their own and on those opened before they
// started; everything they share with the program's thread is behind one mutex.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hostfs.h"
#include "platform/hostfs_posix_parts.h"

namespace kav::platform::posixhost {
namespace {

constexpr std::size_t kWorkers = 4;
// At most this many copies ahead of the one the program takes next, and about this many bytes
// made and not taken (a copy under way may pass it): each copy made holds a descriptor and its
// room on the disk until it is taken.
constexpr std::size_t kWindow = 32;
constexpr std::uint64_t kWindowBytes = 128u << 20;

class CopiesAhead final : public HostCopiesAhead {
 public:
  CopiesAhead(std::vector<Fd> roots, std::vector<AheadFolder> folders, std::vector<AheadJob> jobs,
              std::uint64_t record)
      : roots_(std::move(roots)), folders_(std::move(folders)), jobs_(std::move(jobs)), record_(record),
        slots_(jobs_.size()) {
    // The workers start with every signal blocked, so that the ending signals' handlers run
    // on the program's threads as they would without them.
    // Room for every worker first: a failure to grow the list once one runs would leave a
    // joinable thread behind.
    const std::size_t n = std::min(kWorkers, jobs_.size());
    workers_.reserve(n);
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      for (std::size_t i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer workers, or none: the copies not made are made in their turn.
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  ~CopiesAhead() override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  CopiesAhead(const CopiesAhead&) = delete;
  CopiesAhead& operator=(const CopiesAhead&) = delete;

  FsError length(std::size_t i, std::uint64_t& out) override {
    std::vector<std::unique_ptr<PosixFile>> dropped;  // closed once the mutex is let go
    std::unique_lock<std::mutex> hold(mutex_);
    Slot* slot = await(i, hold, dropped);
    if (slot == nullptr) return FsError::IoError;
    out = slot->length;
    return stale(i) ? FsError::IoError : slot->error;
  }

  FsError take(std::size_t i, std::unique_ptr<HostFile>& out, std::uint64_t& length) override {
    out.reset();
    std::vector<std::unique_ptr<PosixFile>> dropped;  // closed once the mutex is let go
    std::unique_lock<std::mutex> hold(mutex_);
    Slot* slot = await(i, hold, dropped);
    if (slot == nullptr) return FsError::IoError;
    length = slot->length;
    FsError e = slot->error;
    if (e == FsError::None && stale(i)) {
      e = FsError::IoError;
      if (slot->file != nullptr) dropped.push_back(std::move(slot->file));
    }
    out = std::move(slot->file);
    bytes_ -= slot->length;
    slot->state = State::Taken;
    taken_ = i + 1;
    const bool wake = resumable();
    hold.unlock();
    if (wake) wake_.notify_all();
    return e;
  }

 private:
  enum class State : std::uint8_t { Waiting, Copying, Made, Taken };
  struct Slot {
    State state = State::Waiting;
    FsError error = FsError::None;
    std::uint64_t length = 0;  // counted in bytes_ from when it is made until it is taken
    std::unique_ptr<PosixFile> file;
  };

  // Was copy i read from a file system that changed since its place was given? Then what the
  // workers read may be a mix of before and after.
  bool stale(std::size_t i) const {
    const AheadJob& job = jobs_[i];
    return job.changes != nullptr && *job.changes != job.changesAt;
  }

  // A slot's copy goes (into dropped, for the caller to close once the mutex is let go).
  void drop(Slot& slot, std::vector<std::unique_ptr<PosixFile>>& dropped) {
    if (slot.state != State::Made) return;
    bytes_ -= slot.length;
    slot.state = State::Taken;
    if (slot.file != nullptr) dropped.push_back(std::move(slot.file));
  }

  // Waits for copy i, the copies before it that were not taken dropped; nullptr when it is not
  // to be made (none such, taken or dropped, or no worker to make it).
  Slot* await(std::size_t i, std::unique_lock<std::mutex>& hold, std::vector<std::unique_ptr<PosixFile>>& dropped) {
    if (i >= slots_.size() || i < taken_ || workers_.empty() || slots_[i].state == State::Taken) return nullptr;
    for (std::size_t k = taken_; k < i; ++k) drop(slots_[k], dropped);
    taken_ = i;
    if (slots_[i].state != State::Made) {
      if (resumable()) wake_.notify_all();
      awaited_ = i;
      made_.wait(hold, [&] { return slots_[i].state == State::Made; });
      awaited_ = kNone;
    }
    return &slots_[i];
  }

  // May a worker go on to copy next_?
  bool due() const {
    return next_ < slots_.size() && next_ < taken_ + kWindow && (bytes_ < kWindowBytes || next_ == taken_);
  }
  // May workers that stopped for the window go on: half of it free again (or the end)? So that
  // they are woken once for several copies, not for each one taken.
  bool resumable() const {
    const std::size_t next = std::max(next_, taken_);
    return idle_ > 0 && (next >= slots_.size() || (next < taken_ + kWindow / 2 && (bytes_ < kWindowBytes / 2 || next == taken_)));
  }

  void work() {
    std::vector<char> buffer;  // for copies the kernel cannot make between the files itself
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        if (next_ < taken_) next_ = taken_;
        if (!stop_ && next_ < slots_.size() && !due()) {
          ++idle_;
          wake_.wait(hold, [&] {
            if (next_ < taken_) next_ = taken_;
            return stop_ || next_ >= slots_.size() || due();
          });
          --idle_;
        }
        if (stop_ || next_ >= slots_.size()) return;
        i = next_++;
        slots_[i].state = State::Copying;
      }
      Slot made;
      copy(i, made, buffer);
      std::unique_ptr<PosixFile> unused;
      bool awaited = false;
      {
        const std::lock_guard<std::mutex> hold(mutex_);
        Slot& slot = slots_[i];
        if (i < taken_) {
          unused = std::move(made.file);  // dropped meanwhile: it vanishes
          slot.state = State::Taken;
        } else {
          bytes_ += made.length;
          slot.error = made.error;
          slot.length = made.length;
          slot.file = std::move(made.file);
          slot.state = State::Made;
          awaited = awaited_ == i;
        }
      }
      if (awaited) made_.notify_one();
    }
  }

  // Makes copy i into out.
  void copy(std::size_t i, Slot& out, std::vector<char>& buffer) {
    const AheadJob& job = jobs_[i];
    if (job.placed != nullptr && job.folder >= 0) {
      out.length = job.length;
      if (out.length == 0) return;
      PlacedFile from(job.placed->get(), job.runs);
      make(job, from, out, buffer);
      return;
    }
    if (job.root < 0 || job.folder < 0) {
      out.error = FsError::IoError;
      return;
    }
#ifdef KAV_HAVE_OPENAT2
    // Without waiting: a FIFO or a device there is refused below, as the host's open does.
    Fd source(OpenBeneath(roots_[static_cast<std::size_t>(job.root)].get(), job.below.c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
#else
    Fd source;
    errno = ENOSYS;
#endif
    if (!source.ok()) {
      out.error = LastError();
      return;
    }
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) {
      out.error = LastError();
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      out.error = FsError::AccessDenied;
      return;
    }
    out.length = static_cast<std::uint64_t>(st.st_size);
    if (out.length == 0) return;
    PosixFile from(source.release(), static_cast<std::int64_t>(out.length));
    make(job, from, out, buffer);
  }

  // Makes the copy of from (out.length bytes) as a file without a name in the job's folder.
  void make(const AheadJob& job, HostFile& from, Slot& out, std::vector<char>& buffer) {
    const AheadFolder& folder = folders_[static_cast<std::size_t>(job.folder)];
    const int fd = OpenAt(folder.fd->get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
      out.error = LastError();
      return;
    }
    auto file = std::make_unique<PosixFile>(fd);
    file->shareFolder(folder.fd, folder.path, folder.dev, folder.ino);
    bool readFailed = false;
    out.error = CopyRecords(from, *file, out.length, record_, buffer, readFailed);
    // The copy's writing back starts now, while the program is still naming the copies before
    // it, so that the sync before the update says it is complete has less left to wait for. It
    // only starts the writes (a failure here changes nothing); the sync makes them last.
    if (out.error == FsError::None) ::sync_file_range(file->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (out.error == FsError::None) out.file = std::move(file);
  }

  const std::vector<Fd> roots_;
  const std::vector<AheadFolder> folders_;
  const std::vector<AheadJob> jobs_;
  const std::uint64_t record_;

  std::mutex mutex_;
  std::condition_variable wake_;  // workers: a copy may be due, or the end
  std::condition_variable made_;  // the program: a copy is made
  std::vector<Slot> slots_;
  std::size_t next_ = 0;   // the next copy a worker starts
  std::size_t taken_ = 0;  // the first copy not taken (or dropped) yet
  std::uint64_t bytes_ = 0;  // of the copies made and not taken
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t awaited_ = kNone;  // the copy the program waits for
  std::size_t idle_ = 0;         // workers waiting for the window
  bool stop_ = false;
  std::vector<std::thread> workers_;  // last: started once everything they use is there
};

}  // namespace

std::unique_ptr<HostCopiesAhead> MakeCopiesAhead(std::vector<Fd> roots, std::vector<AheadFolder> folders,
                                                 std::vector<AheadJob> jobs, std::uint64_t record) {
  return std::make_unique<CopiesAhead>(std::move(roots), std::move(folders), std::move(jobs), record);
}

}  // namespace kav::platform::posixhost
