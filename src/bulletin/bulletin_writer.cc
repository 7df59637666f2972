#include "bulletin/bulletin_writer.h"

namespace dorvex {

void writeBulletin(const Settings&) {}

}  // namespace dorvex
