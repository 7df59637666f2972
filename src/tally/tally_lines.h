#pragma once

// The lines of the work files CONF.BAK and CONF2.BAK. Each is a fixed number
// of single-byte characters followed by CR LF; they are read back by that
// length, so that a conference name holding bytes 10, 13 or 26 stays inside
// its line.
//
// TallyLine (CONF.BAK), 39 characters:
//   columns  1-5   message count, right-aligned with blanks
//   columns  6-35  conference name, fitted to 30
//   columns 36-39  conference number (area), right-aligned with blanks
// TaggedLine (CONF2.BAK, CONF.MBS), 59 characters: the TallyLine, then
//   columns 40-59  network label, fitted to 20

#include <cstddef>
#include <cstdint>

#include "run/files.h"

namespace dorvex {

inline constexpr char kLineEnd[] = "\r\n";
inline constexpr std::size_t kLineEndBytes = 2;

inline constexpr std::size_t kCountColumn = 0;
inline constexpr std::size_t kCountWidth = 5;
inline constexpr std::size_t kNameColumn = 5;
inline constexpr std::size_t kNameWidth = 30;
inline constexpr std::size_t kAreaColumn = 35;
inline constexpr std::size_t kAreaWidth = 4;
inline constexpr std::size_t kLabelColumn = 39;
inline constexpr std::size_t kLabelWidth = 20;

inline constexpr std::size_t kTallyLineChars = 39;
inline constexpr std::size_t kTaggedLineChars = 59;

// Reads the next line of `file`, `chars` characters and CR LF, into `text`
// (without the CR LF); false at the end of the file. Raises RunFailure
// "NAME line K: is not a 59-character line ended by CR LF" for anything
// else, `lineNumber` being K.
// REQUIRES: chars <= kTaggedLineChars.
bool readFixedLine(InputFile& file, std::size_t chars, std::uint64_t lineNumber,
                   char* text);

}  // namespace dorvex
