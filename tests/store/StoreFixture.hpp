// A user database, a machine database and a trust-anchor file in a temporary folder, with the
// library's store settings pointed at them and a scripted password prompt.
#pragma once

#include "support/CertificateDatabase.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include "sign/DigitalCertificate.hpp"
#include "sign/OSRepository.hpp"
#include "sign/StorePasswordPrompt.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QuolenTest {

inline quolen::sign::DigitalCertificate certificateOf(const TestCertificate& certificate)
{
    return quolen::sign::DigitalCertificate(certificate.x509());
}

/// Answers password requests with the given passwords in turn, then cancels; counts the prompts.
struct ScriptedPrompt {
    std::vector<std::string> passwords;
    int prompts = 0;
    int offered = 0;

    Quolen::Platform::PasswordPrompt function()
    {
        return [this](const Quolen::Platform::PasswordAttempt& attempt) {
            ++prompts;
            for (const std::string& password : passwords) {
                ++offered;
                if (attempt(password) != Quolen::Platform::PasswordTry::Refused) {
                    return;
                }
            }
        };
    }
};

class StoreFixture : public ::testing::Test {
protected:
    explicit StoreFixture(const std::string& userPassword = "")
        : m_user(m_dir / "user", userPassword)
        , m_settings(m_user.location(), (m_dir / "machine").string(), (m_dir / "anchors.pem").string())
    {
        quolen::sign::setStorePasswordPrompt(m_prompt.function());
    }
    ~StoreFixture() override { quolen::sign::setStorePasswordPrompt({}); }

    TempDir m_dir;
    CertificateDatabase m_user;
    ScopedStoreSettings m_settings;
    ScriptedPrompt m_prompt;
    TestPki& m_pki = TestPki::shared();
};

} // namespace QuolenTest
