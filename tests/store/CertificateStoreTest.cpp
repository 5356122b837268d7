// The platform's store layer itself: database locations, PKCS#12 files of both generations,
// and the key blob that OpenSSL's own reader must accept.
#include "StoreFixture.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/ShellCommand.hpp"
#include "support/TestHelpers.hpp"

#include "platform/CertificateStore.hpp"
#include "platform/ErrorText.hpp"
#include "sign/OpenSslTypes.hpp"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <sys/stat.h>

using namespace QuolenTest;
using Quolen::Platform::CertificateStore;
using Quolen::Platform::CertificateStoreLocations;
using Quolen::Platform::StoreCertificate;

namespace {

class CertificateStoreTest : public StoreFixture {
protected:
    // Builds a store over a user location alone, with the second location empty and the
    // constructor's flag false; every test in this file goes through it.
    CertificateStore userStore(const std::string& location) const
    {
        return CertificateStore(CertificateStoreLocations{location, ""}, false);
    }
};

TEST_F(CertificateStoreTest, locationsResolveHomeCreateMissingDatabasesAndRefuseOtherFormats)
{
    // HOME points into the test folder while this object lives, so the "$HOME" in the location
    // below expands there.
    const ScopedEnvironment home("HOME", (m_dir / "home").string());
    std::vector<StoreCertificate> listed;
    // Listing a location that does not exist yet must succeed by creating the database; on failure
    // the text of the last platform error is printed.
    ASSERT_TRUE(userStore("sql:$HOME/.pki/nssdb").list(listed)) << Quolen::Platform::errorText(
        Quolen::Platform::lastError());
    EXPECT_TRUE(listed.empty());
    // Only the permission bits are compared, so 0700 means read, write and search for the owner
    // and nothing for group or others.
    struct stat status{};
    ASSERT_EQ(::stat((m_dir / "home/.pki/nssdb").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // cert9.db is the certificate file of NSS's SQLite format, which the "sql:" prefix selects.
    EXPECT_TRUE(std::filesystem::exists(m_dir / "home/.pki/nssdb/cert9.db"));

    // Each must fail: a "dbm:" prefix, a path with no prefix, and a "sql:" prefix with no path.
    for (const std::string location : {"dbm:/tmp/old", "relative/folder", "sql:"}) {
        // Clearing the error first shows that the nonzero value below comes from this failing call
        // and not from an earlier one.
        Quolen::Platform::setLastError(0);
        EXPECT_FALSE(userStore(location).list(listed)) << location;
        EXPECT_NE(Quolen::Platform::lastError(), 0) << location;
    }
}

TEST_F(CertificateStoreTest, pkcs12FilesOfBothGenerationsImportWithTheirKey)
{
    // Two inputs: one file from the fixture's writer, and one that the openssl command line
    // exports from the PEM certificate and key with -legacy, which selects its older algorithms.
    writePkcs12(m_dir / "person.p12", m_pki.person(), "key pass");
    m_pki.person().writePem(m_dir / "person.pem");
    writeFile(m_dir / "key.pem", m_pki.person().privateKeyPem());
    const std::string legacy = (m_dir / "legacy.p12").string();
    ASSERT_EQ(runShellCommand("openssl pkcs12 -export -legacy -in " + (m_dir / "person.pem").string() + " -inkey "
                              + (m_dir / "key.pem").string() + " -passout pass:9573 -out " + legacy)
                  .status,
              0);
    // The plan is given the certificate bytes and names every import "holder", which the nickname
    // check below expects.
    const Quolen::Platform::Pkcs12ImportPlan plan = [](const Quolen::Platform::StoreBytes&) {
        return Quolen::Platform::ImportedCertificatePlan{"holder", false};
    };
    struct Case {
        std::string file;
        std::string password;
    };
    int index = 0;
    for (const Case& c : {Case{(m_dir / "person.p12").string(), "key pass"}, Case{legacy, "9573"}}) {
        // A fresh database per case, db0 then db1, keeps the first import out of the second case's
        // check.
        CertificateDatabase database(m_dir / ("db" + std::to_string(index++)));
        const std::string bytes = readFile(c.file);
        const CertificateStore store = userStore(database.location());
        // A wrong file password must fail with some error, but not with the store's bad-password
        // code.
        EXPECT_FALSE(store.importPkcs12({bytes.begin(), bytes.end()}, "wrong", plan, {})) << c.file;
        EXPECT_NE(Quolen::Platform::lastError(), 0);
        EXPECT_NE(Quolen::Platform::lastError(), Quolen::Platform::STORE_ERROR_BAD_PASSWORD)
            << "a wrong file password is no login failure";
        // The same bytes then import with the right password, and exactly one nickname ends up
        // paired with its key.
        ASSERT_TRUE(store.importPkcs12({bytes.begin(), bytes.end()}, c.password, plan, {})) << c.file;
        EXPECT_EQ(database.nicknamesWithKey(), std::vector<std::string>{"holder"}) << c.file;
    }
}

TEST_F(CertificateStoreTest, generatedKeyLeavesAsABlobThatOpensslReads)
{
    const CertificateStore store = userStore(m_user.location());
    const std::shared_ptr<Quolen::Platform::StoreKey> key = store.generateKey(2048);
    ASSERT_NE(key, nullptr);
    Quolen::Platform::StoreBytes blob;
    ASSERT_TRUE(CertificateStore::exportPrivateKeyBlob(*key, blob));

    // b2i_PrivateKey_bio is OpenSSL's reader for the Microsoft private key blob layout; size and
    // type must come back as 2048-bit RSA.
    quolen::sign::BioPtr memory(BIO_new_mem_buf(blob.data(), static_cast<int>(blob.size())));
    quolen::sign::EvpPkeyPtr read(b2i_PrivateKey_bio(memory.get()));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(read.get()), 2048);
    EXPECT_EQ(EVP_PKEY_get_base_id(read.get()), EVP_PKEY_RSA);
    // The key OpenSSL read verifies a signature the store made: same key, all its numbers right.
    const Quolen::Platform::StoreBytes input = {'a', 'b', 'c'};
    Quolen::Platform::StoreBytes signature;
    ASSERT_TRUE(CertificateStore::sign(*key, input, signature));
    // No digest is set on this context, so the signature must cover the three input bytes exactly
    // as the store was given them, with PKCS#1 v1.5 padding.
    quolen::sign::EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(read.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_verify_init(context.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 1);
    EXPECT_EQ(EVP_PKEY_verify(context.get(), signature.data(), signature.size(), input.data(), input.size()), 1);
    // EVP_PKEY_check tests the private key's internal consistency, which a successful verification
    // alone does not prove.
    EXPECT_EQ(EVP_PKEY_check(quolen::sign::EvpPkeyCtxPtr(EVP_PKEY_CTX_new(read.get(), nullptr)).get()), 1);

    // Keys of the database never leave it.
    m_user.importWithKey(m_pki.person(), {}, "person");
    // A key found by the certificate's DER refers to the one imported into the database, and
    // exporting it must be refused.
    const std::shared_ptr<Quolen::Platform::StoreKey> stored = store.privateKey(m_pki.person().der(), {});
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(CertificateStore::exportPrivateKeyBlob(*stored, blob));
}

} // namespace
