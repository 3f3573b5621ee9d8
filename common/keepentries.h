#pragma once
// The keep-table entries the program itself reads or sets, by name. Entries are absolute (the
// keep base does not apply). Where a value is not known to mean more, the name says where it is
// loaded from.

namespace kav::keep {

// Truth values, set at start-up.
constexpr int kTrue = 1;
constexpr int kFalse = 2;

// Header counters of the database files: the current value, which the program changes while
// the file is open, and the loaded copy, which the before-close step compares it with.
constexpr int kMasterCounter = 110, kMasterCounterLoaded = 3;
constexpr int kBidCounter = 134, kBidCounterLoaded = 4;
constexpr int kCostCounter = 115, kCostCounterLoaded = 5;
constexpr int kPrintCounter = 135, kPrintCounterLoaded = 6;
constexpr int kFormCounter = 130, kFormCounterLoaded = 7;
constexpr int kParameterCounter = 131, kParameterCounterLoaded = 8;
constexpr int kVendorCounter = 132, kVendorCounterLoaded = 9;
constexpr int kHelpCounter = 136, kHelpCounterLoaded = 138;
constexpr int kTemplateCounter = 137, kTemplateCounterLoaded = 139;

// The user file's settings bytes: record 1 bytes 70 and 71, record 4 byte 90.
constexpr int kUserRecord1Byte70 = 13;
constexpr int kDatabaseSet = 14;  // 1 = the live databases (KA1...), 0 = the starter set (KA0...)
constexpr int kUserRecord4Byte90 = 17;

// The kind of set-up the init block of the company-information update gives: 0 = floppies,
// 1 = hard disk; and the drive letter derived from it.
constexpr int kSetupKind = 15;
constexpr int kSetupDriveLetter = 45;

// Texts carried from the release 1.5 settings file (by their byte position there).
constexpr int kOldSettingsText17 = 42;
constexpr int kOldSettingsText39 = 44;
constexpr int kOldSettingsText100 = 24;
constexpr int kOldSettingsText135 = 25;
constexpr int kOldSettingsText170 = 26;

// The site file's current template and what is derived from it.
constexpr int kTemplateMaxDivisions = 31;
constexpr int kTemplateMaxAssemblies = 32;
constexpr int kTemplateMaxItems = 33;
constexpr int kTemplateChoice47 = 47;      // 1 or 2; anything else becomes 2
constexpr int kTemplateLastItemCode = 48;  // d x 1000 + 899 + e / (d x 10)
constexpr int kTemplateLastDivision = 49;  // d x 10 + 9
constexpr int kAnyOfOptions32To34 = 106;   // options 32, 33 and 34 or-ed together

// Option switches: option n is entry kOptionBase + n (OptionOn).
constexpr int kOptionBase = 50;
constexpr int Option(int n) { return kOptionBase + n; }

// The report file's name letter (0 or 1): the first or second of the database set's pair.
constexpr int kReportLetter = 90;

// The master file's header (record 2) and section table (record 3).
constexpr int kDivisions = 111;
constexpr int kAssemblies = 112;
constexpr int kItemRecords = 113;
constexpr int kSectionDRecords = 114;
constexpr int kSectionERecords = 129;
constexpr int kSectionA = 116;  // first records of the sections, and of the reserved region
constexpr int kSectionB = 117;
constexpr int kSectionC = 118;
constexpr int kSectionD = 120;
constexpr int kSectionE = 121;
constexpr int kReservedRegion = 122;
constexpr int kMasterLastRecord = 144;
// Derived when the master is opened.
constexpr int kLastItemCode = 145;      // 1000 x divisions + items + 899
constexpr int kLastDivision = 146;      // 10 x divisions + 9
constexpr int kUsableAssemblies = 142;  // the smaller of kAssemblies and kTemplateMaxAssemblies

// The report file's header: the counts of its two record kinds and two further words.
constexpr int kReportFirstKind = 125;
constexpr int kReportSecondKind = 126;
constexpr int kReportHeaderWord19 = 127;
constexpr int kReportHeaderWord21 = 128;

// The costs file's header words after its counter (bytes 17-18 and 19-20).
constexpr int kCostHeaderWord17 = 141;
constexpr int kCostHeaderWord19 = 140;

}  // namespace kav::keep
