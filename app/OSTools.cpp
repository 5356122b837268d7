// The operating-system tools over the platform layer; the text forms of the Windows system
// queries are rebuilt here so the fingerprint and port logic read the same shapes.
#include "app/OSTools.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "app/CsvGrammar.hpp"
#include "app/Settings.hpp"
#include "platform/CryptoProviders.hpp"
#include "platform/ExecutablePath.hpp"
#include "platform/FilePermissions.hpp"
#include "platform/MachineData.hpp"
#include "platform/Processes.hpp"
#include "platform/SerialPorts.hpp"
#include "platform/SpecialFolders.hpp"
#include "app/ConfigurationFactory.hpp"
#include "tools/TextCase.hpp"
#include "tools/Utf8.hpp"

#ifndef QUOLEN_VERSION_MAJOR
#error "the product version comes from the build"
#endif

namespace Quolen::App {

namespace {

using Quolen::Tools::toUpperAscii;
using Quolen::Tools::utf8ToWide;
using Quolen::Tools::wideToUtf8;

// The same six characters as isspace in the "C" locale, but without depending on the locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Text made only of spaces comes back empty, because begin reaches end.
std::string trim(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Only A to Z change, so bytes of other UTF-8 characters pass through unchanged.
std::string toLowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The kernel's attribute tree; tests point it at a fixture.
std::string sysfsRoot()
{
    // The setting "SysfsRoot" falls back to "/sys".
    return settingText("SysfsRoot", "/sys");
}

// The adapter listing in the CSV form: "00-1A-2B-3C-4D-5E","eth0" per line.
std::string adapterListingCsv()
{
    std::string csv;
    for (const auto& adapter : Quolen::Platform::physicalNetworkAdapters(sysfsRoot() + "/class/net")) {
        // For example, "00:1a:2b:3c:4d:5e" becomes "00-1A-2B-3C-4D-5E". Each field is quoted, so
        // CsvGrammar reads the fields as quoted text.
        std::string mac = toUpperAscii(adapter.macAddress);
        std::replace(mac.begin(), mac.end(), ':', '-');
        csv += "\"" + mac + "\",\"" + adapter.name + "\"\r\n";
    }
    return csv;
}

// One serial-number table: the column header, then one serial per line; nothing when none.
std::string serialNumberTable(Quolen::Platform::HardwareKind kind)
{
    const auto serials = Quolen::Platform::hardwareSerialNumbers(kind, sysfsRoot());
    // With no serials there is no header line either, and the query answers with an empty text.
    if (serials.empty()) {
        return {};
    }
    std::string table = "SerialNumber\r\n";
    for (const auto& serial : serials) {
        table += serial + "\r\n";
    }
    return table;
}

// The Windows system queries that the fingerprint asks, answered from /sys.
const std::map<std::string, std::function<std::string()>>& systemQueries()
{
    using Quolen::Platform::HardwareKind;
    // The map is built once, on first use. Its keys are the exact single-spaced command texts that
    // runCommandLine looks up.
    static const std::map<std::string, std::function<std::string()>> queries = {
        {"getmac.exe /FO CSV /nh", adapterListingCsv},
        {"wmic memorychip get serialnumber", [] { return serialNumberTable(HardwareKind::MemoryChip); }},
        {"wmic baseboard get serialnumber", [] { return serialNumberTable(HardwareKind::Baseboard); }},
        {"wmic diskdrive get serialnumber", [] { return serialNumberTable(HardwareKind::DiskDrive); }},
    };
    return queries;
}

bool isMacAddress(const std::string& text)
{
    // Only spaces are trimmed here. What remains must be exactly 12 hexadecimal digits, such as
    // "001a2b3c4d5e".
    std::size_t begin = text.find_first_not_of(' ');
    std::size_t end = text.find_last_not_of(' ');
    if (begin == std::string::npos || end - begin + 1 != 12) {
        return false;
    }
    return std::all_of(text.begin() + static_cast<long>(begin), text.begin() + static_cast<long>(end) + 1,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

// The split uses blanks only, with no quoting: "a  \"b c\"" gives "a", "\"b" and "c\"". Runs of
// blanks never yield empty words.
std::vector<std::string> splitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : commandLine) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

std::string runCommandLine(std::wstring commandLine, std::function<void(std::string)> onOutput)
{
    const std::vector<std::string> words = splitCommandLine(wideToUtf8(commandLine));
    // The words are joined again with single spaces, so "getmac.exe  /FO CSV /nh" with extra
    // blanks still finds its query.
    std::string joined;
    for (const auto& word : words) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    std::string output;
    const auto& queries = systemQueries();
    if (const auto query = queries.find(joined); query != queries.end()) {
        output = query->second();
    } else if (!words.empty()) {
        output = Quolen::Platform::runAndCapture(words).output;
    }
    // The callback gets the same trimmed text that is returned.
    output = trim(output);
    onOutput(output);
    return output;
}

std::vector<std::string> parseMacAddresses(const std::string& csvText)
{
    CsvGrammar grammar;
    CsvGrammar::Rows rows;
    // The parse result is ignored, so rows read before a stop in the text still count.
    grammar.parse(csvText, rows); // rows from the start count even when the parse stops early
    std::vector<std::string> addresses;
    for (const auto& row : rows) {
        if (row.empty()) {
            continue;
        }
        std::string field = row.front();
        // "00-1A-2B-3C-4D-5E" becomes "001a2b3c4d5e". The empty last row, which comes after the
        // final line end, fails isMacAddress and is skipped.
        field.erase(std::remove(field.begin(), field.end(), '-'), field.end());
        field = toLowerAscii(field);
        if (isMacAddress(field)) {
            addresses.push_back(field);
        }
    }
    return addresses;
}

std::vector<std::string> getMacAddresses()
{
    std::vector<std::string> addresses;
    runCommandLine(L"getmac.exe /FO CSV /nh", [&addresses](std::string output) { addresses = parseMacAddresses(output); });
    return addresses;
}

std::string getHardwareSerialNumbers()
{
    const auto ignore = [](std::string) {};
    // Each table is trimmed before the three are joined, so they meet without a line end between
    // them: "SerialNumber\r\nA" followed by "SerialNumber\r\nB" gives
    // "SerialNumber\r\nASerialNumber\r\nB".
    return runCommandLine(L"wmic memorychip get serialnumber", ignore)
        + runCommandLine(L"wmic baseboard get serialnumber", ignore)
        + runCommandLine(L"wmic diskdrive get serialnumber", ignore);
}

std::vector<std::wstring> listSerialPorts()
{
    std::vector<std::wstring> names;
    for (const auto& port : Quolen::Platform::presentSerialPorts(sysfsRoot() + "/class/tty")) {
        names.push_back(utf8ToWide(port.friendlyName));
    }
    return names;
}

bool isProcessRunning(std::wstring name)
{
    return Quolen::Platform::isProcessRunning(wideToUtf8(name));
}

// This is true when at least one running process runs that program.
bool isOwnProgramRunning(std::wstring path)
{
    return !Quolen::Platform::processesRunningProgram(wideToUtf8(path)).empty();
}

std::uint32_t startProcess(std::wstring path, std::wstring arguments, unsigned waitSeconds, int outputDescriptor,
                           int errorDescriptor)
{
    // The working folder is whatever getConfigurationFilePath returns for folderOnly.
    const std::string workingFolder = Quolen::Tools::getConfigurationFilePath("", true);
    const int result = Quolen::Platform::startDetached(wideToUtf8(path), splitCommandLine(wideToUtf8(arguments)),
                                                       workingFolder, waitSeconds, outputDescriptor, errorDescriptor);
    // A negative result wraps around: -1 becomes 4294967295.
    return static_cast<std::uint32_t>(result);
}

std::wstring getExecutablePath()
{
    return utf8ToWide(Quolen::Platform::executablePath());
}

std::string getLogFolder()
{
    const std::string base = getSpecialFolderPath("CSIDL_COMMON_APPDATA");
    if (base.empty()) {
        // This throw is how initLogger ends in false when there is no folder for the log.
        throw std::runtime_error("No application-data folder for the log");
    }
    // The folder ends in "/", so initLogger can append the file name directly.
    const std::string folder = base + "/WebExtension-QuolenService/";
    Quolen::Platform::createPrivateFolder(folder);
    return folder;
}

std::vector<std::pair<std::string, std::string>> listCryptoProviders(std::string filter)
{
    // An empty filter keeps every provider. Otherwise the match is a case-insensitive ASCII
    // substring match, so "tok" keeps "UserToken".
    const std::string wanted = toUpperAscii(filter);
    const auto folders = settingList("P11KitModuleFolders", Quolen::Platform::defaultP11KitModuleFolders());
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& [name, modulePath] : Quolen::Platform::installedCryptoProviders(folders)) {
        if (wanted.empty() || toUpperAscii(name).find(wanted) != std::string::npos) {
            // Only the module's file name is kept: "/usr/lib/x.so" gives "x.so".
            kept.emplace_back(std::move(name), std::filesystem::path(modulePath).filename().string());
        }
    }
    return kept;
}

std::string getFileVersion()
{
    return std::to_string(QUOLEN_VERSION_MAJOR) + "." + std::to_string(QUOLEN_VERSION_MINOR) + "."
        + std::to_string(QUOLEN_VERSION_PATCH) + "." + std::to_string(QUOLEN_VERSION_TWEAK);
}

std::string getSpecialFolderPath(std::string name)
{
    using Quolen::Platform::SpecialFolder;
    // Only three folder names are known, and any other name gives an empty path.
    if (name == "CSIDL_DESKTOPDIRECTORY") {
        return Quolen::Platform::specialFolderPath(SpecialFolder::Desktop);
    }
    if (name == "CSIDL_PROFILE") {
        return Quolen::Platform::specialFolderPath(SpecialFolder::Profile);
    }
    if (name == "CSIDL_COMMON_APPDATA") {
        return Quolen::Platform::specialFolderPath(SpecialFolder::CommonAppData);
    }
    return {};
}

} // namespace Quolen::App
