// Shared pieces of the command tests: requests as the extension sends them, a fixture machine
// (kernel attribute tree, udev database, product folder) and hashes taken with outside tools.
#pragma once

#include <filesystem>
#include <string>

#include "support/TempDir.hpp"
#include "support/TestHelpers.hpp"

namespace QuolenTest {

/// The request of a transaction with extra top-level members (each "key": value, comma-led).
std::string transactionRequest(const std::string& name, const std::string& extraMembers = "");

/// The lower-case SHA-256 of a file's bytes as sha256sum prints it.
std::string sha256sumOf(const std::filesystem::path& path);

/// A machine with two physical adapters (and a virtual one), a baseboard and a disk serial,
/// an empty udev database and an empty product folder, all under one temporary folder.
struct FixtureMachine {
    TempDir dir;
    std::filesystem::path sysfs = dir / "sys";
    std::filesystem::path udev = dir / "udev";
    std::filesystem::path product = dir / "Product Folder";

    FixtureMachine();

    /// The MAC addresses as the fingerprint writes them, in adapter-name order.
    static constexpr const char* firstMac = "001a2b3c4d5e";
    static constexpr const char* secondMac = "aabbccddee01";
    /// The serial numbers with the blanks, line ends and column headers taken out.
    static constexpr const char* serial = "BOARD42DISK-1";

    /// The settings members that point the host at this machine (comma-led, for server.json).
    std::string settingsMembers() const;
};

} // namespace QuolenTest
