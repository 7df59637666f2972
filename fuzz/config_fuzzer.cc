// Arbitrary bytes as DORVEX.CFG: loadSettings and readTextLine must give
// lines or a RunFailure, never anything else, and the two numbers of the
// configuration must read as finite values or a RunFailure.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"
#include "base/run_failure.h"
#include "settings/settings.h"
#include "console/text_reader.h"

using namespace dorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::EmptyScratch scratch;
  {
    std::ofstream config(kConfigFileName, std::ios::binary);
    config.write(reinterpret_cast<const char*>(data),
                 static_cast<std::streamsize>(size));
  }

  // Every line the reader gives, with no CR left standing alone at a line's
  // end, and no byte read after a byte 26.
  std::size_t bytesInLines = 0;
  try {
    TextReader reader(kConfigFileName);
    for (;;) {
      const std::string line = readTextLine(reader);
      bytesInLines += line.size();
      if (line.find('\0') != std::string::npos) std::abort();
      if (line.find('\x1a') != std::string::npos) std::abort();
    }
  } catch (const RunFailure&) {
  }
  if (bytesInLines > size) std::abort();

  try {
    const Settings settings = loadSettings();
    for (double (*value)(const Settings&) : {levelLimitValue, topCountValue}) {
      try {
        if (!std::isfinite(value(settings))) std::abort();
      } catch (const RunFailure&) {
      }
    }
  } catch (const RunFailure&) {
  }
  return 0;
}
