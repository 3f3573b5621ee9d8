#pragma once
// The program context: every shared working value of the program in one explicit object, and
// the module objects that serve it (each binds itself here; see BoundModule). The program builds
// it with all its module objects as a ProgramContext (kavutil/programcontext.h); each test builds
// a fresh one with the objects of its layer and below.
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/filenumbers.h"

namespace kav {
namespace platform {
class DosFileSystem;
class Console;
class SystemValues;
}  // namespace platform

constexpr int kPathCount = 18;     // path numbers 1-18
constexpr int kDatabaseCount = 8;  // database numbers 1-8

// One row of the numbered file table (files 1-30).
struct FileRow {
  std::string baseName;  // blank-padded 8 characters in the table; empty = no file
  int database = 0;      // 0 = belongs to no database
  int recordLength = 0;  // 0 = none
  int path = 0;          // path number, 0 = current drive
};

// One row of the database table (databases 1-8).
struct DatabaseRow {
  int file = 0;
  std::string code;  // file name part after KA1 / KA0
  int livePath = 0;
  int starterPath = 0;
  std::string title;
};

// The keep table: numbered byte strings (entry 0 unused) with a base offset for relative numbers.
struct KeepTable {
  static constexpr int kEntries = 2000;  // highest entry number any init block, format or header uses is far below
  std::vector<std::string> entries = std::vector<std::string>(kEntries + 1);
  int base = 0;
  bool valid(int n) const { return n >= 1 && n <= kEntries; }
  // Entry n, or nullptr when n is out of range.
  std::string* at(int n) { return valid(n) ? &entries[static_cast<std::size_t>(n)] : nullptr; }
  const std::string* at(int n) const { return valid(n) ? &entries[static_cast<std::size_t>(n)] : nullptr; }
};

// Settings of the number routines; InitNumberSettings sets them back to these values.
struct NumberSettings {
  float compareTolerance = 0.0000005f;
  float roundTolerance = 0.001f;
  int defaultDigits = 7;
  bool lookalikes = true;    // letters that look like digits are read as digits
  bool grouping = true;      // "," inside a number is a grouping mark
  std::string fill;          // JustifyText fill character; empty = blank
  int scanPosition = 1;      // ReadNumberAt's next position (1-based)
};

// The one shared field description that ParseTypespec fills.
struct FieldDescription {
  char type = 0;
  int typeIndex = 0;
  float width = 0;
  float minimum = -1e15f;
  float maximum = 1e15f;
  float decimals = 0;
  std::string chars;
  std::string help;
};

// Settings that validation reads. Until the user file is read: currency "$", 2 money decimals,
// month-first dates with "/", division count 1, usable item count 1.
struct ValidationSettings {
  std::string currencySymbol = "$";
  int moneyDecimals = 2;
  int symbolAfter = 0;
  int symbolBlanks = 0;
  int dateOrder = 0;  // 1 = day first
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
  int divisionCount = 1;
  int itemCount = 1;
  int usableItemCount = 1;
  std::array<std::string, 11> registers{};  // memory registers 0-10
};

// The record length of a file opened with none given.
constexpr int kDefaultRecordLength = 128;

// Shared values of the file layer that callers fill before each call.
struct FileLayerValues {
  int fileNumber = 1;
  std::string fileName;
  int defaultRecordLength = kDefaultRecordLength;
  int recordLength = kDefaultRecordLength;
  int openMode = 0;
  int recordNumber = 1;
  bool fileFound = false;
  // The design's error-return switch: the register routines report a failure instead of ending
  // the program while it is on. The program never sets it; its code decides from a Status.
  bool errorReturn = false;
};

// Open modes of the file layer.
constexpr int kMustExist = 0;
constexpr int kOpenOrCreate = 1;
constexpr int kReplace = 2;
constexpr int kMustBeNew = 3;

// The stream file holds record format n as stream kFormatStreamBase + n and init block n as stream
// kInitBlockStreamBase + n.
constexpr int kFormatStreamBase = 0;
constexpr int kInitBlockStreamBase = 300;

// The states the module objects own, defined by their modules.
struct TypespecState;
struct FileLayerState;
struct ChannelState;
struct FormatState;
struct StreamState;
struct SettingsState;

// The module objects, each declared in its layer's header: the file layer (files/filepkg.h), the
// typespec tables (input/vfmtpkg.h), the channels and the record formats (channels/packpkg.h),
// the stream reader (channels/strmpkg.h) and the settings (settings/settings.h).
class FileLayer;
class Typespecs;
class Channels;
class Formats;
class Streams;
class SettingsTables;

struct Context {
  // The host stand-ins (not owned).
  platform::DosFileSystem* dos = nullptr;
  platform::Console* console = nullptr;
  platform::SystemValues* system = nullptr;

  // Shared working values.
  std::string record;        // record buffer
  float value = 0;           // value register
  float errorCode = 0;       // 0 = accepted or done
  std::string errorMessage;

  NumberSettings num;
  FieldDescription field;
  ValidationSettings validation;
  KeepTable keep;
  std::array<std::string, kPathCount + 1> paths{};           // path table, 1-18
  std::array<FileRow, kLastFileNumber + 1> files{};          // file table, 1-30
  std::array<DatabaseRow, kDatabaseCount + 1> databases{};  // database table, 1-8
  FileLayerValues io;

  int formatStreamBase = kFormatStreamBase;
  int initBlockStreamBase = kInitBlockStreamBase;

  bool alwaysAsk = false;  // DiskPrompt asks before its first probe
  bool dryRun = false;     // the next file-group copy only reports

  // The module objects that serve this context (not owned): each binds itself here when it is
  // built and unbinds itself when it goes. A copy of the context shares them.
  FileLayer* fileLayer = nullptr;
  Typespecs* typespecs = nullptr;
  Channels* channels = nullptr;
  Formats* formats = nullptr;
  Streams* streams = nullptr;
  SettingsTables* settingsTables = nullptr;
};

// The base of a module object: binds the object into its slot of the context for as long as it
// lives. A second object of the same module for one context is a logic error.
template <class T, T* Context::*Slot>
class BoundModule {
 public:
  BoundModule(const BoundModule&) = delete;
  BoundModule& operator=(const BoundModule&) = delete;

 protected:
  explicit BoundModule(Context& ctx) : ctx_(ctx) {
    if (ctx.*Slot != nullptr) throw std::logic_error("a module object is bound to the context twice");
    ctx.*Slot = static_cast<T*>(this);
  }
  ~BoundModule() { ctx_.*Slot = nullptr; }

 private:
  Context& ctx_;
};

// The base of a module object whose state is private to its source file: State is only declared
// in the header and defined in the source, where the object's constructor and destructor are
// defined too (both need State whole). The object owns its state from its construction on.
template <class T, T* Context::*Slot, class State>
class BoundModuleWithState : public BoundModule<T, Slot> {
 public:
  State& state() { return *state_; }

 protected:
  explicit BoundModuleWithState(Context& ctx)
      : BoundModule<T, Slot>(ctx), state_(std::make_unique<State>()) {}
  ~BoundModuleWithState() = default;

 private:
  std::unique_ptr<State> state_;
};

// The module object bound into the context's slot; a logic error when none is (the program's
// context, or a test's fixture of the layer, builds them).
template <class T>
T& BoundObject(T* slot, const char* module) {
  if (slot == nullptr) throw std::logic_error(std::string(module) + " is not bound to the context");
  return *slot;
}

}  // namespace kav
