// The byte vector that crosses the signing library's interfaces.
#pragma once

#include <vector>

namespace quolen::sign {

using Bytes = std::vector<unsigned char>;

} // namespace quolen::sign
