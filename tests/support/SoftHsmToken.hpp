// A SoftHSM2 token store of one test: its own configuration and token folder.
#pragma once

#include "TempDir.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace QuolenTest {

class TestCertificate;

/**
 * Creates a token store in a private temporary folder, points SOFTHSM2_CONF at
 * its own softhsm2.conf (before any module is initialised) and initialises one
 * token with softhsm2-util. Objects are written with pkcs11-tool, as a person
 * preparing a token would. The environment variable is process-wide: one
 * SoftHsmToken per test process at a time (ctest runs each test alone).
 */
class SoftHsmToken {
public:
    static constexpr const char* modulePath = "/usr/lib/softhsm/libsofthsm2.so";
    static constexpr const char* userPin = "1234";
    static constexpr const char* soPin = "123456";

    explicit SoftHsmToken(const std::string& label = "Quolen Test");

    SoftHsmToken(const SoftHsmToken&) = delete;
    SoftHsmToken& operator=(const SoftHsmToken&) = delete;

    const std::string& label() const { return m_label; }
    const TempDir& folder() const { return m_folder; }

    /// The module path as the repository takes it (one wide code unit per byte).
    static std::wstring modulePathWide();

    /// Initialises another token in the next free slot.
    void addToken(const std::string& label);

    /// Writes DER bytes as an object ("cert", "privkey" or "pubkey") with the given CKA_ID (hex) and label.
    void writeObject(const std::vector<unsigned char>& der, const std::string& type, const std::string& idHex,
                     const std::string& objectLabel) const;

    /// Writes a certificate and its private key (as a holder's token carries them) under one CKA_ID (hex).
    void writeCertificateWithKey(const TestCertificate& certificate, const std::string& idHex) const;

    /// Generates an RSA key pair on the token (pkcs11-tool --keypairgen).
    void generateKeyPair(const std::string& idHex, const std::string& objectLabel, int bits = 2048) const;

    /// Runs pkcs11-tool logged in to this token with extra arguments; returns its output.
    /// @throws std::runtime_error with the output when it fails.
    std::string runPkcs11Tool(const std::vector<std::string>& arguments) const;

    /// The argument list that makes pkcs11-tool log in to this token (module, token, PIN).
    std::vector<std::string> pkcs11ToolLogin() const;

    /// Runs a program (no shell interpretation of the arguments), output captured.
    /// @throws std::runtime_error with the output when it exits non-zero.
    std::string run(const std::vector<std::string>& command) const;

private:
    TempDir m_folder;
    std::string m_label;
};

} // namespace QuolenTest
