// Opening and closing files by number.
#include <gtest/gtest.h>

#include "channels/packpkg.h"
#include "channels/tests/channel_fixture.h"
#include "common/fields.h"
#include "common/filenames.h"
#include "common/numtext.h"

namespace kav::channeltest {
namespace {

class Channels : public ChannelTest {
 protected:
  static std::string Budgets(const std::string& id = "KA1MBUD") { return Rec(I2(20) + id, 36); }
};

TEST_F(Channels, NumberWithoutFileName) {
  for (int f : {1, 9, 30, 0, 31}) {
    ctx.io.errorReturn = false;
    EXPECT_EQ(AbortMessage([&] { OpenChannel(ctx, f, kOpenOrCreate); }),
              "No filename for chan #" + NumText(static_cast<float>(f)));
    ctx.io.errorReturn = true;
    ctx.errorMessage.clear();
    OpenChannel(ctx, f, kOpenOrCreate);
    EXPECT_EQ(ctx.errorCode, 0);
    EXPECT_EQ(ctx.errorMessage, "No filename for chan #" + NumText(static_cast<float>(f)));
    EXPECT_FALSE(ChannelFlag(ctx, f));
  }
}

TEST_F(Channels, MissingFileUnderBothSwitchSettings) {
  ctx.io.errorReturn = true;
  OpenChannel(ctx, 6, kMustExist);
  EXPECT_EQ(ctx.errorCode, 19);
  EXPECT_EQ(ctx.errorMessage, "File C:KA1MBUD.DAT not found");
  EXPECT_FALSE(ChannelFlag(ctx, 6));
  EXPECT_FALSE(Exists("KA1MBUD.DAT"));

  ctx.io.errorReturn = false;
  EXPECT_EQ(AbortMessage([&] { OpenChannel(ctx, 6, kMustExist); }), "File C:KA1MBUD.DAT not found");
}

TEST_F(Channels, SecondOpenReturnsWithoutCheckingAgain) {
  Put("KA1MBUD.DAT", Budgets());
  OpenChannel(ctx, 6, kMustExist);
  ASSERT_TRUE(ChannelFlag(ctx, 6));
  Put("KAVUSER.DAT", Rec(I2(20) + "KAVUSER", 128));
  OpenChannel(ctx, 20, kMustExist);
  // The header of file 6 is now bad, but an open channel is not opened or checked again; the
  // current file values are worked out afresh.
  Put("KA1MBUD.DAT", Budgets("WRONG"));
  ctx.io.recordLength = 1;
  OpenFileChannel(ctx, 6, kReplace, true, 0);
  EXPECT_EQ(ctx.io.fileNumber, 6);
  EXPECT_EQ(ctx.io.fileName, "C:KA0MBUD.DAT");
  EXPECT_EQ(ctx.io.recordLength, 36);
  EXPECT_EQ(ctx.io.openMode, kReplace);
  EXPECT_FALSE(Exists("KA0MBUD.DAT"));
}

TEST_F(Channels, ReplaceRecreatesWithoutHeaderCheck) {
  Put("KA1MBUD.DAT", Budgets("WRONG") + Nul(36));
  OpenChannel(ctx, 6, kReplace);
  EXPECT_TRUE(ChannelFlag(ctx, 6));
  CloseChannels(ctx, 6);
  const std::string file = Get("KA1MBUD.DAT");
  ASSERT_EQ(file.size(), 202u * 36);
  EXPECT_EQ(RecordOf(file, 1, 36), Budgets());
}

TEST_F(Channels, OpenOrCreateCreatesOnlyMissingFiles) {
  OpenChannel(ctx, 6, kOpenOrCreate);
  CloseChannels(ctx, 6);
  EXPECT_EQ(Get("KA1MBUD.DAT").size(), 202u * 36);

  Put("KA1MBUD.DAT", Budgets());
  OpenChannel(ctx, 6, kOpenOrCreate);
  CloseChannels(ctx, 6);
  EXPECT_EQ(Get("KA1MBUD.DAT"), Budgets());
}

TEST_F(Channels, LiveSetChoosesTheFileName) {
  Keep(14, 1);
  OpenFileChannel(ctx, 6, kOpenOrCreate, true, 0);
  EXPECT_TRUE(Exists("KA0MBUD.DAT"));
  EXPECT_FALSE(Exists("KA1MBUD.DAT"));
  CloseChannels(ctx, 6);

  Keep(14, 0);
  OpenChannel(ctx, 12, kOpenOrCreate);
  EXPECT_TRUE(Exists("KA0MSUG.DAT"));
  EXPECT_FALSE(Exists("KA1MSUG.DAT"));
}

TEST_F(Channels, CloseAllClosesEveryOpenNumberWithItsWriteBack) {
  CloseChannels(ctx, 0);  // nothing open: nothing happens
  EXPECT_EQ(ctx.errorCode, 0);

  Keep(115, 3);
  Keep(141, 3);
  Keep(132, 2);
  OpenChannel(ctx, 15, kReplace);
  OpenChannel(ctx, 12, kReplace);
  OpenChannel(ctx, 7, kReplace);
  Keep(115, 9);  // the costs counter changed
  Keep(132, 6);  // and the vendors counter
  CloseChannels(ctx, 0);
  for (int f : {7, 12, 15}) EXPECT_FALSE(ChannelFlag(ctx, f)) << "file " << f;
  EXPECT_EQ(IntAt(Get("KA1COST.DAT"), 15), 9);
  EXPECT_EQ(IntAt(Get("KA1VEND.DAT"), 15), 6);
}

TEST_F(Channels, AWriteBackNamesItsOwnFile) {
  // The costs file is closed after another file was opened: its message names the costs file,
  // not the file opened last.
  Keep(115, 3);
  Keep(141, 3);
  OpenChannel(ctx, 15, kReplace);
  OpenChannel(ctx, 7, kReplace);
  Keep(115, 40000);  // too big for the header's 16 bits
  EXPECT_EQ(AbortMessage([&] { CloseChannels(ctx, 0); }),
            "Header counter 40000 of C:KA1COST.DAT does not fit");
}

TEST_F(Channels, OnlyTheCloseItselfDecidesWhetherItFailed) {
  // An error code left from an earlier failure that was dealt with does not stop the close,
  // whatever the error-return switch; the close leaves it as it was.
  Put("KA1MBUD.DAT", Budgets());
  for (bool errorReturn : {true, false}) {
    SCOPED_TRACE(errorReturn);
    ctx.io.errorReturn = false;
    OpenChannel(ctx, 6, kMustExist);
    ctx.io.errorReturn = errorReturn;
    ctx.errorCode = 19;
    ctx.errorMessage = "File C:KA1ITEM.DAT not found";
    EXPECT_EQ(kav::testing::ExitCodeOf([&] { CloseChannels(ctx, 6); }), -1);
    EXPECT_FALSE(ChannelFlag(ctx, 6));
    EXPECT_EQ(ctx.errorCode, 19);
    EXPECT_EQ(ctx.errorMessage, "File C:KA1ITEM.DAT not found");
  }

  // A write-back that fails keeps its channel open with the switch on, and ends the program
  // with it off.
  ctx.io.errorReturn = false;
  ctx.errorCode = 0;
  Keep(115, 3);
  OpenChannel(ctx, 15, kReplace);
  Keep(115, 9);  // the costs counter changed
  env.host.failPath("/c/KA1COST.DAT", platform::FsError::IoError);
  ctx.io.errorReturn = true;
  CloseChannels(ctx, 15);
  EXPECT_NE(ctx.errorCode, 0);
  EXPECT_TRUE(ChannelFlag(ctx, 15));
  ctx.io.errorReturn = false;
  Keep(115, 12);  // changed again: there is a write-back to fail
  EXPECT_NE(AbortMessage([&] { CloseChannels(ctx, 15); }), "");
}

TEST_F(Channels, ReplacingWithAbsurdKeepValuesKeepsTheOldFile) {
  const std::string old = Budgets() + "old contents";
  Put("KA1MAST.DAT", old);
  Keep(111, -4);
  EXPECT_EQ(AbortMessage([&] { OpenFileChannel(ctx, 2, kReplace, true, 1); }),
            "Cannot create C:KA1MAST.DAT: section sizes out of range");
  EXPECT_EQ(Get("KA1MAST.DAT"), old);
  EXPECT_FALSE(ChannelFlag(ctx, 2));
}

// Whatever bytes a file holds, opening it ends with a message, never anything worse.
TEST_F(Channels, FilesOfAnyBytesEndWithAMessage) {
  std::string noise;
  for (int i = 0; i < 700; ++i) noise += static_cast<char>((i * 37 + 11) % 256);
  const std::string contents[] = {"\x01", std::string(3, '\xFF'), noise, Nul(300),
                                  std::string(500, '\x7F')};
  Keep(31, 16);
  for (int f : {2, 4, 6, 7, 8, 10, 12, 15, 17, 20, 21, 23, 24, 25}) {
    for (const std::string& bytes : contents) {
      Restart();
      Put(DatabaseFileName(ctx, f, 1).substr(2), bytes);
      ctx.errorMessage.clear();
      const int code = kav::testing::ExitCodeOf([&] { OpenChannel(ctx, f, kMustExist); });
      EXPECT_EQ(code, 0) << "file " << f << " of " << bytes.size() << " bytes";
      EXPECT_FALSE(ctx.errorMessage.empty()) << "file " << f;
    }
  }
}

// The channels' members alone: every failure comes back as a status, whatever the error-return
// switch, the error code and message stay as they were, and nothing ends the program.
TEST_F(Channels, MembersGiveStatusesAndNeverEndTheProgram) {
  kav::Channels& channels = ChannelsOf(ctx);
  ctx.errorCode = 9;
  ctx.errorMessage = "before";
  struct Case {
    int file;
    std::string contents;  // of KA1MBUD.DAT, none when empty
    StatusKind kind;
    std::string text;
  };
  const Case cases[] = {
      {1, "", StatusKind::BadRequest, "No filename for chan # 1"},
      {6, "", StatusKind::NotFound, "File C:KA1MBUD.DAT not found"},
      {6, Budgets("WRONG"), StatusKind::BadData, "Bad ID code in file C:KA1MBUD.DAT: 87 82 79 78 71"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.contents.empty()) Put("KA1MBUD.DAT", c.contents);
    const Status s = channels.open(c.file, kMustExist);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.text, c.text);
    EXPECT_FALSE(channels.isOpen(c.file));
    EXPECT_FALSE(FilesOf(ctx).isOpen(c.file)) << "a file that failed its check is closed again";
  }

