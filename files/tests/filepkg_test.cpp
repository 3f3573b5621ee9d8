// The file layer: open modes, record access, copies, deletes, and host failures.
#include "files/filepkg.h"
#include "files/filepkg_registers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/fields.h"
#include "files/tests/files_env.h"
#include "platform/fs_error.h"
#include "testsupport/counting_host.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::CountingHost;
using testing::ExitCodeOf;
using testing::FilesEnv;

class FileLayer : public ::testing::Test {
 protected:
  FileLayer() { InitFileLayer(ctx); }

  void Put(const std::string& name, const std::string& bytes) { env.host.writeFile("/c/" + name, bytes); }
  std::string Get(const std::string& name) {
    std::string bytes;
    env.host.readFile("/c/" + name, bytes);
    return bytes;
  }
  bool Exists(const std::string& name) { return env.host.exists("/c/" + name); }

  void Open(int f, const std::string& name, int length, int mode) {
    ctx.io.fileNumber = f;
    ctx.io.fileName = name;
    ctx.io.recordLength = length;
    ctx.io.openMode = mode;
    OpenFile(ctx);
  }
  void Write(int f, int r, const std::string& bytes) {
    ctx.io.fileNumber = f;
    ctx.io.recordNumber = r;
    ctx.record = bytes;
    WriteRecord(ctx);
  }
  std::string Read(int f, int r) {
    ctx.io.fileNumber = f;
    ctx.io.recordNumber = r;
    ReadRecord(ctx);
    return ctx.record;
  }
  void Close(int f) {
    ctx.io.fileNumber = f;
    CloseFile(ctx);
  }
  // Runs f, which must end the program; gives the message it ended with.
  template <class F>
  std::string Ends(F&& f) {
    EXPECT_EQ(ExitCodeOf(std::forward<F>(f)), 0) << "the program did not end";
    return ctx.errorMessage;
  }

  FilesEnv env;
  Context& ctx = env.ctx;
};

TEST_F(FileLayer, OpenModesOnMissingEmptyAndExistingFiles) {
  enum Before { Missing, Empty, Content };
  struct Case {
    int mode;
    Before before;
    int code;            // error code with the error-return switch on
    bool open;           // channel open afterwards
    bool found;          // file-found flag
    const char* after;   // file afterwards; nullptr = no file
  };
  const Case cases[] = {
      {kMustExist, Missing, 19, false, false, nullptr},
      {kMustExist, Empty, 19, false, false, ""},  // an empty file counts as missing and stays
      {kMustExist, Content, 0, true, true, "DATA"},
      {kOpenOrCreate, Missing, 0, true, false, ""},
      {kOpenOrCreate, Content, 0, true, true, "DATA"},
      {kReplace, Missing, 0, true, false, ""},
      {kReplace, Content, 0, true, true, ""},
      {kMustBeNew, Missing, 0, true, false, ""},
      {kMustBeNew, Empty, 0, true, false, ""},
      {kMustBeNew, Content, 20, false, true, "DATA"},
      {kMustExist + 4, Content, 0, true, true, "DATA"},  // only the two lowest bits count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " before " << c.before);
    env.host.remove("/c/F.DAT");
    if (c.before == Empty) Put("F.DAT", "");
    if (c.before == Content) Put("F.DAT", "DATA");
    ctx.io.errorReturn = true;
    Open(3, "C:F.DAT", 4, c.mode);
    EXPECT_EQ(ctx.errorCode, static_cast<float>(c.code));
    EXPECT_EQ(FilesOf(ctx).isOpen(3), c.open);
    EXPECT_EQ(ctx.io.fileFound, c.found);
    Close(3);
    ASSERT_EQ(Exists("F.DAT"), c.after != nullptr);
    if (c.after != nullptr) {
      EXPECT_EQ(Get("F.DAT"), c.after);
    }
  }
}

