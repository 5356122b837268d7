// PEM texts marked as encrypted where no encryption is expected: refused at once,
// never by asking for a pass phrase on the controlling terminal.
#include "sign/DigitalCertificate.hpp"
#include "sign/FileRepository.hpp"
#include "support/TestPki.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

namespace {

// A PEM block of the given type whose headers announce encryption; the body is a real certificate.
std::string encryptedBlock(const std::string& type)
{
    const std::string body = QuolenTest::TestPki::shared().person().base64();
    std::string text = "-----BEGIN " + type + "-----\nProc-Type: 4,ENCRYPTED\n"
                       "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n";
    for (std::size_t at = 0; at < body.size(); at += 64) {
        text += body.substr(at, 64) + "\n";
    }
    return text + "-----END " + type + "-----\n";
}

struct TerminalRun {
    std::string terminalOutput; ///< what the child wrote on its terminal
    bool finished = false;      ///< false: it was still running (waiting) when stopped
};

// Runs read in a child process whose controlling terminal is a new pseudo-terminal,
// which is where OpenSSL's default callback asks. The child is stopped as soon
// as a prompt shows (it would wait for an answer), or after a generous bound.
TerminalRun runWithTerminal(const std::function<void()>& read)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    const std::string slaveName = ::ptsname(master);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int slave = ::open(slaveName.c_str(), O_RDWR);
        if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) {
            ::_exit(2);
        }
        try {
            read();
        } catch (...) {
            // A refusal is what is expected; only waiting would be wrong.
        }
        ::_exit(0);
    }
    TerminalRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            break;
        }
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN) != 0) {
            char buffer[256];
            const ssize_t count = ::read(master, buffer, sizeof buffer);
            if (count > 0) {
                run.terminalOutput.append(buffer, static_cast<std::size_t>(count));
            }
            if (run.terminalOutput.find("pass phrase") != std::string::npos) {
                break;
            }
        }
    }
    if (!run.finished) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(master);
    return run;
}

} // namespace

TEST(PemPassphrase, encryptedBlocksAreRefusedWithoutAskingTheTerminal)
{
    const struct {
        const char* reader;
        std::function<void()> read;
    } cases[] = {
        {"certificate text", [] { quolen::sign::DigitalCertificate certificate(encryptedBlock("CERTIFICATE")); }},
        {"public key of a key file",
         [] {
             std::istringstream keyFile(encryptedBlock("PUBLIC KEY") + encryptedBlock("ENCRYPTED PRIVATE KEY"));
             quolen::sign::FileRepository::loadKeyPair(L"senha", keyFile, L"");
         }},
    };
    for (const auto& c : cases) {
        const TerminalRun run = runWithTerminal(c.read);
        EXPECT_TRUE(run.finished) << c.reader;
        EXPECT_EQ(run.terminalOutput, "") << c.reader;
    }
}
