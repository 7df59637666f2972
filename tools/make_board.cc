// make_board: writes a board's message base from a text description, for the
// example board and for trying dorvex out.
//
//   make_board DESCRIPTION DIRECTORY
//   make_board --synthetic COUNT DIRECTORY
//
// The description holds one item a line ('#' starts a comment):
//   network <number> <name>
//   conference <level> <networks> <flags> <messages> <name>
// <networks> is a comma-separated list of network numbers (1-16) or "-";
// <flags> holds N (networked) and F (flagged) or is "-"; <messages> is a count
// or "-" for no header file. Conferences are numbered in the order given.
//
// --synthetic makes a board of COUNT conferences for measuring: half of them
// networked across 16 networks, one in ten flagged, one in twenty above level
// 100, header files (sparse) of 0 to 99999 messages.

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "board_fixture.h"

namespace {

using dorvex::testing::FixtureBoard;
using dorvex::testing::FixtureConference;

[[noreturn]] void fail(const std::string& where, const std::string& why) {
  throw std::runtime_error(where + ": " + why);
}

std::string restOfLine(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

FixtureConference parseConference(std::istringstream& in, const std::string& where) {
  int level;
  std::string networks, flags, messages;
  if (!(in >> level >> networks >> flags >> messages)) fail(where, "expected level, networks, flags, messages, name");
  FixtureConference conference;
  conference.level = static_cast<std::int16_t>(level);
  if (networks != "-") {
    std::istringstream list(networks);
    for (std::string number; std::getline(list, number, ',');) {
      const int network = std::stoi(number);
      if (network < 1 || network > 16) fail(where, "network numbers are 1 to 16");
      if (network <= 8) {
        conference.networkLow |= static_cast<std::uint8_t>(1u << (network - 1));
      } else {
        conference.networkHigh |= static_cast<std::uint8_t>(1u << (network - 9));
      }
    }
  }
  for (const char flag : flags) {
    if (flag == 'N') conference.flags |= 1;
    else if (flag == 'F') conference.flags |= 2;
    else if (flag != '-') fail(where, "flags are N, F or -");
  }
  if (messages != "-") conference.headerBytes = dorvex::testing::messagesBytes(std::stoull(messages));
  conference.name = restOfLine(in);
  return conference;
}

FixtureBoard readDescription(const std::string& path) {
  std::ifstream file(path);
  if (!file) fail(path, "cannot open");
  FixtureBoard board;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string where = path + ":" + std::to_string(number);
    std::istringstream in(line);
    std::string kind;
    if (!(in >> kind) || kind[0] == '#') continue;
    if (kind == "network") {
      std::size_t index;
      if (!(in >> index) || index < 1 || index > 16) fail(where, "network numbers are 1 to 16");
      if (!board.networks) board.networks.emplace();
      if (board.networks->size() < index) board.networks->resize(index);
      (*board.networks)[index - 1] = restOfLine(in);
    } else if (kind == "conference") {
      board.conferences.push_back(parseConference(in, where));
    } else {
      fail(where, "unknown item '" + kind + "'");
    }
  }
  return board;
}

FixtureBoard syntheticBoard(std::size_t count) {
  FixtureBoard board;
  board.networks.emplace();
  for (int k = 1; k <= 16; ++k) board.networks->push_back("Network " + std::to_string(k));
  std::uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return seed >> 33;
  };
  for (std::size_t n = 1; n <= count; ++n) {
    FixtureConference conference;
    conference.name = "Conference number " + std::to_string(n);
    conference.level = static_cast<std::int16_t>(n % 20 == 0 ? 200 : 10);
    if (n % 2 == 0) {
      const unsigned network = static_cast<unsigned>(next() % 16);
      conference.flags |= 1;
      if (network < 8) {
        conference.networkLow = static_cast<std::uint8_t>(1u << network);
      } else {
        conference.networkHigh = static_cast<std::uint8_t>(1u << (network - 8));
      }
    }
    if (n % 10 == 3) conference.flags |= 2;
    conference.headerBytes = dorvex::testing::messagesBytes(next() % 100000);
    board.conferences.push_back(conference);
  }
  return board;
}

}  // namespace

int main(int argc, char** argv) {
  const bool synthetic = argc == 4 && std::string(argv[1]) == "--synthetic";
  if (argc != 3 && !synthetic) {
    std::cerr << "usage: make_board DESCRIPTION DIRECTORY\n"
                 "       make_board --synthetic COUNT DIRECTORY\n";
    return 2;
  }
  try {
    if (synthetic) {
      const FixtureBoard board = syntheticBoard(std::stoul(argv[2]));
      board.writeTo(argv[3]);
      std::size_t listed = 0, networked = 0, flagged = 0;
      for (const FixtureConference& conference : board.conferences) {
        if (conference.level >= 100) continue;
        ++listed;
        if (conference.flags & 1) ++networked;
        if (conference.flags & 2) ++flagged;
      }
      // What the benchmark divides by: conferences below level 100.
      std::cout << "listed " << listed << " networked " << networked
                << " flagged " << flagged << '\n';
    } else {
      readDescription(argv[1]).writeTo(argv[2]);
    }
  } catch (const std::exception& error) {
    std::cerr << "make_board: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