TEST_F(FileLayer, ReportsEndTheProgramUnlessTheSwitchIsOn) {
  Put("OLD.DAT", "x");
  EXPECT_EQ(Ends([&] { Open(1, "C:NONE.DAT", 128, kMustExist); }), "File C:NONE.DAT not found");
  EXPECT_EQ(ctx.errorCode, 19);
  EXPECT_EQ(Ends([&] { Open(1, "C:OLD.DAT", 128, kMustBeNew); }), "File C:OLD.DAT already exists");
  EXPECT_EQ(ctx.errorCode, 20);
  EXPECT_FALSE(FilesOf(ctx).isOpen(1));

  ctx.io.errorReturn = true;
  Open(1, "C:NONE.DAT", 128, kMustExist);
  EXPECT_EQ(ctx.errorMessage, "File C:NONE.DAT not found");
  Open(1, "C:OLD.DAT", 128, kMustExist);  // a success clears the last failure
  EXPECT_EQ(ctx.errorCode, 0);
  EXPECT_EQ(ctx.errorMessage, "");
}

TEST_F(FileLayer, RecordsAreBlankFilledCutAndReadWhole) {
  Open(2, "C:R.DAT", 24, kReplace);
  Write(2, 1, std::string(21, 'a'));
  Write(2, 2, std::string(30, 'b'));
  Write(2, 4, "d");  // record 3 is never written
  EXPECT_EQ(Read(2, 1), std::string(21, 'a') + "   ");
  EXPECT_EQ(Read(2, 2), std::string(24, 'b'));
  EXPECT_EQ(Read(2, 5), std::string(24, '\0'));  // past the end of the file
  EXPECT_EQ(ChannelLength(ctx, 2), 96u);
  Close(2);
  EXPECT_EQ(Get("R.DAT"), std::string(21, 'a') + "   " + std::string(24, 'b') + std::string(24, '\0') + "d" +
                              std::string(23, ' '));
}

// Records of a length that does not divide the buffer, written, rewritten and read back far
// beyond one buffer's worth, through two channels on the same file.
TEST_F(FileLayer, LargeFilesStayConsistentAcrossBuffersAndChannels) {
  const int records = 3000;
  auto rec = [](int r, char tag) { return std::string(1, tag) + std::to_string(r) + std::string(60, '.'); };
  Open(5, "C:BIG.DAT", 100, kReplace);
  for (int r = 1; r <= records; ++r) Write(5, r, rec(r, 'w'));
  for (int r = records; r >= 1; r -= 7) Write(5, r, rec(r, 'x'));  // backwards, across buffers
  Open(6, "C:BIG.DAT", 100, kMustExist);                           // a second channel on it
  EXPECT_EQ(Read(6, records).substr(0, 5), "x3000");
  Write(6, 1500, rec(1500, 'y'));
  EXPECT_EQ(Read(5, 1500).substr(0, 5), "y1500");
  Close(5);
  Close(6);
  const std::string bytes = Get("BIG.DAT");
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(records) * 100);
  for (int r = 1; r <= records; ++r) {
    const char tag = r == 1500 ? 'y' : (records - r) % 7 == 0 ? 'x' : 'w';
    std::string expected = rec(r, tag);
    expected.resize(100, ' ');
    ASSERT_EQ(bytes.substr(static_cast<std::size_t>(r - 1) * 100, 100), expected) << "record " << r;
  }
}

TEST_F(FileLayer, WrittenRecordsReachTheFileAtOnce) {
  Open(4, "C:NEW.DAT", 128, kReplace);
  Write(4, 1, "HELLO");
  EXPECT_EQ(Get("NEW.DAT"), "HELLO" + std::string(123, ' '));
  Read(4, 1);  // the record is in the read block now; a write must update it
  Write(4, 1, "AGAIN");
  Write(4, 3, "THREE");  // past the end, with a gap
  EXPECT_EQ(Read(4, 1).substr(0, 5), "AGAIN");
  EXPECT_EQ(Read(4, 2), std::string(128, '\0'));
  EXPECT_EQ(Read(4, 3).substr(0, 5), "THREE");
  EXPECT_EQ(ChannelLength(ctx, 4), 384u);
}

TEST_F(FileLayer, CopyRoundsUpToWholeRecords) {
  std::string big;
  for (int i = 0; big.size() < 600000; ++i) big += std::to_string(i) + ",";
  big.resize(600005);
  const struct {
    std::string bytes;
    std::size_t copied;
  } cases[] = {{std::string(1000, 'z'), 1024}, {std::string(256, 'q'), 256}, {big, 600064}};
  for (const auto& c : cases) {
    Put("SRC.DAT", c.bytes);
    Put("DST.DAT", std::string(700000, '!'));  // earlier content goes
    CopyFile(ctx, 1, 2, "C:SRC.DAT", "C:DST.DAT");
    const std::string copy = Get("DST.DAT");
    ASSERT_EQ(copy.size(), c.copied);
    EXPECT_EQ(copy.substr(0, c.bytes.size()), c.bytes);
    EXPECT_EQ(copy.substr(c.bytes.size()), std::string(c.copied - c.bytes.size(), '\0'));
    EXPECT_FALSE(FilesOf(ctx).isOpen(1) || FilesOf(ctx).isOpen(2));
  }
}

