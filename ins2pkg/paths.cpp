// The path descriptions.
#include "ins2pkg/paths.h"

#include <array>

namespace kav {
namespace {

// The order here is the order on the screen, not that of the path numbers. Each number from 1 to
// 18 appears once, so a save fills every path and no row overwrites another. A new row must go
// before the empty one, or it will not be listed.
constexpr std::array<PathDescription, kPathCount + 1> kTable{{
    {"Starter System Database", 8, 'B'},
    {"Full DB: Master, Asms, Buds", 2, 'B'},
    {"         Costs and Adjs", 14, 'B'},
    {"         Items", 3, 'B'},
    {"         Bids", 4, 'B'},
    {"Report Text File Output", 5, 'B'},
    {"Bid Note Files", 6, 'B'},
    {"Formulas", 12, 'A'},
    {"Sample Databases", 9, 'B'},
    {"Help Information", 11, 'A'},
    {"Program Initialization", 7, 'A'},
    {"Programs", 10, 'A'},
    {"Program Data and Reports", 13, 'A'},
    {"Spreadsheet Interface Output", 1, 'B'},
    {"Budget Interface File Output", 15, 'B'},
    {"Budget Interface Receiver   ", 16, 'A'},
    {"Vendor Interface File Output", 17, 'B'},
    {"Vendor Interface Receiver   ", 18, 'A'},
    {"", 0, 0},
}};

}  // namespace

std::span<const PathDescription> PathDescriptionTable() { return kTable; }

// The span points into the constant table, so it stays valid for the whole run.
std::span<const PathDescription> PathDescriptions() {
  std::size_t n = 0;
  while (n < kTable.size() && !kTable[n].text.empty()) ++n;
  return std::span<const PathDescription>(kTable).first(n);
}

}  // namespace kav
