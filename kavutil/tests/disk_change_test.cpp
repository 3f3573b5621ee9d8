// A disk changed while the program waits at a disk prompt, on the real host: the folders the
// host kept open are let go when the program waits, and what is in the drive afterwards is what
// the program reads and writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "dialogues/dialogues.h"
#include "kavutil/programcontext.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/sysvals.h"
#include "testsupport/host_scratch.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

long OpenDescriptors() { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); }

// Answers every prompt with Enter, having run `atRead` first (as the user acts before answering).
class ActingKeyboard : public platform::FakeConsoleBackend {
 public:
  std::function<void()> atRead;
  std::optional<std::string> readLine(platform::Screen& screen) override {
    if (atRead) atRead();
    addLine("");
    return FakeConsoleBackend::readLine(screen);
  }
};

TEST(DiskChange, AFolderReplacedAtADiskPromptIsTheOneUsedAfterIt) {
  testing::ScratchDir dir("kav-disk-change");
  ASSERT_FALSE(dir.path.empty());
  const fs::path c = fs::path(dir.path) / "c";
  fs::create_directories(c / "DATA" / "SUB");
  testing::WriteHostFile((c / "DATA" / "SUB" / "OLD.DAT").string(), "old disk");
  std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
  platform::DosFileSystem dos(*host, "C=" + c.string());
  ActingKeyboard keys;
  platform::Console console(keys);
  platform::FakeSystemValues system;
  ProgramContext program(dos, console, system);
  Context& ctx = program.ctx;

  const long before = OpenDescriptors();
  std::string text;
  ASSERT_EQ(dos.readText("C:\\DATA\\SUB\\OLD.DAT", text), platform::FsError::None);
  ASSERT_GT(OpenDescriptors(), before) << "the folders on the way are kept";
  long atPrompt = -1;
  keys.atRead = [&] {
    atPrompt = OpenDescriptors();
    fs::rename(c / "DATA", c / "OLD-DISK");
    fs::create_directories(c / "DATA" / "SUB");
    testing::WriteHostFile((c / "DATA" / "SUB" / "NEW.DAT").string(), "new disk");
  };
  ctx.alwaysAsk = true;
  EXPECT_FALSE(DiskPrompt(ctx, "C:\\DATA\\", "New DATA WORK", "", 0, false));
  EXPECT_EQ(atPrompt, before) << "nothing is kept while the program waits";

  EXPECT_FALSE(dos.resolve("C:\\DATA\\SUB\\OLD.DAT").exists);
  ASSERT_EQ(dos.readText("C:\\DATA\\SUB\\NEW.DAT", text), platform::FsError::None);
  EXPECT_EQ(text, "new disk");
  ASSERT_EQ(dos.writeFileAtomically("C:\\DATA\\SUB\\MADE.DAT", "made"), platform::FsError::None);
  EXPECT_TRUE(fs::exists(c / "DATA" / "SUB" / "MADE.DAT"));
  EXPECT_FALSE(fs::exists(c / "OLD-DISK" / "SUB" / "MADE.DAT"));
}

}  // namespace
}  // namespace kav