TEST_F(FileLayer, CopyOfAMissingOrEmptySourceAndOntoItself) {
  Put("EMPTY.DAT", "");
  Put("DST.DAT", "keep");
  ctx.io.errorReturn = true;
  for (const char* source : {"C:NONE.DAT", "C:EMPTY.DAT"}) {
    CopyFile(ctx, 1, 2, source, "C:DST.DAT");
    EXPECT_EQ(ctx.errorCode, 19);
    EXPECT_EQ(ctx.errorMessage, std::string("File ") + source + " not found");
    EXPECT_EQ(Get("DST.DAT"), "keep");
  }
  ctx.io.errorReturn = false;
  EXPECT_EQ(Ends([&] { CopyFile(ctx, 1, 2, "C:NONE.DAT", "C:DST.DAT"); }), "File C:NONE.DAT not found");

  // The same file by another spelling: copying it must not empty it.
  Put("SELF.DAT", "precious");
  CopyFile(ctx, 1, 2, "C:SELF.DAT", "c:\\self.dat");
  EXPECT_EQ(ctx.errorCode, 0);
  EXPECT_EQ(Get("SELF.DAT"), "precious");
}

// Where the host cannot make copies ahead (here: the memory host), telling the layer of them
// changes nothing: each copy gives the status and makes the host calls it would without.
TEST(FileLayerAhead, CopiesAheadChangeNothingWhereTheHostCannotMakeThem) {
  struct Case {
    const char* name;
    std::vector<int> plan;  // the copies told of, by source number
  };
  const Case cases[] = {{"the copies made", {1, 2, 3, 4}},
                        {"one passed over", {1, 9, 2, 3, 4}},
                        {"some not told of", {2, 4}}};
  auto run = [](const std::vector<int>* plan) {
    FilesEnv env;
    InitFileLayer(env.ctx);
    for (int i = 1; i <= 3; ++i) env.host.writeFile("/c/S" + std::to_string(i) + ".DAT", std::string(300 * i, 'x'));
    env.host.writeFile("/c/S4.DAT", "");
    kav::FileLayer& files = FilesOf(env.ctx);
    auto names = [](int i) {
      return std::pair<std::string, std::string>("C:S" + std::to_string(i) + ".DAT", "C:T" + std::to_string(i) + ".DAT");
    };
    if (plan != nullptr) {
      std::vector<std::pair<std::string, std::string>> copies;
      for (int i : *plan) copies.push_back(names(i));
      files.copyAhead(copies);
    }
    std::vector<std::string> out;
    for (int i = 1; i <= 4; ++i) {
      const auto [source, target] = names(i);
      if (files.aheadLength(source, target)) out.push_back("made ahead");
      const Status s = files.copy(1, 2, source, target);
      out.push_back(s.ok() ? "ok" : s.text);
    }
    out.insert(out.end(), env.host.writes().begin(), env.host.writes().end());
    return out;
  };
  const std::vector<std::string> alone = run(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(&c.plan), alone);
  }
}

// A copy is whole under the target name or not there at all: a disk that fills up midway
// leaves the earlier target as it was and no work file, and the message names the target.
TEST_F(FileLayer, ACopyIsWholeOrAbsent) {
  const std::string source(2400 * 128, 's');
  Put("SRC.DAT", source);
  Put("OLD.DAT", "earlier");
  std::vector<std::string> before;
  env.host.listDir("/c", before);
  env.host.setCapacity(source.size() + 100000);  // room for part of the copy only
  for (const char* target : {"C:OLD.DAT", "C:NEW.DAT"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Ends([&] { CopyFile(ctx, 1, 2, "C:SRC.DAT", target); }),
              std::string("Cannot write ") + target + ": Disk full");
    std::vector<std::string> after;
    env.host.listDir("/c", after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Get("OLD.DAT"), "earlier");
    EXPECT_EQ(env.host.removedOnSignal(), "") << "nothing left for a signal to remove";
  }
  env.host.setCapacity(1 << 30);
  CopyFile(ctx, 1, 2, "C:SRC.DAT", "C:OLD.DAT");
  EXPECT_TRUE(Get("OLD.DAT") == source);
  std::vector<std::string> after;
  env.host.listDir("/c", after);
  EXPECT_EQ(after, before) << "no work file stays behind";
}

