#pragma once
// The error codes of refused answers and of a refused typespec: ValidateEntry, the number and
// code-sequence parsers and ParseTypespec leave one of these in the error code (0 = accepted).
// Some numbers name two refusals; the error message tells them apart. The typed functions give a
// refusal as a Status of kind Refused; ShowRefusal puts it where the register routines leave it.
#include <string>
#include <utility>

#include "common/context.h"
#include "common/status.h"

namespace kav::refusal {

constexpr int kBadTypespec = -1;          // "Unknown type", "Closing paren needed"
constexpr int kNumberRange = 1;           // "Enter number between ..."
constexpr int kTooLong = 2;               // "Enter up to n characters"
constexpr int kIllegalEntry = 3;          // "Illegal entry"
constexpr int kNoDecimalPoint = 4;        // "Decimal point not allowed"
constexpr int kTooManyDecimals = 5;       // "Too many digits after decimal point"
constexpr int kAmountRange = 8;           // "Enter $ amount up to ... or % up to ..."
constexpr int kIllegalCharacters = 10;    // "Illegal character(s) entered: ..."
constexpr int kSpellOutYes = 11;          // "Spell out YES"
constexpr int kChoice = 12;               // "Indicate choice by: ...", "Choose by first letter"
constexpr int kIllegalDate = 14;          // "Illegal Date.  Use format: ..."
constexpr int kEntryRequired = 16;        // "Entry required", "Entry Required"
constexpr int kTooShort = 17;             // "Enter at least n character(s)"
constexpr int kIllegalTime = 19;          // "Illegal time"
constexpr int kFactorRange = 20;          // "Enter factor between ..."
constexpr int kNegativeFactor = 21;       // "Factor cannot be negative"
constexpr int kDivisionRange = 21;        // "Divisions numbered 1 to n"
constexpr int kItemRange = 22;            // "Items numbered xx.x00 to xx.xnn"
constexpr int kPathStart = 22;            // "Path must begin with \ or ."
constexpr int kCodeRange = 23;            // "Numbers in code sequence must be between 0 and 255"
constexpr int kCodeSequenceTooLong = 24;  // "Code Sequence cannot exceed n characters"
constexpr int kCodeCharacter = 25;        // "Illegal character in Code Sequence"
constexpr int kNoDriveHere = 27;          // "Drive letter not allowed here"
constexpr int kNoPathHere = 28;           // "Path not allowed here"
constexpr int kIllegalDrive = 28;         // "Illegal drive letter"

// A refusal as a value.
inline Status Refused(int code, std::string message) { return {StatusKind::Refused, code, std::move(message)}; }

// The outcome in the shared values: the error code gets the number (0 when accepted) and, for a
// refusal, the error message its words.
inline void ShowRefusal(Context& ctx, const Status& s) {
  ctx.errorCode = static_cast<float>(s.number);
  if (!s.ok()) ctx.errorMessage = s.text;
}

}  // namespace kav::refusal
