// The running program's own file path.
#pragma once

#include <string>

namespace Quolen::Platform {

/// @return the absolute path of the running executable (/proc/self/exe); empty when unknown.
std::string executablePath();

} // namespace Quolen::Platform