TEST_F(FileLayer, FileExistsNeverEndsTheProgram) {
  Put("HERE.DAT", "x");
  ctx.io.fileNumber = 3;
  ctx.io.fileName = "C:GONE.DAT";
  EXPECT_EQ(ExitCodeOf([&] { FileExists(ctx); }), -1);
  EXPECT_FALSE(ctx.io.fileFound);
  EXPECT_FALSE(ctx.io.errorReturn);
  EXPECT_EQ(ctx.errorCode, 19);
  EXPECT_EQ(ctx.errorMessage, "File C:GONE.DAT not found");
  EXPECT_FALSE(Exists("GONE.DAT"));

  ctx.io.fileName = "Q:X.DAT";  // a drive that is not there: missing too, still no end
  EXPECT_EQ(ExitCodeOf([&] { FileExists(ctx); }), -1);
  EXPECT_FALSE(ctx.io.fileFound);

  ctx.io.fileName = "C:HERE.DAT";
  FileExists(ctx);
  EXPECT_TRUE(ctx.io.fileFound);
  EXPECT_FALSE(FilesOf(ctx).isOpen(3));
}

TEST_F(FileLayer, CloseFilesWithZeroClosesEveryChannel) {
  for (int f : {1, 17, 30}) Open(f, "C:F" + std::to_string(f) + ".DAT", 10, kReplace);
  Write(30, 1, "last");
  ctx.io.fileNumber = 0;
  CloseFiles(ctx);
  EXPECT_EQ(ctx.io.fileNumber, 1);
  for (int f = 1; f <= 30; ++f) EXPECT_FALSE(FilesOf(ctx).isOpen(f));
  EXPECT_EQ(Get("F30.DAT"), "last      ");
  Close(17);  // closing a closed channel is no error
  EXPECT_EQ(ctx.errorCode, 0);
}

TEST_F(FileLayer, DeleteFile) {
  Put("A.DAT", "x");
  Put("B.DAT", "y");
  Open(6, "C:A.DAT", 1, kMustExist);
  ctx.io.fileNumber = 6;
  ctx.io.fileName = "C:A.DAT";
  ctx.io.openMode = kMustExist;
  DeleteFile(ctx);  // closes the channel first
  EXPECT_FALSE(Exists("A.DAT"));
  EXPECT_FALSE(FilesOf(ctx).isOpen(6));
  EXPECT_EQ(ctx.io.recordLength, 128);

  ctx.io.fileName = "C:B.DAT";
  ctx.io.openMode = kOpenOrCreate;
  DeleteFile(ctx);
  EXPECT_FALSE(Exists("B.DAT"));
  ctx.io.fileName = "C:NONE.DAT";  // missing, not must exist: nothing happens
  DeleteFile(ctx);
  EXPECT_EQ(ctx.errorCode, 0);
  EXPECT_FALSE(Exists("NONE.DAT"));

  ctx.io.openMode = kMustExist;
  EXPECT_EQ(Ends([&] { DeleteFile(ctx); }), "File C:NONE.DAT not found");
}

TEST_F(FileLayer, HostFailuresEndTheProgramNamingTheFile) {
  const struct {
    const char* name;
    std::string message;
  } opens[] = {
      {"A:X.DAT", "Cannot open A:X.DAT: Disk not ready"},
      {"C:\\NODIR\\X.DAT", "Cannot open C:\\NODIR\\X.DAT: Path not found"},
  };
  for (const auto& c : opens) {
    FilesEnv e("C=/c;A=/nodisk");
    InitFileLayer(e.ctx);
    e.ctx.io.fileNumber = 1;
    e.ctx.io.fileName = c.name;
    e.ctx.io.openMode = kOpenOrCreate;
    EXPECT_EQ(ExitCodeOf([&] { OpenFile(e.ctx); }), 0);
    EXPECT_EQ(e.ctx.errorMessage, c.message);
  }

  env.host.setCapacity(1000);
  Open(2, "C:FULL.DAT", 128, kReplace);
  for (int r = 1; r <= 7; ++r) Write(2, r, "record");
  EXPECT_EQ(Ends([&] { Write(2, 8, "record"); }), "Cannot write C:FULL.DAT: Disk full");

  // With the error-return switch on the failure comes back as a code.
  ctx.io.errorReturn = true;
  Write(2, 9, "record");
  EXPECT_EQ(ctx.errorCode, 61);
  EXPECT_EQ(ctx.errorMessage, "Cannot write C:FULL.DAT: Disk full");
  Close(2);
  ctx.io.errorReturn = false;

  env.host.setCapacity(1 << 30);
  env.host.setMaxOpenFiles(1);
  Open(3, "C:ONE.DAT", 10, kReplace);
  EXPECT_EQ(Ends([&] { Open(4, "C:TWO.DAT", 10, kReplace); }), "Cannot open C:TWO.DAT: Too many files");
}

