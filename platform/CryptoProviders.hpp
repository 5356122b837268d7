// The cryptographic providers installed on this machine: the ones our own store layer implements.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Quolen::Platform {

/// @return (provider name, file name of the module that implements it), in a fixed order.
std::vector<std::pair<std::string, std::string>> installedCryptoProviders();

} // namespace Quolen::Platform
