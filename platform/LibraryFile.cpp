// Library lookup as the dynamic loader does it, and the ownership checks of a file and its folders.
#include "platform/LibraryFile.hpp"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace quolen::platform {

namespace {

// Follows symbolic links, so a link to a regular file counts; a missing or unreadable path gives
// false.
bool isRegularFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Entries of the loader's cache that this process's loader accepts: the C
// library's own flags for the architecture (other word sizes are skipped).
#if defined(__x86_64__)
constexpr std::int32_t cacheEntryFlags = 0x0303; // FLAG_ELF_LIBC6 | FLAG_X8664_LIB64
#elif defined(__aarch64__)
constexpr std::int32_t cacheEntryFlags = 0x0a03; // FLAG_ELF_LIBC6 | FLAG_AARCH64_LIB64
#else
// Being negative, it makes findInLoaderCache return "" before the cache is opened.
constexpr std::int32_t cacheEntryFlags = -1; // cache not read on other architectures
#endif

constexpr const char* loaderCachePath = "/etc/ld.so.cache";
// 64 MiB; a cache file larger than this is treated as listing nothing.
constexpr std::size_t loaderCacheLimit = 64u << 20;

} // namespace

std::vector<std::string> loaderSearchFolders()
{
    std::vector<std::string> folders;
    // A null name gives a handle to the program itself, whose search folders dlinfo then reports;
    // the dlclose at the end releases it.
    void* program = ::dlopen(nullptr, RTLD_NOW);
    if (program == nullptr) {
        return folders;
    }
    Dl_serinfo size{};
    // The first call only fills in the size the whole block needs and the folder count; a size
    // smaller than the structure itself leaves nothing to read.
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        // Dl_serinfo ends in a flexible array; the block holds it and the texts.
        std::unique_ptr<char[], void (*)(void*)> block(static_cast<char*>(std::malloc(size.dls_size)), std::free);
        auto* info = reinterpret_cast<Dl_serinfo*>(block.get());
        if (info != nullptr) {
            // The second call expects the size and count from the first call already in the block,
            // so they are copied in before it.
            std::memcpy(info, &size, sizeof size);
            if (::dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
                for (unsigned int i = 0; i < info->dls_cnt; ++i) {
                    folders.emplace_back(info->dls_serpath[i].dls_name);
                }
            }
        }
    }
    ::dlclose(program);
    return folders;
}

// The "glibc-ld.so.cache1.1" layout. Entries in glibc-hwcaps subfolders are
// passed over: the plain entry is the one every processor can load.
std::string findInLoaderCache(const std::string& name)
{
    if (cacheEntryFlags < 0) {
        return std::string();
    }
    std::ifstream in(loaderCachePath, std::ios::binary);
    std::string cache;
    // A missing or unreadable cache leaves the string empty, which the size check below rejects.
    cache.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    constexpr char magic[] = "glibc-ld.so.cache1.1";
    constexpr std::size_t headerSize = 48;
    constexpr std::size_t entrySize = 24;
    if (cache.size() < headerSize || cache.size() > loaderCacheLimit || cache.compare(0, 20, magic) != 0) {
        return std::string();
    }
    auto read32 = [&cache](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, cache.data() + at, sizeof value);
        return value;
    };
    // A string of the cache: offsets count from the header, and the text ends at a NUL.
    auto text = [&cache](std::uint32_t at) {
        if (at >= cache.size()) {
            return std::string();
        }
        const std::size_t end = cache.find('\0', at);
        return end == std::string::npos ? std::string() : cache.substr(at, end - at);
    };
    const std::uint32_t count = read32(20);
    // Keeps every entry inside the file: a 1,000-byte cache allows at most (1000 − 48) / 24 = 39
    // entries.
    if (count > (cache.size() - headerSize) / entrySize) {
        return std::string();
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entry i starts at 48 + 24·i, e.g. 96 for i = 2, with the flags at +0, the name's offset
        // at +4, the path's offset at +8 and the hwcap at +16.
        const std::size_t entry = headerSize + i * entrySize;
        std::uint64_t hwcap = 0;
        std::memcpy(&hwcap, cache.data() + entry + 16, sizeof hwcap);
        // The first entry that matches all three tests wins; later duplicates are never looked at.
        if (static_cast<std::int32_t>(read32(entry)) == cacheEntryFlags && hwcap == 0
            && text(read32(entry + 4)) == name) {
            return text(read32(entry + 8));
        }
    }
    return std::string();
}

namespace {

std::string searchLoaderPath(const std::string& name)
{
    // Folders are tried in the loader's order, and the cache only when none of them holds a
    // regular file of that name.
    for (const std::string& folder : loaderSearchFolders()) {
        const std::string candidate = folder + "/" + name;
        if (isRegularFile(candidate)) {
            return candidate;
        }
    }
    return findInLoaderCache(name);
}

std::string canonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // realpath fails for a missing file, giving "", which callers treat as not found.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "/usr/lib/x.so" gives "/usr/lib", while "/lib" or a path without any slash gives "/", so
    // walking parents always ends at the root.
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool isBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/") {
        return true;
    }
    // The slash check keeps plain prefixes from matching: with folder "/usr/lib", "/usr/lib/x.so"
    // is below it but "/usr/lib64/x.so" is not.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Only root may have written it or be able to replace it.
void requireRootOnly(const std::string& what, const struct stat& status)
{
    if (status.st_uid != 0) {
        throw UntrustedLibraryError(what + " is not owned by root");
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw UntrustedLibraryError(what + " is writable by group or others");
    }
}

} // namespace

LibraryFile locateLibrary(const std::string& pathOrName)
{
    if (pathOrName.empty()) {
        throw DynamicLibraryError("Cannot load a library without a name");
    }
    // Only bare names are searched; a name with a slash is used as given, and realpath resolves a
    // relative one against the current folder.
    const std::string named =
        pathOrName.find('/') != std::string::npos ? pathOrName : searchLoaderPath(pathOrName);
    // The canonical spelling is what requireTrustedLibrary compares against trusted folders;
    // device and inode pin the exact file that was found.
    const std::string path = named.empty() ? std::string() : canonicalPath(named);
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        throw DynamicLibraryError("Cannot find " + pathOrName);
    }
    return LibraryFile{path, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

void requireTrustedLibrary(const LibraryFile& file, const std::vector<std::string>& trustedFolders)
{
    struct stat status {};
    if (::stat(file.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw UntrustedLibraryError(file.path + " is not a regular file");
    }
    for (const std::string& folder : trustedFolders) {
        // Trusted folders are resolved too, so both sides of isBelow use resolved spellings; an
        // empty or missing folder is skipped.
        const std::string trusted = folder.empty() ? std::string() : canonicalPath(folder);
        if (!trusted.empty() && isBelow(file.path, trusted)) {
            return;
        }
    }
    // Outside trusted folders the file and then each folder from its parent up to "/" must be
    // root-only; the first one that fails throws.
    requireRootOnly(file.path, status);
    for (std::string folder = parentOf(file.path);; folder = parentOf(folder)) {
        if (::stat(folder.c_str(), &status) != 0) {
            throw UntrustedLibraryError("folder " + folder + " cannot be examined");
        }
        requireRootOnly("folder " + folder, status);
        if (folder == "/") {
            break;
        }
    }
}

} // namespace quolen::platform
