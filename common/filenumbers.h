#pragma once
// The file numbers the program names: rows of the file table, each opened on the channel with
// the same number.

namespace kav {

constexpr int kLastFileNumber = 30;  // file numbers, and the channels, run from 1 to 30

constexpr int kMasterFile = 2;
constexpr int kItemsFile = 3;
constexpr int kBidsFile = 4;
constexpr int kAssembliesFile = 5;
constexpr int kBudgetsFile = 6;
constexpr int kVendorsFile = 7;
constexpr int kReportFile = 8;
constexpr int kHelpFile = 10;
constexpr int kSuggestionsFile = 12;
constexpr int kInitFile = 13;
constexpr int kCostsFile = 15;
constexpr int kPrintFile = 17;
constexpr int kUserFile = 20;
constexpr int kSiteFile = 21;
constexpr int kTemplatesFile = 23;
constexpr int kFormsFile = 24;
constexpr int kParametersFile = 25;

}  // namespace kav
