// Scripted PIN dialog, in-process road, private folders and small helpers of the enrolment tests.
#include "EnrolmentFixtures.hpp"

#include "CertificateHost.hpp"
#include "CommandFixtures.hpp"

#include "app/QuolenServiceApplication.hpp"
#include "dialog/QuolenDllDialog.hpp"
#include "manager/FrontControllerFactory.hpp"
#include "support/ShellCommand.hpp"
#include "support/TestPki.hpp"
#include "tools/JsonHelpers.hpp"

#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace QuolenTest {

namespace fs = std::filesystem;

// The callbacks capture this, so the object must outlive every request that may show a dialog; the
// destructor unregisters them.
ScriptedPinDialog::ScriptedPinDialog(std::vector<std::string> typed) : m_typed(std::move(typed))
{
    Quolen::App::PinCallbacks callbacks;
    for (const char* name : {"showPin", "showPinConfirmation"}) {
        callbacks[name] = [this, name](std::string message, PinValidator validator, bool allowCancel) {
            return play(name, message, allowCancel, validator);
        };
    }
    // Replaces whatever callbacks the application object held before.
    Quolen::App::QuolenServiceApplication::getInstance().setCallbacks(callbacks);
}

ScriptedPinDialog::~ScriptedPinDialog()
{
    Quolen::App::QuolenServiceApplication::getInstance().setCallbacks({});
}

std::string ScriptedPinDialog::play(const std::string& callback, const std::string& message, bool allowCancel,
                                    const std::function<std::pair<bool, std::string>(std::string)>& validator)
{
    // The call is recorded before any text is typed, so a call that finds the script used up still
    // appears, with no exchanges.
    m_calls.push_back({callback, message, allowCancel, {}});
    // m_next is shared across calls, so a later call continues where the last one stopped.
    while (m_next < m_typed.size()) {
        const std::string typed = m_typed[m_next++];
        const auto [accepted, answer] = validator(typed);
        m_calls.back().exchanges.push_back({typed, accepted, answer});
        // An accepted notice does not end the call. Example: script {"1111"} with a rejecting
        // validator records one exchange, ends the loop and cancels.
        if (accepted && !isPinDialogNotice(typed)) {
            return typed;
        }
    }
    return std::string(); // the person gives up
}

std::string runOnRoad(const std::string& request)
{
    // The cache lives only for this call, so each request gets a fresh controller.
    Quolen::Manager::FrontControllerCache cache;
    Quolen::Manager::QuolenFrontController* controller = Quolen::Manager::createFrontController(cache, request);
    if (controller == nullptr) {
        throw std::runtime_error("no front controller for " + request);
    }
    // The answer is read only after the post has run the request.
    controller->doPost(request);
    return controller->doGet();
}

UserFolders::UserFolders()
    : m_home("HOME", m_dir.path().string()), m_configHome("XDG_CONFIG_HOME", (m_dir / ".config").string())
{
    // The Desktop folder must exist for files written there, such as the pkcs12 output.
    fs::create_directory(desktop());
}

std::string jsonText(const std::string& text)
{
    Json::StreamWriterBuilder writer;
    writer["emitUTF8"] = true;
    return Json::writeString(writer, Json::Value(text));
}

std::string requestWith(const std::string& transaction, const std::vector<std::pair<std::string, std::string>>& members,
                        const std::string& extraMembers)
{
    std::string text;
    for (const auto& [name, value] : members) {
        // Comma-led members, the form transactionRequest expects; extraMembers follow them.
        text += "," + jsonText(name) + ":" + jsonText(value);
    }
    return transactionRequest(transaction, text + extraMembers);
}

std::string errorOf(const std::string& answer)
{
    const Json::Value document = Quolen::Tools::parseRequest(answer);
    return document.isMember("error") ? document["error"].asString() : std::string();
}

Json::Value successOf(const std::string& answer)
{
    const Json::Value document = Quolen::Tools::parseRequest(answer);
    return document.isMember("success") ? document["success"] : Json::Value();
}

unsigned permissionsOf(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A path that cannot be read gives 0, never a valid mode like 0600. The mask keeps the special
    // bits as well as rwx.
    return error ? 0u : static_cast<unsigned>(status.permissions() & fs::perms::mask);
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    // Not recursive; the iterator throws when the folder does not exist.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::pair<int, std::string> openssl(const std::string& arguments)
{
    const ShellCommandResult result = runShellCommand("openssl " + arguments);
    return {result.status, result.output};
}

std::string storedTrust(const std::string& location, const std::string& nickname)
{
    // The exit status is ignored, so a failed listing finds nothing and answers empty.
    const ShellCommandResult listing = runShellCommand("certutil -L -d " + shellQuoted(location));
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
        // "<nickname><padding><trust>": the trust is the last word.
        const auto end = line.find_last_not_of(' ');
        // For "Titular Host     u,u,u", end is the final 'u', start is the last space before it,
        // and the substring is "u,u,u".
        const auto start = line.find_last_of(' ', end);
        // The nickname must be followed by a space, so a longer nickname that begins with it does
        // not match.
        if (line.rfind(nickname + " ", 0) == 0 && start != std::string::npos) {
            return line.substr(start + 1, end - start);
        }
    }
    return std::string();
}

void writeRequestPem(const std::string& base64, const fs::path& path)
{
    std::string pem = "-----BEGIN CERTIFICATE REQUEST-----\n";
    // PEM body lines of 64 characters each; the last one may be shorter.
    for (std::size_t at = 0; at < base64.size(); at += 64) {
        pem += base64.substr(at, 64) + "\n";
    }
    pem += "-----END CERTIFICATE REQUEST-----\n";
    // Binary mode writes the newlines unchanged.
    std::ofstream(path, std::ios::binary) << pem;
}

std::pair<int, std::string> opensslVerifySha256(const TestCertificate& signer, const std::string& content,
                                                const std::string& base64)
{
    return opensslVerify(signer, "sha256", content, base64);
}

} // namespace QuolenTest
