// SoftHSM2 token stores for tests, prepared with softhsm2-util and pkcs11-tool.
#include "SoftHsmToken.hpp"
#include "ShellCommand.hpp"
#include "TestHelpers.hpp"
#include "TestPki.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace QuolenTest {

SoftHsmToken::SoftHsmToken(const std::string& label)
    : m_label(label)
{
    const auto tokens = m_folder / "tokens";
    std::filesystem::create_directory(tokens);
    const auto config = m_folder / "softhsm2.conf";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before softhsm2-util reads it.
    std::ofstream(config) << "directories.tokendir = " << tokens.string() << "\n"
                          << "objectstore.backend = file\n"
                          << "log.level = ERROR\n"
                          << "slots.removable = false\n";
    ::setenv("SOFTHSM2_CONF", config.c_str(), 1);
    // SOFTHSM2_CONF is set before this call, so the child softhsm2-util inherits it and creates
    // the token in this test's folder.
    addToken(label);
}

std::wstring SoftHsmToken::modulePathWide()
{
    // Each char becomes one wchar_t of the same value. This matches the byte-per-unit form only
    // for single-byte characters, as in this path.
    const std::string path = modulePath;
    return std::wstring(path.begin(), path.end());
}

void SoftHsmToken::addToken(const std::string& label)
{
    // --free picks the next uninitialised slot, so each added token gets its own slot and the same
    // PINs.
    run({"softhsm2-util", "--init-token", "--free", "--label", label, "--pin", userPin, "--so-pin", soPin});
}

std::vector<std::string> SoftHsmToken::pkcs11ToolLogin() const
{
    return {"pkcs11-tool", "--module", modulePath, "--token-label", m_label, "--login", "--pin", userPin};
}

std::string SoftHsmToken::runPkcs11Tool(const std::vector<std::string>& arguments) const
{
    // The login arguments come first and the caller's arguments follow, so every call acts on this
    // token with the user PIN.
    std::vector<std::string> command = pkcs11ToolLogin();
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command);
}

void SoftHsmToken::writeObject(const std::vector<unsigned char>& der, const std::string& type,
                               const std::string& idHex, const std::string& objectLabel) const
{
    // The file name holds both id and type, so a certificate and a key under one id do not
    // overwrite each other's file.
    const auto file = m_folder / ("object-" + idHex + "-" + type + ".der");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(der.data()),
                                                static_cast<std::streamsize>(der.size()));
    runPkcs11Tool({"--write-object", file.string(), "--type", type, "--id", idHex, "--label", objectLabel});
}

void SoftHsmToken::writeCertificateWithKey(const TestCertificate& certificate, const std::string& idHex) const
{
    const std::filesystem::path keyPem = m_folder / ("key-" + idHex + ".pem");
    writeFile(keyPem, certificate.privateKeyPem());
    const std::filesystem::path keyDer = m_folder / ("key-" + idHex + ".der");
    // The key is converted from PEM to DER because pkcs11-tool is handed DER bytes here, as with
    // the certificate.
    run({"openssl", "pkey", "-in", keyPem.string(), "-outform", "DER", "-out", keyDer.string()});
    const std::string der = readFile(keyDer);
    // The key and the certificate share idHex, which pairs them on the token the way a holder's
    // token does.
    writeObject(std::vector<unsigned char>(der.begin(), der.end()), "privkey", idHex, "key " + idHex);
    writeObject(certificate.der(), "cert", idHex, "certificate " + idHex);
}

void SoftHsmToken::generateKeyPair(const std::string& idHex, const std::string& objectLabel, int bits) const
{
    runPkcs11Tool({"--keypairgen", "--key-type", "rsa:" + std::to_string(bits), "--id", idHex, "--label", objectLabel});
}

std::string SoftHsmToken::run(const std::vector<std::string>& command) const
{
    std::string line;
    // Every argument is single-quoted with a trailing space, so the shell passes each one
    // unchanged as a single word.
    for (const auto& argument : command) {
        line += shellQuoted(argument) + " ";
    }
    ShellCommandResult result = runShellCommand(line);
    if (result.status != 0) {
        // The message carries the tool's merged standard output and error, since runShellCommand
        // joins them.
        throw std::runtime_error(command.front() + " failed: " + result.output);
    }
    return std::move(result.output);
}

} // namespace QuolenTest
