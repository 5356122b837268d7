// NSS databases for tests, driven through the NSS command-line tools.
#include "support/CertificateDatabase.hpp"

#include "support/ShellCommand.hpp"

#include <sstream>
#include <stdexcept>

namespace QuolenTest {

namespace {

// Returns the command's output, or throws with the command line and its output when the exit
// status is not zero.
std::string run(const std::string& line)
{
    const ShellCommandResult result = runShellCommand(line);
    if (result.status != 0) {
        throw std::runtime_error(line + " failed: " + result.output);
    }
    return result.output;
}

// Strips spaces and tabs at the front and spaces, tabs and CR at the end; for example "  a b \r"
// becomes "a b", and an all-blank line becomes empty.
std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    const auto end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

} // namespace

CertificateDatabase::CertificateDatabase(std::filesystem::path folder, std::string password)
    : m_folder(std::move(folder)), m_password(std::move(password))
{
    std::filesystem::create_directories(m_folder);
    // The password file is written even for an empty password (it then holds only a newline), so
    // later certutil -f calls always have a file.
    writeFile(m_folder / "password.txt", m_password + "\n");
    if (m_password.empty()) {
        // An empty password needs --empty-password, because certutil -N would otherwise ask for
        // one.
        run("certutil -N --empty-password -d " + shellQuoted(location()));
    } else {
        run("certutil -N -f " + shellQuoted((m_folder / "password.txt").string()) + " -d " + shellQuoted(location()));
    }
}

std::string CertificateDatabase::certutil(const std::string& arguments) const
{
    // -d and -f are added after the caller's arguments, so every call works on this database with
    // its password file.
    return run("certutil " + arguments + " -d " + shellQuoted(location()) + " -f "
               + shellQuoted((m_folder / "password.txt").string()));
}

void CertificateDatabase::addCertificate(const TestCertificate& certificate, const std::string& nickname,
                                         const std::string& trust)
{
    // A fixed file name is used and overwritten on each call.
    const std::filesystem::path file = m_folder / "adding.der";
    certificate.writeDer(file);
    certutil("-A -n " + shellQuoted(nickname) + " -t " + shellQuoted(trust) + " -i " + shellQuoted(file.string()));
}

void CertificateDatabase::importWithKey(const TestCertificate& certificate,
                                        const std::vector<const TestCertificate*>& chain,
                                        const std::string& friendlyName)
{
    const std::filesystem::path file = m_folder / "importing.p12";
    // The PKCS#12 file is protected with "import", which is passed as -W; -k gives pk12util the
    // database password.
    writePkcs12(file, certificate, "import", chain, friendlyName);
    run("pk12util -i " + shellQuoted(file.string()) + " -W import -d " + shellQuoted(location()) + " -k "
        + shellQuoted((m_folder / "password.txt").string()));
}

std::map<std::string, std::string> CertificateDatabase::trustByNickname() const
{
    std::map<std::string, std::string> trust;
    std::istringstream lines(certutil("-L"));
    std::string line;
    int row = 0;
    while (std::getline(lines, line)) {
        // Two heading lines and a blank one come before the certificates.
        if (++row <= 3 || trimmed(line).empty()) {
            continue;
        }
        const std::string text = trimmed(line);
        // The trust text is the last field and the nickname is everything before it, so "machine
        // root   C,C,C" gives the nickname "machine root" and the trust "C,C,C".
        const auto space = text.find_last_of(" \t");
        if (space == std::string::npos) {
            continue;
        }
        // certutil writes a nickname that holds ":" (as ICP-Brasil names do) behind its token's name.
        std::string nickname = trimmed(text.substr(0, space));
        const std::string token = "NSS Certificate DB:";
        if (nickname.rfind(token, 0) == 0) {
            nickname.erase(0, token.size());
        }
        // If a nickname appears twice, the later line overwrites the earlier one.
        trust[nickname] = text.substr(space + 1);
    }
    return trust;
}

std::vector<std::string> CertificateDatabase::nicknamesWithKey() const
{
    std::vector<std::string> nicknames;
    // Called directly rather than through run, so a failing certutil -K does not throw; its output
    // is parsed as it is.
    const ShellCommandResult result = runShellCommand("certutil -K -d " + shellQuoted(location()) + " -f "
                                                      + shellQuoted((m_folder / "password.txt").string()));
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        // "< 0> rsa      <key id>   <nickname>"
        if (line.rfind("<", 0) != 0) {
            continue;
        }
        // After the slot number come the key type and the key id; whatever remains on the line is
        // the nickname.
        std::istringstream fields(line.substr(line.find('>') + 1));
        std::string type;
        std::string identifier;
        fields >> type >> identifier;
        std::string nickname;
        std::getline(fields, nickname);
        nicknames.push_back(trimmed(nickname));
    }
    return nicknames;
}

ScopedStoreSettings::ScopedStoreSettings(const std::string& userDatabase, const std::string& machineDatabase,
                                         const std::string& machineTrustAnchors)
    : m_previous(quolen::sign::librarySettings())
{
    // Starts from the settings in effect, so only the three store locations change.
    quolen::sign::LibrarySettings settings = m_previous;
    settings.userCertificateDatabase = userDatabase;
    settings.machineCertificateDatabase = machineDatabase;
    settings.machineTrustAnchors = machineTrustAnchors;
    quolen::sign::setLibrarySettings(settings);
}

ScopedStoreSettings::~ScopedStoreSettings()
{
    // Puts back the settings that were in effect when this object was constructed.
    quolen::sign::setLibrarySettings(m_previous);
}

} // namespace QuolenTest
