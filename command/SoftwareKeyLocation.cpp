// Alias check and the two paths of a software key.
#include "command/SoftwareKeyLocation.hpp"

#include "app/OSTools.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/SoftwareKeyFiles.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace Quolen::Command {

namespace {

const char* const kKeyFileExtension = ".pfxk";
const char* const kPkcs12Ending = "_out.pfx";

// The longest file name a folder takes (Linux's NAME_MAX). Every name an alias ever needs, the
// key file, its kept copies and the PKCS#12 file, must fit, or an enrolment could be begun that
// can never be completed; temporary files are cut to fit whatever their target's name.
constexpr std::size_t kLongestFileName = 255;

std::size_t longestAlias()
{
    return kLongestFileName - std::max(std::strlen(kKeyFileExtension) + quolen::sign::kKeptKeyFileSuffix,
                                       std::strlen(kPkcs12Ending));
}

// The public key of the certificate in text; nothing for a text that is no certificate.
std::optional<quolen::sign::RsaPublicKey> certificateKeyOf(const std::string& text)
{
    try {
        return quolen::sign::DigitalCertificate(text).getPublicKey();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string folderOrThrow(const char* specialFolder, const char* what)
{
    std::string folder = App::getSpecialFolderPath(specialFolder);
    if (folder.empty()) {
        throw std::runtime_error(std::string("No ") + what + " folder for the key files");
    }
    return folder;
}

} // namespace

void checkAlias(const std::string& alias)
{
    // The alias comes from a page: it must stay a plain file name in the user's own folders.
    bool plainName = alias != "." && alias != ".." && alias.size() <= longestAlias();
    for (const char c : alias) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') {
            plainName = false;
        }
    }
    if (!plainName) {
        throw std::invalid_argument("Alias argument is invalid");
    }
}

std::string keyFilePathFor(const std::string& alias)
{
    return folderOrThrow("CSIDL_PROFILE", "profile") + "/" + alias + kKeyFileExtension;
}

std::string pendingKeyFileFor(const std::string& alias, const std::string& certificateText)
{
    const std::string newest = keyFilePathFor(alias);
    const std::vector<std::string> pending = quolen::sign::pendingKeyFiles(newest);
    if (const auto wanted = certificateKeyOf(certificateText)) {
        for (const std::string& file : pending) {
            if (quolen::sign::publicKeyOfKeyFile(file) == *wanted) {
                return file;
            }
        }
    }
    // No key of the alias is the certificate's: the newest one is opened, and the mismatch shows
    // where it always has, once the key is unlocked.
    return pending.empty() ? newest : pending.front();
}

std::string pkcs12OutputPathFor(const std::string& alias)
{
    return folderOrThrow("CSIDL_DESKTOPDIRECTORY", "desktop") + "/" + alias + kPkcs12Ending;
}

} // namespace Quolen::Command
