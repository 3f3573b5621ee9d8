#pragma once
// The common helper functions: tolerant comparisons, rounding to a step, field readers, text
// overlays, keep-table readers, drive and path prefixes and database file names. They keep no
// state; they read the tolerances, record buffer and tables of the context.
// Positions count from 1. Truth results are bool here; stored truth values are -1 / 0 (Truth()).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/fields.h"

namespace kav {

// Comparisons with the comparison tolerance (strict: a difference equal to it is not "nearly").
bool NearlyEqual(const Context& ctx, float a, float b);
bool ClearlyLess(const Context& ctx, float a, float b);
bool ClearlyGreater(const Context& ctx, float a, float b);
bool NearlyZero(const Context& ctx, float a);
bool IsNonZero(float x);  // INT(x) <> 0
bool IsZero(float x);     // INT(x) = 0

// Arithmetic.
float PositivePart(float x);
float MinOf(float a, float b);
float MaxOf(float a, float b);
float FactorValue(float x);
float RoundUpToStep(const Context& ctx, float x, float step);
float RoundDownToStep(const Context& ctx, float x, float step);
float RoundToStep(const Context& ctx, float x, float step);
std::int16_t SignedFromWord(float x);
float WordFromSigned(std::int16_t v);

// Field readers on the record buffer (the codings: common/fields.h).
int RecordByte(const Context& ctx, int p);
int RecordOffsetByte(const Context& ctx, int p);
std::int16_t RecordInt(const Context& ctx, int p);
float RecordReal(const Context& ctx, int p);
std::string RecordText(const Context& ctx, int p, int n);

// Trimmers, one per set of blank characters: the typed blanks (blank, NUL and tab, what answers
// are trimmed of), blanks and tabs (lines read at the update dialogues), and blanks alone.
bool IsBlankCharacter(char c);  // a typed blank
std::string_view TrimTypedBlanks(std::string_view s);
std::string_view TrimTrailingTypedBlanks(std::string_view s);
std::string_view TrimBlanksAndTabs(std::string_view s);
std::string_view TrimTrailingSpaces(std::string_view s);

// Text shaping.
std::string CollapseBlanks(std::string_view s);
std::string UpperCaseAscii(std::string_view s);  // a-z to A-Z, other bytes as they are
std::string OverlayLeft(std::string_view templ, std::string_view s);
std::string OverlayRight(std::string_view templ, std::string_view s);
std::string OverlayCentre(std::string_view templ, std::string_view s);
bool IsYes(std::string_view s);

// Keep table (entries out of range read as empty).
float KeepReal(const Context& ctx, int n);
float KeepRealRel(const Context& ctx, int j);
std::int16_t KeepInt(const Context& ctx, int n);
std::int16_t KeepIntRel(const Context& ctx, int j);
std::string* KeepRef(Context& ctx, int j);  // entry j + base; nullptr when out of range
bool OptionOn(const Context& ctx, float x);
// Stores a real into absolute entry n (ignored when out of range; returns false then).
bool SetKeepReal(Context& ctx, int n, float v);
bool SetKeepText(Context& ctx, int n, std::string_view bytes);

// Drives, paths and file names.
std::string PathPrefix(const Context& ctx, std::string_view d);
std::string PathOfNumber(const Context& ctx, int n);
std::string FileDirectory(const Context& ctx, int f, int live);
std::string DatabaseFileName(const Context& ctx, int f, int live);
std::string CurrentFileName(const Context& ctx, int f);
int DriveNumber(std::string_view s);

}  // namespace kav
