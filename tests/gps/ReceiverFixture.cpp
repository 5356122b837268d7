// Attribute trees and a fake receiver for the GetGeoCoordinate tests.
#include "ReceiverFixture.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/TestHelpers.hpp"

namespace GpsTest {

namespace fs = std::filesystem;
using QuolenTest::putFile;

void ReceiverTree::addPort(const std::string& tty, const std::string& devName, const std::string& vendor,
                           const std::string& product)
{
    // Each port gets its own USB device. The first port is usb1/1-1 with interface 1-1:1.0 and
    // MINOR=1, and the second is 1-2 with MINOR=2.
    const std::string usbName = "1-" + std::to_string(++m_usbDevices);
    const fs::path usb = m_root / "devices/pci0000:00/usb1" / usbName;
    // idVendor and idProduct sit in the USB device, one level above the interface that the tty's
    // device link points to.
    putFile(usb / "idVendor", vendor + "\n");
    putFile(usb / "idProduct", product + "\n");
    fs::create_directories(usb / (usbName + ":1.0"));
    const fs::path entry = m_root / "class/tty" / tty;
    putFile(entry / "uevent", "MAJOR=166\nMINOR=" + std::to_string(m_usbDevices) + "\nDEVNAME=" + devName + "\n");
    // The link is made last, after its target folder exists.
    fs::create_directory_symlink(usb / (usbName + ":1.0"), entry / "device");
}

void ReceiverTree::addBuiltInPort(const std::string& tty)
{
    const fs::path uart = m_root / "devices/platform/serial8250";
    // create_directories accepts a folder that already exists, so several built-in ports can share
    // this one.
    fs::create_directories(uart);
    const fs::path entry = m_root / "class/tty" / tty;
    putFile(entry / "uevent", "MAJOR=4\nMINOR=64\nDEVNAME=" + tty + "\n");
    fs::create_directory_symlink(uart, entry / "device");
}

FakeReceiver::FakeReceiver(QuolenTest::PseudoTerminal& terminal, std::string sentences, Behaviour behaviour)
    : m_terminal(terminal), m_sentences(std::move(sentences)), m_behaviour(behaviour), m_thread([this] { run(); })
{
}

FakeReceiver::~FakeReceiver()
{
    // run checks the flag at least every 200 ms, so the join waits about that long at most.
    m_stop = true;
    m_thread.join();
}

void FakeReceiver::run()
{
    using namespace std::chrono_literals;
    // Waits in 50 ms slices, so a stop is noticed even if the port is never opened.
    while (!m_stop && !m_terminal.waitUntilOpenedAsSerialPort(50ms)) {
    }
    if (m_stop) {
        return;
    }
    m_opened = true;
    if (m_behaviour == Behaviour::goesAway) {
        m_terminal.closeMaster();
        return;
    }
    while (!m_stop) {
        // What does not fit while nobody reads is simply lost, as on a real line.
        if (!m_sentences.empty()) {
            // The whole batch is sent again every 200 ms.
            m_terminal.send(m_sentences);
        }
        std::this_thread::sleep_for(200ms);
    }
}

std::string sentence(const std::string& body)
{
    // XOR of every body byte, printed as two uppercase hex digits. For the body "AB", 0x41 ^ 0x42
    // = 0x03 gives "$AB*03\r\n".
    unsigned char checksum = 0;
    for (char c : body) {
        checksum ^= static_cast<unsigned char>(c);
    }
    char text[4];
    std::snprintf(text, sizeof text, "%02X", checksum);
    return "$" + body + "*" + text + "\r\n";
}

} // namespace GpsTest
