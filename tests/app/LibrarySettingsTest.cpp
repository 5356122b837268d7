// The signing library's settings taken from the configuration document.
#include "app/Settings.hpp"
#include "sign/LibrarySettings.hpp"

#include <gtest/gtest.h>

#include <json/reader.h>

namespace {

Json::Value parsed(const std::string& text)
{
    Json::Value document;
    std::istringstream in(text);
    Json::parseFromStream(Json::CharReaderBuilder(), in, &document, nullptr);
    return document;
}

TEST(LibrarySettings, storeLocationsAndPasswordsComeFromTheConfigurationWithDefaults)
{
    Quolen::App::loadSettings(parsed(R"({"UserCertificateDatabase":"sql:/srv/user",
        "MachineCertificateDatabase":"/srv/machine","MachineTrustAnchors":"/srv/anchors.pem",
        "PendingKeyPkcs12Password":"senha\u00e7","FileImportPkcs12Password":1234})"));
    quolen::sign::LibrarySettings settings = quolen::sign::librarySettings();
    EXPECT_EQ(settings.userCertificateDatabase, "sql:/srv/user");
    EXPECT_EQ(settings.machineCertificateDatabase, "/srv/machine");
    EXPECT_EQ(settings.machineTrustAnchors, "/srv/anchors.pem");
    // One wide unit per byte of the UTF-8 text; a member that is no text keeps the default.
    EXPECT_EQ(settings.pendingKeyPkcs12Password, std::wstring(L"senha\xc3\xa7"));
    EXPECT_EQ(settings.fileImportPkcs12Password, L"9573");

    Quolen::App::loadSettings(Json::Value());
    settings = quolen::sign::librarySettings();
    EXPECT_EQ(settings.userCertificateDatabase, "sql:$HOME/.pki/nssdb");
    EXPECT_EQ(settings.machineCertificateDatabase, "/etc/pki/nssdb");
    EXPECT_EQ(settings.machineTrustAnchors, "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(settings.pendingKeyPkcs12Password, L"tulipmax");
    EXPECT_EQ(settings.fileImportPkcs12Password, L"9573");
}

} // namespace
