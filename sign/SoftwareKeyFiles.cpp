// Software-key files, written atomically with owner-only permissions.
#include "sign/SoftwareKeyFiles.hpp"

#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"

#include "platform/FileReplacement.hpp"

#include <cstring>
#include <fstream>
#include <sstream>

namespace quolen::sign {

namespace {

// The content goes to a new owner-only file in the same folder, flushed to disk,
// then renamed over path: readers see the old file or the whole new one, and a key
// file that replaces a wider one still ends owner-only.
void replaceFile(const std::string& path, const std::string& content)
{
    try {
        Quolen::Platform::replaceFileContentWithMode(path, content, 0600);
    } catch (const Quolen::Platform::FileReplacementError& error) {
        const char* what = "Cannot write file";
        switch (error.step()) {
        case Quolen::Platform::FileReplacementStep::Create:
            what = "Cannot create file";
            break;
        case Quolen::Platform::FileReplacementStep::Write:
            break;
        case Quolen::Platform::FileReplacementStep::Rename:
            what = "Cannot replace file";
            break;
        }
        throw SerializeException(std::string(what) + " \"" + path + "\": " + std::strerror(error.code().value()));
    }
}

} // namespace

void writeKeyPairFile(const FileRepository& repository, const std::wstring& password, const std::string& path)
{
    std::ostringstream text;
    repository.saveKeyPair(password, text);
    replaceFile(path, text.str());
}

void writePkcs12File(FileRepository& repository, const std::wstring& password, const std::string& path)
{
    // The repository counts as saved only once the file is in place.
    repository.saveAsPkcs12(password, [&path](const std::string& der) { replaceFile(path, der); });
}

FileRepository readKeyPairFile(const std::wstring& password, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw SerializeException("Cannot open key file \"" + path + "\"");
    }
    return FileRepository::loadKeyPair(password, in, wideConverter.from_bytes(path));
}

} // namespace quolen::sign
