#pragma once
// The user file and site file settings groups. The SettingsTables object owns the user file's
// values kept nowhere else and offers the groups as members: read and write move a group between
// its records and the shared values, and return a Status. HandleSettingsStatus applies such a
// status as the design's group routines do; those routines (ReadSettingsGroup,
// WriteSettingsGroup) are adapters in settings/settings_registers.h.
// Shared values: the groups move the path table (ctx.paths), the currency and date settings
// (ctx.validation), three keep entries (keep::kUserRecord1Byte70, kDatabaseSet, kUserRecord4Byte90)
// and the rest of the user file's values (the SettingsTables object, Settings(ctx)) to and from
// the records of the files; the site groups set the keep base to 0.
// Ending: the members never end the program and leave the error code and message alone; the site
// groups give the status of the record formats (channels/packpkg.h). HandleSettingsStatus,
// UserFileDamageNote and CloseSettingsFiles end it on a failure, unless the error-return switch
// is on and the failure is one it lets the caller go on from.
//
// User file KAVUSER.DAT (file 20, 128-byte records): record 1 (group 1), 3 (group 3), 4 (group 4),
// 5 (group 5, colour table), 6-8 (group 6, code text), 9-11 (group 8, value table) and 13-18
// (group 9, path table). Site file KAVSITE.DAT (file 21, 204-byte records): record 1 through
// format 10 (group 10) and template x through format 11 (group 11), both with keep base 0.
// Groups 2 and 7 do nothing. The needed file must be open (channel 20 or 21).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/filenumbers.h"
#include "common/status.h"

namespace kav {

constexpr int kColourCount = 60;
constexpr int kColourTailLength = 31;
constexpr int kCodeTextLength = 384;  // records 6-8; the suffix is never written back
constexpr int kValueCount = 96;

// The 48 characters appended to the code text when it is read: twelve entries of a backslash,
// one character and a two-character code.
std::string_view CodeSuffix();

// The values of the user file that are not kept elsewhere (the path table is ctx.paths, the
// currency and date settings are ctx.validation, three of its bytes are keep entries).
// Everything is kept by position and type, so that a group written back is the group read.
struct SettingsState {
  // Record 1.
  std::string header;  // bytes 1-14 as read (the file's identification header)
  int record1A = 0;    // byte 69
  int record1B = 0;    // int at 74-75
  float record1C = 0;  // real at 76-79
  float record1D = 0;  // real at 80-83

  // Record 3.
  int record3A = 0;                     // byte 1
  int record3B = 0;                     // byte 3
  std::array<std::string, 6> record3Text{};  // texts A-F: 30, 30, 1, 30, 1, 8 bytes

  // Record 4 (the currency and date settings at bytes 77-82 live in ctx.validation).
  std::string record4TextA;             // bytes 1-30
  std::string record4TextB;             // bytes 31-60
  std::array<float, 4> record4Real{};   // A-D at 61, 65, 69, 73
  // Values A-K by letter (index 0 = A); F (index 5) is the raw character record4F instead.
  std::array<int, 11> record4Value{};   // A-E at 83-87, G at 89, H-K at 91-94
  std::string record4F;                 // byte 88, taken raw

  // Record 5.
  std::array<int, kColourCount + 1> colours{};  // colour table entries 1-60
  std::string colourTail;                       // bytes 61-91 as read

  // Records 6-8 joined, then the code suffix.
  std::string codeText;

  // Records 9-11.
  std::array<float, kValueCount + 1> values{};  // value table entries 1-96
};

// The settings groups' own error codes.
namespace settingserror {
constexpr int kBadTemplate = 1;  // "0 maximum divisions - bad template"
}  // namespace settingserror

// The settings' object: owns the user file's values kept nowhere else, built for the context it
// serves and bound into it; it reads and writes the files through the context's file layer and
// record formats.
class SettingsTables : public BoundModule<SettingsTables, &Context::settingsTables> {
 public:
  explicit SettingsTables(Context& ctx) : BoundModule(ctx), ctx_(ctx) {}

  // Reads group `group` (x: the template record of group 11). A record that cannot be read is
  // the status of the file layer (user groups) or of the record format (site groups), and the
  // group's values stay as they were. A template with 0 divisions gives
  // settingserror::kBadTemplate once the rest of its derived entries are set: the group is read,
  // and the work goes on.
  [[nodiscard]] Status read(int group, int x);
  // Writes group `group` back; the first record that cannot be written is the status.
  [[nodiscard]] Status write(int group, int x);
  // The note for the status line when the open user file (channel 20) is damaged by its length
  // ("KAVUSER.DAT is damaged: 300 bytes, expected 2,304; its values may be wrong"), else empty;
  // a host that cannot give the length is the status.
  [[nodiscard]] Result<std::string> damageNote();

  SettingsState& values() { return state_; }
  const SettingsState& values() const { return state_; }

 private:
  [[nodiscard]] Status readCodeText();
  [[nodiscard]] Status writeCodeText();

  Context& ctx_;
  SettingsState state_;
};

// The settings bound into the context (a logic error when none is), and their values.
SettingsTables& SettingsOf(Context& ctx);
SettingsState& Settings(Context& ctx);

// Applies a group's status as the design's group routines do: a template with 0 divisions is put
// into the error code and message and the work goes on; any other failure as ApplyChannelStatus
// applies it (a bad record format ends the program whatever the error-return switch, a failure of
// the file layer unless the switch is on). Nothing changes when the status is Ok. Returns whether
// it was.
bool HandleSettingsStatus(Context& ctx, const Status& status);

// The settings groups that SettingsTables::read and write move. Groups 1-9 are the user
// file's (2 and 7 hold nothing); 10 and 11 the site file's, with keep base 0.
enum SettingsGroup : int {
  kGroupRecord1 = 1,        // user record 1 (two keep entries among it)
  kGroupRecord3 = 3,        // user record 3
  kGroupRecord4 = 4,        // user record 4 (currency and date settings, a keep entry)
  kGroupColours = 5,        // user record 5, the colour table
  kGroupCodeText = 6,       // user records 6-8, the code text
  kGroupValues = 8,         // user records 9-11, the value table
  kGroupPaths = 9,          // user records 13-18, the path table
  kGroupSite = 10,          // site record 1 through record format 10
  kGroupSiteTemplate = 11,  // site template x through record format 11
};
constexpr int kFirstUserGroup = 1;
constexpr int kLastUserGroup = 9;
// The record formats that move the site file's groups.
constexpr int kSiteFormat = 10;          // group 10: site record 1
constexpr int kSiteTemplateFormat = 11;  // group 11: site template x

// Closes the user file and the site file (channels 20 and 21) with their before-close steps, a
// failure applied as ApplyChannelStatus applies it.
void CloseSettingsFiles(Context& ctx);

// The lengths the layouts give: the user file is its 18 records of 128 bytes, the site file whole
// records of 204 bytes. Reading past the end of a shorter file gives NUL records, so a cut file
// reads without a word; its length is the only sign.
constexpr std::uint64_t kUserFileLength = 18 * 128;
constexpr std::uint64_t kSiteRecordLength = 204;
// Why a settings file of this length is damaged ("300 bytes, expected 2,304"), or empty when the
// length fits the layout.
std::string UserFileLengthFault(std::uint64_t length);
std::string SiteFileLengthFault(std::uint64_t length);
// SettingsTables::damageNote with its status applied (HandleFileStatus; empty when it returns).
std::string UserFileDamageNote(Context& ctx);

}  // namespace kav
