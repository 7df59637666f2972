#pragma once

#include <string>

#include "platform/limits.h"

namespace dorvex {

// The configuration file, in the current directory.
inline constexpr char kConfigFileName[] = "DORVEX.CFG";

// The longest header text the bulletin's header bar holds.
inline constexpr std::size_t kMaxHeaderLength = 69;

// The longest path the system opens is kMaxPathBytes (platform/limits.h): a
// longer path line can never name a file.

// The settings of one run: the texts of DORVEX.CFG's lines, unchanged (no
// blank trimmed, no case changed, no separator added). Lines 1 and 8 are read
// and not held. Filled once by loadSettings and only read afterwards.
struct Settings {
  // Line 2: joined directly before "MCONF.DAT", the header file names and
  // "NETWORK.DAT"; ends in a path separator, or is empty for the current
  // directory.
  std::string MessageBasePath;
  // Line 3: the bulletin's path and name without extension; ".BBS" follows.
  std::string BulletinPath;
  // Line 4: a conference is listed when its level is below this number.
  // Converted where it is used (levelLimitValue), not at loading.
  std::string LevelLimit;
  // Line 5: flagged conferences are listed only when this whole text, with
  // a-z raised to A-Z, is "Y".
  std::string IncludeFlagged;
  // Line 6: the title of the bulletin's header bar; longer than
  // kMaxHeaderLength stops the run.
  std::string Header;
  // Line 7: above 0, the bulletin is one table of this many rows; 0 or below,
  // the whole ranking in pages. Converted where it is used (topCountValue).
  std::string TopCount;
};

// Reads the first eight lines of the configuration file at `path` with
// readTextLine; whatever follows them is not read. Converts no number.
// Raises RunFailure when the file cannot be opened or read, is not a regular
// file, ends before its eighth line ("DORVEX.CFG: has 7 lines; 8 are read,
// and lines 1 and 8 may be empty", or the LF-only hint), or
// line 2 or 3 is longer than any path can be (kMaxPathBytes).
Settings loadSettings(const std::string& path = kConfigFileName);

// The failure line of a header longer than kMaxHeaderLength
// ("DORVEX.CFG line 6: the header is 70 characters long, more than 69");
// empty for a header that fits.
std::string headerLengthFailure(const Settings& settings);

// Why the bulletin's directory (line 3's, when it names one) cannot take
// the bulletin: "the bulletin's directory display/ does not exist
// (DORVEX.CFG line 3)", "... is not a directory ...", "... cannot be
// written: Permission denied ..."; empty when it can. A run and a check ask
// before the scan, so that a mistyped directory costs nothing.
std::string bulletinDirectoryFailure(const Settings& settings);

// The longest name of one file (the bulletin's, with ".BBS") that file
// systems hold.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The line a run meets at the bulletin when its name is longer than a file
// system holds ("cannot replace NAME.BBS: File name too long"); empty for
// a name that fits. Asked before anything is written.
std::string bulletinNameFailure(const Settings& settings);

// leadingNumber of LevelLimit and of TopCount, taken anew on every call.
// Raise RunFailure naming the configuration line when the text breaks a rule
// of leadingNumber.
double levelLimitValue(const Settings& settings);
double topCountValue(const Settings& settings);

}  // namespace dorvex