  // A counter that does not fit its header keeps the channel open; the next close succeeds.
  Keep(115, 3);
  ASSERT_TRUE(channels.open(15, kReplace).ok());
  Keep(115, 40000);
  const Status unfit = channels.closeAll();
  EXPECT_EQ(unfit.kind, StatusKind::BadData);
  EXPECT_EQ(unfit.text, "Header counter 40000 of C:KA1COST.DAT does not fit");
  EXPECT_TRUE(channels.isOpen(15));
  Keep(115, 3);
  EXPECT_TRUE(channels.close(15).ok());
  EXPECT_FALSE(channels.isOpen(15));

  EXPECT_EQ(ctx.errorCode, 9);
  EXPECT_EQ(ctx.errorMessage, "before");
}

// A new file whose first contents cannot be written is reported and its channel is not left
// open: with the error-return switch on the next open tries again, with it off the program ends.
TEST_F(Channels, ANewFileThatCannotBeWrittenIsNotLeftOpen) {
  env.host.setCapacity(100);
  ctx.io.errorReturn = true;
  OpenChannel(ctx, 6, kReplace);
  EXPECT_NE(ctx.errorCode, 0);
  EXPECT_EQ(ctx.errorMessage, "Cannot write C:KA1MBUD.DAT: Disk full");
  EXPECT_FALSE(ChannelFlag(ctx, 6));
  EXPECT_FALSE(FilesOf(ctx).isOpen(6));
  ctx.io.errorReturn = false;
  EXPECT_EQ(AbortMessage([&] { OpenChannel(ctx, 6, kReplace); }), "Cannot write C:KA1MBUD.DAT: Disk full");
  env.host.setCapacity(1 << 20);
  OpenChannel(ctx, 6, kReplace);
  EXPECT_TRUE(ChannelFlag(ctx, 6));
}

}  // namespace
}  // namespace kav::channeltest