TEST_F(FileLayer, WriteProtectedFilesAreReadable) {
  Put("RO.DAT", "0123456789");
  env.host.setReadOnly("/c/RO.DAT", true);
  Open(5, "C:RO.DAT", 5, kMustExist);
  EXPECT_EQ(Read(5, 2), "56789");
  EXPECT_EQ(Ends([&] { Write(5, 1, "x"); }), "Cannot write C:RO.DAT: Access denied");
  EXPECT_EQ(Get("RO.DAT"), "0123456789");
}

TEST_F(FileLayer, RecordAccessOnAClosedChannelOrBadNumbers) {
  EXPECT_EQ(Ends([&] { Read(7, 1); }), "Cannot read a record: file number 7 is not open");
  Open(7, "C:S.DAT", 8, kReplace);
  EXPECT_EQ(Ends([&] { Write(7, 0, "x"); }), "Bad record number 0 in file C:S.DAT");
  EXPECT_EQ(Ends([&] { Open(31, "C:S.DAT", 8, kReplace); }), "Bad file number 31 for C:S.DAT");
  EXPECT_EQ(Ends([&] { Open(7, "C:S.DAT", 0, kReplace); }), "Cannot open C:S.DAT: bad record length 0");
}

// The typed functions give their failures back as statuses and leave the shared values alone;
// the register routines over them leave the error code as it was after a success.
TEST_F(FileLayer, TypedFunctionsReturnStatusesAndTouchNoSharedValue) {
  ctx.errorCode = 99;
  ctx.errorMessage = "earlier";
  std::string out = "kept";
  Status s = FilesOf(ctx).read(7, 1, out);
  EXPECT_EQ(s.kind, StatusKind::BadRequest);
  EXPECT_EQ(s.number, fileerror::kBadFileNumber);
  EXPECT_EQ(s.text, "Cannot read a record: file number 7 is not open");
  EXPECT_EQ(out, "kept") << "a failed read leaves the bytes as they were";

  Put("RO.DAT", "0123456789");
  env.host.setReadOnly("/c/RO.DAT", true);
  ASSERT_TRUE(FilesOf(ctx).open(5, "C:RO.DAT", 5, kMustExist).status.ok());
  EXPECT_TRUE(FilesOf(ctx).read(5, 2, out).ok());
  EXPECT_EQ(out, "56789");
  s = FilesOf(ctx).write(5, 1, "x");
  EXPECT_EQ(s.kind, StatusKind::HostFailure);
  EXPECT_EQ(s.text, "Cannot write C:RO.DAT: Access denied");

  const OpenResult bad = FilesOf(ctx).find(31, "C:RO.DAT");
  EXPECT_EQ(bad.status.number, fileerror::kBadFileNumber);
  EXPECT_FALSE(bad.found);
  const OpenResult gone = FilesOf(ctx).remove(3, "C:NONE.DAT", kMustExist);
  EXPECT_EQ(gone.status.kind, StatusKind::NotFound);
  EXPECT_EQ(ctx.errorCode, 99);
  EXPECT_EQ(ctx.errorMessage, "earlier");

  // Fewer bytes than one record write nothing.
  ASSERT_TRUE(FilesOf(ctx).open(6, "C:W.DAT", 4, kReplace).status.ok());
  EXPECT_TRUE(FilesOf(ctx).writeRecords(6, 1, "abc").ok());
  EXPECT_EQ(ChannelLength(ctx, 6), 0u);

  ctx.io.fileNumber = 5;
  ctx.io.recordNumber = 1;
  ReadRecord(ctx);
  EXPECT_EQ(ctx.record, "01234");
  EXPECT_EQ(ctx.errorCode, 99) << "a read that succeeds leaves the error code";
}

