#include "rank/ranking.h"

namespace dorvex {

void rankConferences() {}

}  // namespace dorvex
