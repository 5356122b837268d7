// The store layer of this program is the only provider there is; it lives in the executable itself.
#include "platform/CryptoProviders.hpp"

#include "platform/ExecutablePath.hpp"

namespace Quolen::Platform {

std::vector<std::pair<std::string, std::string>> installedCryptoProviders()
{
    const std::string executable = executablePath();
    const auto slash = executable.rfind('/');
    const std::string module = slash == std::string::npos ? executable : executable.substr(slash + 1);
    return {{"Microsoft Enhanced RSA and AES Cryptographic Provider", module}};
}

} // namespace Quolen::Platform
