// The settings groups of the user file and the site file.
#include "settings/settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "channels/packpkg.h"
#include "common/fields.h"
#include "common/helpers.h"
#include "common/keepentries.h"
#include "common/mbf.h"
#include "files/filepkg.h"

namespace kav {
namespace {

// Backslash, character, two-character code; twelve times.
constexpr char kSuffix[] =
    "\\\x5A@i\\\x78^1\\\x79^2\\\x7A^3\\\x7B^4\\\x7C^5\\\x7D^6\\\x7E^7\\\x7F^8\\\x80^9\\\x81^0\\\x83^=";
static_assert(sizeof kSuffix - 1 == 48);

void ReadUserRecord(Context& ctx, int r) {
  ctx.io.fileNumber = kUserFile;
  ctx.io.recordNumber = r;
  ReadRecord(ctx);
}

// Writes the bytes as record r of the user file (the file layer fills it up with blanks).
void WriteUserRecord(Context& ctx, int r, std::string bytes) {
  ctx.io.fileNumber = kUserFile;
  ctx.io.recordNumber = r;
  ctx.record = std::move(bytes);
  WriteRecord(ctx);
}

// Field bytes of the user records (ByteText keeps the low eight bits of a value).
std::string Raw(const Context& ctx, int p, int n) {
  const auto start = static_cast<std::size_t>(p - 1);
  if (start >= ctx.record.size()) return {};
  return ctx.record.substr(start, static_cast<std::size_t>(n));
}

void ReadGroup1(Context& ctx, SettingsState& st) {
  ReadUserRecord(ctx, 1);
  st.header = Raw(ctx, 1, 14);
  st.record1A = RecordByte(ctx, 69);
  SetKeepReal(ctx, keep::kUserRecord1Byte70, static_cast<float>(RecordByte(ctx, 70)));
  SetKeepReal(ctx, keep::kDatabaseSet, static_cast<float>(RecordByte(ctx, 71)));
  st.record1B = RecordInt(ctx, 74);
  st.record1C = RecordReal(ctx, 76);
  st.record1D = RecordReal(ctx, 80);
}

void WriteGroup1(Context& ctx, const SettingsState& st) {
  std::string r = FixedText(st.header, 14) + NulBytes(54);
  r += ByteText(st.record1A) + ByteText(KeepInt(ctx, keep::kUserRecord1Byte70)) +
       ByteText(KeepInt(ctx, keep::kDatabaseSet)) + NulBytes(2);
  r += Int16Bytes(st.record1B) + FloatToMbf(st.record1C) + FloatToMbf(st.record1D);
  WriteUserRecord(ctx, 1, std::move(r));
}

void ReadGroup3(Context& ctx, SettingsState& st) {
  ReadUserRecord(ctx, 3);
  st.record3A = RecordByte(ctx, 1);
  st.record3B = RecordByte(ctx, 3);
  st.record3Text[0] = RecordText(ctx, 4, 30);
  st.record3Text[1] = RecordText(ctx, 35, 30);
  st.record3Text[2] = RecordText(ctx, 65, 1);
  st.record3Text[3] = RecordText(ctx, 66, 30);
  st.record3Text[4] = RecordText(ctx, 96, 1);
  st.record3Text[5] = RecordText(ctx, 97, 8);
}

void WriteGroup3(Context& ctx, const SettingsState& st) {
  std::string r = ByteText(st.record3A) + " " + ByteText(st.record3B);
  r += FixedText(st.record3Text[0], 30) + NulBytes(1) + FixedText(st.record3Text[1], 30);
  r += FixedText(st.record3Text[2], 1) + FixedText(st.record3Text[3], 30);
  r += FixedText(st.record3Text[4], 1) + FixedText(st.record3Text[5], 8);
  WriteUserRecord(ctx, 3, std::move(r));
}

void ReadGroup4(Context& ctx, SettingsState& st) {
  ReadUserRecord(ctx, 4);
  st.record4TextA = RecordText(ctx, 1, 30);
  st.record4TextB = RecordText(ctx, 31, 30);
  for (int i = 0; i < 4; ++i) st.record4Real[static_cast<std::size_t>(i)] = RecordReal(ctx, 61 + 4 * i);
  ValidationSettings& v = ctx.settings;
  v.currencySymbol = RecordText(ctx, 77, 1);
  v.moneyDecimals = RecordByte(ctx, 78);
  v.symbolAfter = RecordByte(ctx, 79);
  v.symbolBlanks = RecordByte(ctx, 80);
  v.dateOrder = RecordByte(ctx, 81);
  v.dateSeparator = RecordText(ctx, 82, 1);
  for (int i = 0; i < 5; ++i) st.record4Value[static_cast<std::size_t>(i)] = RecordByte(ctx, 83 + i);
  st.record4F = Raw(ctx, 88, 1);
  st.record4Value[6] = RecordByte(ctx, 89);
  SetKeepReal(ctx, keep::kUserRecord4Byte90, static_cast<float>(RecordByte(ctx, 90)));
  for (int i = 0; i < 4; ++i) st.record4Value[static_cast<std::size_t>(7 + i)] = RecordByte(ctx, 91 + i);
}

void WriteGroup4(Context& ctx, const SettingsState& st) {
  const ValidationSettings& v = ctx.settings;
  std::string r = FixedText(st.record4TextA, 30) + FixedText(st.record4TextB, 30);
  for (float x : st.record4Real) r += FloatToMbf(x);
  r += FixedText(v.currencySymbol, 1) + ByteText(v.moneyDecimals) + ByteText(v.symbolAfter) +
       ByteText(v.symbolBlanks) + ByteText(v.dateOrder) + FixedText(v.dateSeparator, 1);
  for (int i = 0; i < 5; ++i) r += ByteText(st.record4Value[static_cast<std::size_t>(i)]);
  r += FixedText(st.record4F, 1) + ByteText(st.record4Value[6]) +
       ByteText(KeepInt(ctx, keep::kUserRecord4Byte90));
  for (int i = 0; i < 4; ++i) r += ByteText(st.record4Value[static_cast<std::size_t>(7 + i)]);
  WriteUserRecord(ctx, 4, std::move(r));
}

void ReadGroup5(Context& ctx, SettingsState& st) {
  ReadUserRecord(ctx, 5);
  for (int i = 1; i <= kColourCount; ++i) st.colours[static_cast<std::size_t>(i)] = RecordByte(ctx, i);
  st.colourTail = Raw(ctx, 61, kColourTailLength);
}

void WriteGroup5(Context& ctx, const SettingsState& st) {
  std::string r;
  for (int i = 1; i <= kColourCount; ++i) r += ByteText(std::abs(st.colours[static_cast<std::size_t>(i)]));
  r += st.colourTail.substr(0, kColourTailLength);
  WriteUserRecord(ctx, 5, std::move(r));
}

void ReadGroup6(Context& ctx, SettingsState& st) {
  st.codeText.clear();
  for (int r = 6; r <= 8; ++r) {
    ReadUserRecord(ctx, r);
    st.codeText += Raw(ctx, 1, 128);
  }
  st.codeText += CodeSuffix();
}

void WriteGroup6(Context& ctx, const SettingsState& st) {
  const std::string text = st.codeText.substr(0, kCodeTextLength);
  for (int k = 0; k < 3; ++k) {
    const auto at = static_cast<std::size_t>(128 * k);
    WriteUserRecord(ctx, 6 + k, at < text.size() ? text.substr(at, 128) : std::string());
  }
}

void ReadGroup8(Context& ctx, SettingsState& st) {
  for (int k = 0; k < 3; ++k) {
    ReadUserRecord(ctx, 9 + k);
    for (int j = 0; j < 32; ++j) st.values[static_cast<std::size_t>(32 * k + j + 1)] = RecordReal(ctx, 1 + 4 * j);
  }
}

void WriteGroup8(Context& ctx, const SettingsState& st) {
  for (int k = 0; k < 3; ++k) {
    std::string r;
    for (int j = 0; j < 32; ++j) r += FloatToMbf(st.values[static_cast<std::size_t>(32 * k + j + 1)]);
    WriteUserRecord(ctx, 9 + k, std::move(r));
  }
}

void ReadGroup9(Context& ctx) {
  for (int k = 0; k < 6; ++k) {
    ReadUserRecord(ctx, 13 + k);
    for (int j = 0; j < 3; ++j) ctx.paths[static_cast<std::size_t>(3 * k + j + 1)] = RecordText(ctx, 1 + 42 * j, 42);
  }
  // The interface paths default to path 1.
  for (int n = 15; n <= 18; ++n) {
    if (ctx.paths[static_cast<std::size_t>(n)].empty()) ctx.paths[static_cast<std::size_t>(n)] = ctx.paths[1];
  }
}

void WriteGroup9(Context& ctx) {
  for (int k = 0; k < 6; ++k) {
    std::string r;
    for (int j = 0; j < 3; ++j) r += FixedText(ctx.paths[static_cast<std::size_t>(3 * k + j + 1)], 42);
    WriteUserRecord(ctx, 13 + k, std::move(r));
  }
}

// The keep entries derived from a template just read.
void DeriveTemplateEntries(Context& ctx) {
  const int d = KeepInt(ctx, keep::kTemplateMaxDivisions);
  const int e = KeepInt(ctx, keep::kTemplateMaxItems);
  // The rounded value is tested, so that a fraction below one half cannot divide by zero.
  if (d == 0) {
    ctx.errorCode = 1;
    ctx.errorMessage = "0 maximum divisions - bad template";
  } else {
    const float fd = static_cast<float>(d);
    SetKeepReal(ctx, keep::kTemplateLastItemCode,
                fd * 1000.0f + 899.0f + static_cast<float>(e) / (fd * 10.0f));
  }
  const int k47 = KeepInt(ctx, keep::kTemplateChoice47);
  if (k47 < 1 || k47 > 2) SetKeepReal(ctx, keep::kTemplateChoice47, 2);
  SetKeepReal(ctx, keep::kTemplateLastDivision, static_cast<float>(d) * 10.0f + 9.0f);
  const auto options =
      static_cast<std::int16_t>(KeepInt(ctx, keep::Option(32)) | KeepInt(ctx, keep::Option(33)) |
                                KeepInt(ctx, keep::Option(34)));
  SetKeepReal(ctx, keep::kAnyOfOptions32To34, static_cast<float>(options));
}

}  // namespace

std::string_view CodeSuffix() { return {kSuffix, sizeof kSuffix - 1}; }

SettingsState& Settings(Context& ctx) { return ModuleState(ctx.settingsState); }

void ReadSettingsGroup(Context& ctx, int group, int x) {
  SettingsState& st = Settings(ctx);
  switch (group) {
    case 1: ReadGroup1(ctx, st); break;
    case 3: ReadGroup3(ctx, st); break;
    case 4: ReadGroup4(ctx, st); break;
    case 5: ReadGroup5(ctx, st); break;
    case 6: ReadGroup6(ctx, st); break;
    case 8: ReadGroup8(ctx, st); break;
    case 9: ReadGroup9(ctx); break;
    case 10:
      ctx.keep.base = 0;
      ReadFormattedRecord(ctx, 10, 1);
      break;
    case 11:
      ctx.keep.base = 0;
      ReadFormattedRecord(ctx, 11, x);
      DeriveTemplateEntries(ctx);
      break;
    default: break;  // groups 2 and 7, and any other number, hold nothing
  }
}

void WriteSettingsGroup(Context& ctx, int group, int x) {
  const SettingsState& st = Settings(ctx);
  switch (group) {
    case 1: WriteGroup1(ctx, st); break;
    case 3: WriteGroup3(ctx, st); break;
    case 4: WriteGroup4(ctx, st); break;
    case 5: WriteGroup5(ctx, st); break;
    case 6: WriteGroup6(ctx, st); break;
    case 8: WriteGroup8(ctx, st); break;
    case 9: WriteGroup9(ctx); break;
    case 10:
      ctx.keep.base = 0;
      WriteFormattedRecord(ctx, 10, 1);
      break;
    case 11:
      ctx.keep.base = 0;
      WriteFormattedRecord(ctx, 11, x);
      break;
    default: break;
  }
}

void CloseSettingsFiles(Context& ctx) {
  CloseChannels(ctx, kUserFile);
  CloseChannels(ctx, kSiteFile);
}

}  // namespace kav