TEST_F(FileLayer, SequentialReadsAndCopiesUseLargeHostTransfers) {
  CountingHost host;
  host.makeDir("/c");
  host.setWorkingDirectory("/c");
  std::string bytes;
  for (int r = 1; r <= 2000; ++r) bytes += FixedText("r" + std::to_string(r), 128);
  host.writeFile("/c/SEQ.DAT", bytes);
  platform::DosFileSystem dos(host, "C=/c");
  ctx.dos = &dos;
  Open(1, "C:SEQ.DAT", 128, kMustExist);
  std::string read;
  for (int r = 1; r <= 2000; ++r) read += Read(1, r);
  Close(1);
  CopyFile(ctx, 1, 2, "C:SEQ.DAT", "C:SEQ2.DAT");
  // 256000 bytes read record by record and copied: a handful of large transfers.
  EXPECT_LT(host.writes + host.reads, 20);
  EXPECT_EQ(read, bytes);
  std::string copy;
  host.readFile("/c/SEQ2.DAT", copy);
  EXPECT_EQ(copy, bytes);
  ctx.dos = &env.dos;
}

// The file layer's object holds the open files for its context: the layer without one is a logic
// error, a second one for the same context is refused, and its end closes what is still open.
TEST(FileLayerObject, BindsToItsContextAndClosesItsFilesAtItsEnd) {
  testing::TestEnv env;  // the context without module objects
  Context& ctx = env.ctx;
  EXPECT_THROW(InitFileLayer(ctx), std::logic_error);
  {
    kav::FileLayer layer(ctx);
    EXPECT_EQ(ctx.fileLayer, &layer);
    EXPECT_THROW({ kav::FileLayer second(ctx); }, std::logic_error);
    EXPECT_EQ(ctx.fileLayer, &layer);
    EXPECT_TRUE(FilesOf(ctx).open(1, "C:A.DAT", 128, kOpenOrCreate).status.ok());
    EXPECT_TRUE(FilesOf(ctx).open(2, "C:B.DAT", 128, kOpenOrCreate).status.ok());
    EXPECT_EQ(env.host.openFiles(), 2);
  }
  EXPECT_EQ(ctx.fileLayer, nullptr);
  EXPECT_EQ(env.host.openFiles(), 0);
  EXPECT_THROW(FilesOf(ctx).isOpen(1), std::logic_error);
}

// The object alone on the memory host and the DOS file system: its members give every failure
// back as a status, whatever the error-return switch, and no shared value changes.
TEST(FileLayerObject, MembersOnAMemoryHostGiveStatusesAndNeverEndTheProgram) {
  testing::TestEnv env;  // the context without module objects
  Context& ctx = env.ctx;
  kav::FileLayer files(ctx);
  ctx.errorCode = 99;
  ctx.record = "record";

  EXPECT_EQ(files.open(1, "C:NONE.DAT", 4, kMustExist).status.kind, StatusKind::NotFound);
  ASSERT_TRUE(files.open(1, "C:A.DAT", 4, kReplace).status.ok());
  EXPECT_TRUE(files.writeRecords(1, 1, "abcdefgh").ok());
  EXPECT_TRUE(files.write(1, 3, "ij").ok());
  const Result<std::uint64_t> length = files.length(1);
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(length.value, 12u);
  std::string out;
  const ChannelRead last = files.readWithin(1, 3, out);
  EXPECT_EQ(out, "ij  ");
  EXPECT_EQ(last.within, 4);
  EXPECT_EQ(files.readWithin(1, 4, out).within, 0);
  EXPECT_EQ(out, std::string(4, '\0'));
  EXPECT_EQ(files.read(2, 1, out).number, fileerror::kBadFileNumber);
  EXPECT_EQ(files.length(2).value, 0u) << "a closed channel has no length";

  env.host.setCapacity(12);
  const Status full = files.write(1, 4, "kl");
  EXPECT_EQ(full.kind, StatusKind::HostFailure);
  EXPECT_EQ(full.text, "Cannot write C:A.DAT: Disk full");
  files.closeAll();
  EXPECT_FALSE(FilesOf(ctx).isOpen(1));
  EXPECT_EQ(ctx.errorCode, 99);
  EXPECT_EQ(ctx.record, "record");
}

