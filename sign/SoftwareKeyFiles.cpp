// Software-key files, written atomically with owner-only permissions.
#include "sign/SoftwareKeyFiles.hpp"

#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"

#include "platform/FileReplacement.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace quolen::sign {

namespace {

// Runs a write of platform/FileReplacement and words its failure for path as a
// SerializeException.
void writeFile(const std::string& path, const std::function<void()>& write)
{
    try {
        write();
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

// The content goes to a new owner-only file in the same folder, flushed to disk,
// then renamed over path: readers see the old file or the whole new one, and a file
// that replaces a wider one still ends owner-only.
void replaceFile(const std::string& path, const std::string& content)
{
    writeFile(path, [&] { Quolen::Platform::replaceFileContentWithMode(path, content, 0600); });
}

std::string keptKeyFilePath(const std::string& path, unsigned number)
{
    return path + "." + std::to_string(number);
}

// The number of a kept copy's name ("<key file name>.<number>"); 0 for any other name.
unsigned keptNumberOf(const std::string& name, const std::string& keyFileName)
{
    if (name.size() <= keyFileName.size() + 1 || name.compare(0, keyFileName.size(), keyFileName) != 0 ||
        name[keyFileName.size()] != '.') {
        return 0;
    }
    const std::string digits = name.substr(keyFileName.size() + 1);
    if (digits.size() > 3 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return static_cast<unsigned>(std::stoul(digits));
}

} // namespace

void writeKeyPairFile(const FileRepository& repository, const std::wstring& password, const std::string& path)
{
    std::ostringstream text;
    repository.saveKeyPair(password, text);
    writeFile(path, [&] {
        Quolen::Platform::writeFileKeepingPrevious(
            path, text.str(), 0600, [&path](unsigned number) { return keptKeyFilePath(path, number); },
            kKeptKeyFileLimit);
    });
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

std::vector<std::string> pendingKeyFiles(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path keyFile(path);
    const std::string keyFileName = keyFile.filename().string();
    std::vector<std::pair<unsigned, std::string>> found;
    std::error_code error;
    if (fs::is_regular_file(keyFile, error)) {
        found.emplace_back(0, path);
    }
    const fs::path folder = keyFile.has_parent_path() ? keyFile.parent_path() : fs::path(".");
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const unsigned number = keptNumberOf(entry->path().filename().string(), keyFileName);
        std::error_code typeError;
        if (number != 0 && entry->is_regular_file(typeError)) {
            found.emplace_back(number, keptKeyFilePath(path, number));
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    for (auto& [number, file] : found) {
        files.push_back(std::move(file));
    }
    return files;
}

std::optional<RsaPublicKey> publicKeyOfKeyFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    try {
        return FileRepository::readPublicKey(in);
    } catch (const SerializeException&) {
        return std::nullopt;
    }
}

} // namespace quolen::sign
