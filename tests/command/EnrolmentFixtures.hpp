// Shared pieces of the enrolment and signing tests: a scripted PIN dialog registered with the
// application object, the in-process road, private user folders and request texts.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace QuolenTest {

/// One text given to a validator and its answer.
struct ValidatorExchange {
    std::string typed;
    bool accepted = false;
    std::string message;
};

/// One call of a PIN callback.
struct DialogCall {
    std::string callback; ///< "showPin" or "showPinConfirmation"
    std::string message;
    bool allowCancel = false;
    std::vector<ValidatorExchange> exchanges;
};

/**
 * Registers both PIN callbacks with the application object, each playing a person who types
 * the scripted texts in order: every text goes to the validator as the dialog would send it
 * (a notice's answer is ignored, as the dialog does); the first accepted PIN ends the call,
 * and running out of texts cancels it. The texts are shared by all calls, in order. The
 * destructor removes the callbacks.
 */
class ScriptedPinDialog {
public:
    explicit ScriptedPinDialog(std::vector<std::string> typed);
    ~ScriptedPinDialog();
    ScriptedPinDialog(const ScriptedPinDialog&) = delete;
    ScriptedPinDialog& operator=(const ScriptedPinDialog&) = delete;

    const std::vector<DialogCall>& calls() const { return m_calls; }

private:
    std::string play(const std::string& callback, const std::string& message, bool allowCancel,
                     const std::function<std::pair<bool, std::string>(std::string)>& validator);

    std::vector<std::string> m_typed;
    std::size_t m_next = 0;
    std::vector<DialogCall> m_calls;
};

/// Runs one request on the in-process road (front controller, command controller, runner,
/// command), with whatever PIN callbacks are registered. @return the answer.
std::string runOnRoad(const std::string& request);

/// A private profile: HOME, its Desktop folder and XDG_CONFIG_HOME point into a temporary
/// folder until the object ends.
class UserFolders {
public:
    UserFolders();

    const std::filesystem::path& home() const { return m_dir.path(); }
    std::filesystem::path desktop() const { return m_dir / "Desktop"; }
    std::filesystem::path keyFile(const std::string& alias) const { return home() / (alias + ".pfxk"); }
    std::filesystem::path pkcs12File(const std::string& alias) const { return desktop() / (alias + "_out.pfx"); }
    /// The user's certificate database the store uses by default.
    std::string certificateDatabase() const { return "sql:" + (home() / ".pki" / "nssdb").string(); }

private:
    TempDir m_dir;
    ScopedEnvironment m_home;
    ScopedEnvironment m_configHome;
};

/// A JSON string literal of text (quotes and escapes included).
std::string jsonText(const std::string& text);

/// The request of a transaction with these string members (name, value), in order.
std::string requestWith(const std::string& transaction, const std::vector<std::pair<std::string, std::string>>& members,
                        const std::string& extraMembers = "");

/// The "error" text of an error answer; empty when the answer is no error.
std::string errorOf(const std::string& answer);

/// The "success" member of a success answer; null when the answer is no success.
Json::Value successOf(const std::string& answer);

/// Octal permission bits of a file, e.g. 0600.
unsigned permissionsOf(const std::filesystem::path& path);

/// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

/// Runs "openssl <arguments>" (quoted by the caller) and returns (exit status, output).
std::pair<int, std::string> openssl(const std::string& arguments);

/// The trust flags ("u,u,u" for a certificate with its key) of the certificate with this nickname
/// in the NSS database at location, as "certutil -L" lists them; empty when it is not there.
std::string storedTrust(const std::string& location, const std::string& nickname);

/// The base64 DER of a certificate request answered by a CreateA*CSR, written as PEM to path.
void writeRequestPem(const std::string& base64, const std::filesystem::path& path);

class TestCertificate;

/// Verifies with "openssl dgst -sha256 -verify" that base64 is an RSA signature of content by the
/// key of signer's certificate. @return (exit status, output); the output says "Verified OK".
std::pair<int, std::string> opensslVerifySha256(const TestCertificate& signer, const std::string& content,
                                                const std::string& base64);

} // namespace QuolenTest