// A fresh file leaves a file of the name alone and is opened under another free name, with the
// default record length; a channel outside 1-30 is refused as a bad name, as the host would.
TEST(FileLayerObject, AFreshFileTakesAFreeNameAndLeavesTheTakenOneAlone) {
  testing::TestEnv env;
  kav::FileLayer files(env.ctx);
  env.host.writeFile("/c/PROBE.TMP", "theirs");

  const Result<std::string> fresh = files.openFresh(2, "C:PROBE.TMP");
  ASSERT_TRUE(fresh.ok()) << fresh.status.text;
  EXPECT_EQ(fresh.value, "C:PROBE~1.TMP");
  EXPECT_TRUE(files.isOpen(2));
  EXPECT_EQ(files.recordLength(2), kDefaultRecordLength);
  EXPECT_TRUE(files.write(2, 1, "mine").ok());
  std::string bytes;
  env.host.readFile("/c/PROBE.TMP", bytes);
  EXPECT_EQ(bytes, "theirs");
  files.close(2);
  EXPECT_EQ(files.recordLength(2), 0) << "a closed channel has no record length";

  const Result<std::string> bad = files.openFresh(31, "C:OTHER.TMP");
  EXPECT_EQ(bad.status.kind, StatusKind::HostFailure);
  EXPECT_EQ(bad.status.number, platform::FsErrorNumber(platform::FsError::BadName));
  EXPECT_FALSE(env.host.exists("/c/OTHER.TMP"));
}

// Held replacements: the earlier files stay under their names while the new ones are written,
// reopened by name and closed again; the commit puts each whole in place, and a layer that ends
// without it leaves the earlier files and no work file.
TEST_F(FileLayer, HeldReplacementsKeepTheEarlierFilesUntilTheyAreCommitted) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "ended without the commit");
    Put("MAST.DAT", "earlier master");
    env.host.remove("/c/NEWF.DAT");
    std::vector<std::string> before;
    env.host.listDir("/c", before);
    std::string bytes;
    {
      Context c;  // a layer of its own, which ends with this scope
      c.dos = ctx.dos;
      kav::FileLayer files(c);
      files.holdReplacements();
      ASSERT_TRUE(FilesOf(c).open(3, "C:MAST.DAT", 4, kReplace).status.ok());
      ASSERT_TRUE(FilesOf(c).write(3, 1, "HEAD").ok());
      FilesOf(c).close(3);
      ASSERT_TRUE(FilesOf(c).open(4, "C:NEWF.DAT", 4, kReplace).status.ok());
      FilesOf(c).close(4);
      // Opened again by another spelling and in must-exist mode: the new file as written so far.
      const OpenResult again = FilesOf(c).open(5, "c:\\mast.dat", 4, kMustExist);
      ASSERT_TRUE(again.status.ok());
      EXPECT_TRUE(again.found);
      std::string record;
      ASSERT_TRUE(FilesOf(c).read(5, 1, record).ok());
      EXPECT_EQ(record, "HEAD");
      ASSERT_TRUE(FilesOf(c).write(5, 2, "BODY").ok());
      EXPECT_EQ(Get("MAST.DAT"), "earlier master") << "the earlier file stays until the commit";
      EXPECT_FALSE(Exists("NEWF.DAT"));
      if (commit) {
        ASSERT_TRUE(files.commitReplacements().ok());
        EXPECT_FALSE(FilesOf(c).isOpen(5)) << "a channel on a committed file is closed";
        EXPECT_EQ(Get("MAST.DAT"), "HEADBODY");
        EXPECT_TRUE(Exists("NEWF.DAT"));
        // Later replacements are plain ones again.
        ASSERT_TRUE(FilesOf(c).open(3, "C:MAST.DAT", 4, kReplace).status.ok());
        FilesOf(c).close(3);
        EXPECT_EQ(Get("MAST.DAT"), "");
      }
    }
    if (!commit) {
      std::vector<std::string> after;
      env.host.listDir("/c", after);
      EXPECT_EQ(after, before) << "no work file is left";
      EXPECT_EQ(Get("MAST.DAT"), "earlier master");
    }
  }
}

}  // namespace
}  // namespace kav
