// Requests, the fixture machine and outside-tool hashes for the command tests.
#include "CommandFixtures.hpp"

#include <fstream>
#include <stdexcept>

#include "support/ShellCommand.hpp"

namespace QuolenTest {

namespace fs = std::filesystem;

std::string transactionRequest(const std::string& name, const std::string& extraMembers)
{
    // The fixed header ("vesion" spelled as in the requests the host reads), followed by the
    // comma-led extraMembers, e.g. name "Sign" with no extras ends in
    // {"name":"Sign","vesion":"1"}}.
    return R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":")" + name
        + R"(","vesion":"1"})" + extraMembers + "}";
}

std::string sha256sumOf(const fs::path& path)
{
    // The hash is the first 64 characters of the output; a non-zero status or shorter output
    // throws instead of returning part of a hash.
    const ShellCommandResult result = runShellCommand("sha256sum " + shellQuoted(path.string()));
    if (result.status != 0 || result.output.size() < 64) {
        throw std::runtime_error("sha256sum failed: " + result.output);
    }
    return result.output.substr(0, 64);
}

FixtureMachine::FixtureMachine()
{
    // eth0 and wlan0 each get a device folder; lo gets an address but no device folder.
    putFile(sysfs / "class/net/eth0/address", "00:1a:2b:3c:4d:5e\n");
    fs::create_directories(sysfs / "class/net/eth0/device");
    putFile(sysfs / "class/net/wlan0/address", "aa:bb:cc:dd:ee:01\n");
    fs::create_directories(sysfs / "class/net/wlan0/device");
    putFile(sysfs / "class/net/lo/address", "00:00:00:00:00:00\n"); // virtual: no device
    putFile(sysfs / "class/dmi/id/board_serial", "BOARD 42\n");
    putFile(sysfs / "block/vda/device/serial", "DISK-1\n");
    // The udev and product folders exist but are left empty.
    fs::create_directories(udev);
    fs::create_directories(product);
}

std::string FixtureMachine::settingsMembers() const
{
    // Comma-led, to follow other members; the SPIDFolder path ends with a slash.
    return R"(, "SysfsRoot": ")" + sysfs.string() + R"(", "UdevDataRoot": ")" + udev.string()
        + R"(", "SPIDFolder": ")" + product.string() + R"(/")";
}

} // namespace QuolenTest
