#pragma once
// The path table (ctx.paths, path numbers 1-18) and the path descriptions that the path editor
// lists: one row per kind of file location, in the editor's order.
#include <span>
#include <string_view>

#include "common/context.h"

namespace kav {

struct PathDescription {
  std::string_view text;  // shown as it stands, blanks included; empty ends the table
  int path = 0;           // path number 1-18
  char floppy = 0;        // 'A' or 'B': the drive of the standard two-floppy layout
};

// The table as stored: the rows, then a row with an empty description that ends it.
// Named by the design, called by no program: kept for the test that documents it.
std::span<const PathDescription> PathDescriptionTable();
// The rows before the ending row (18), counted by reading up to the empty description.
std::span<const PathDescription> PathDescriptions();

}  // namespace kav
