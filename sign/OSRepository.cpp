// The store repository: the stores as classes of one database, the search cache, chains,
// keys and installation, over the platform's certificate store.
#include "sign/OSRepository.hpp"

#include "platform/CertificateStore.hpp"
#include "platform/ErrorText.hpp"
#include "sign/CheckLastError.hpp"
#include "sign/Digest.hpp"
#include "sign/FileRepository.hpp"
#include "sign/KeyBlob.hpp"
#include "sign/LibrarySettings.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/Pkcs11DigestInfo.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/StoreChainStatus.hpp"
#include "sign/StorePasswordPrompt.hpp"
#include "sign/TrustAnchors.hpp"
#include "sign/WideConverter.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

namespace quolen::sign {

namespace Platform = Quolen::Platform;

namespace {

// The key length of every pair made here: the store's key generation ignores the request.
constexpr int GENERATED_KEY_BITS = 2048;

const char* const STORE_NAMES[] = {"MY", "AddressBook", "CA", "ROOT"};
enum StoreIndex { STORE_MY = 0, STORE_ADDRESS_BOOK = 1, STORE_CA = 2, STORE_ROOT = 3, STORE_COUNT = 4 };

/// Which stores the enumeration flags select, in the order they are walked.
std::array<bool, STORE_COUNT> selectedStores(unsigned long flags)
{
    return {(flags & FILTER_OWN) != 0, (flags & FILTER_OTHERS) != 0, (flags & FILTER_ANY_CA) != 0,
            (flags & FILTER_ROOT_CA) != 0};
}

/// The store a certificate belongs to: its key in the database, a trusted root, another CA, the rest.
StoreIndex storeOf(const DigitalCertificate& certificate, bool hasPrivateKey, bool trustedCa)
{
    if (hasPrivateKey) {
        return STORE_MY;
    }
    if (certificate.isSelfSigned() && trustedCa) {
        return STORE_ROOT;
    }
    return certificate.isEndEntity() ? STORE_ADDRESS_BOOK : STORE_CA;
}

/// The display name of a certificate, as its friendly name in the store.
std::string friendlyNameOf(const DigitalCertificate& certificate)
{
    return certificate.getDetail()->subject;
}

// A login that did not happen is the repository's login failure, whatever the operation.
void throwIfLoginFailed()
{
    const int code = Platform::lastError();
    if (code == Platform::STORE_ERROR_BAD_PASSWORD || code == Platform::STORE_ERROR_USER_CANCELLED) {
        Platform::setLastError(0);
        throw RepositoryLoginException(Platform::errorText(code));
    }
}

// A failed store call whose thread error is gone still has to fail.
[[noreturn]] void throwStoreFailure(const char* functionName)
{
    throwIfLoginFailed();
    checkLastError({}, functionName);
    throw CapiException(L"The certificate store failed", functionName);
}

Bytes streamBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

WindowsPrivateKeyRef& keyReference(const PrivateKeyRef& key)
{
    if (!key) {
        throw CapiException(L"The key handle is invalid", "");
    }
    return *std::static_pointer_cast<WindowsPrivateKeyRef>(key);
}

// The store key of a reference for one use by functionName: a reference the caller frees
// gives its key up, so the key serves this one operation.
std::shared_ptr<Platform::StoreKey> takeStoreKey(const PrivateKeyRef& key, const char* functionName)
{
    WindowsPrivateKeyRef& reference = keyReference(key);
    std::shared_ptr<Platform::StoreKey> storeKey = reference.ncryptKey;
    if (reference.callerFree) {
        reference.ncryptKey.reset();
    }
    if (!storeKey) {
        throw CapiException(L"The key handle is invalid", functionName);
    }
    return storeKey;
}

/// One certificate of a store, as the cache and the enumeration hold it.
struct StoreEntry {
    std::string thumbprint; ///< in the form of getFingerprint; "" when the entry is empty
    Platform::StoreCertificate stored;
    StoreIndex store = STORE_MY;
    bool anchor = false; ///< one of the machine's trust anchors, held by no database
};

} // namespace

class OSRepository::SystemRepositoryImpl {
public:
    explicit SystemRepositoryImpl(bool machineStore);

    std::vector<FileRepository> pendingKeys;
    bool machineStore;
    StoreEntry foundEntry;
    StoreEntry currentEntry;

    /// The entry of the certificate with that thumbprint (cache first).
    /// @throws DigitalCertiNotFoundException, CapiException.
    const StoreEntry& findInStores(const std::string& thumbprint);
    /// Presents the entries of one store to callback, naming each in currentEntry meanwhile.
    RootRepository::Then enumerateStore(
        const std::vector<std::pair<DigitalCertificate, StoreEntry>>& entries,
        const std::function<RootRepository::Then(const DigitalCertificate&, const StoreEntry&)>& callback);
    /// Every certificate of the account, classified in one pass. @throws CapiException.
    std::vector<StoreEntry> listStores(const std::array<bool, STORE_COUNT>& wanted,
                                       std::vector<DigitalCertificate>* parsed);
    /// Imports a PKCS#12 into the user's store. @throws CapiException, RepositoryLoginException.
    void importPkcs12(const Bytes& pkcs12, const std::wstring& password);
    /// The chain of an entry's certificate. @throws CapiException.
    CertificateChain chainOf(const StoreEntry& entry, const DigitalCertificate& certificate);

    const Platform::CertificateStore& store() const { return m_store; }

private:
    Platform::CertificateStore m_store;
    std::string m_trustAnchors;
};

OSRepository::SystemRepositoryImpl::SystemRepositoryImpl(bool machine)
    : machineStore(machine)
    , m_store(
          [] {
              const LibrarySettings settings = librarySettings();
              return Platform::CertificateStoreLocations{settings.userCertificateDatabase,
                                                         settings.machineCertificateDatabase};
          }(),
          machine)
    , m_trustAnchors(librarySettings().machineTrustAnchors)
{
}

std::vector<StoreEntry> OSRepository::SystemRepositoryImpl::listStores(const std::array<bool, STORE_COUNT>& wanted,
                                                                       std::vector<DigitalCertificate>* parsed)
{
    std::vector<Platform::StoreCertificate> stored;
    if (!m_store.list(stored)) {
        throwStoreFailure("CertOpenSystemStore");
    }
    const bool onlyOwn = wanted[STORE_MY] && !wanted[STORE_ADDRESS_BOOK] && !wanted[STORE_CA] && !wanted[STORE_ROOT];
    std::vector<StoreEntry> entries;
    for (Platform::StoreCertificate& certificate : stored) {
        // "MY" needs no parsing to be told apart: the rest is parsed only when asked for.
        if (onlyOwn && !certificate.hasPrivateKey) {
            continue;
        }
        DigitalCertificate parsedCertificate(certificate.der.data(), certificate.der.size());
        StoreEntry entry;
        entry.store = storeOf(parsedCertificate, certificate.hasPrivateKey, certificate.trustedCa);
        if (!wanted[entry.store]) {
            continue;
        }
        entry.thumbprint = parsedCertificate.getFingerprint();
        entry.stored = std::move(certificate);
        entries.push_back(std::move(entry));
        if (parsed != nullptr) {
            parsed->push_back(std::move(parsedCertificate));
        }
    }
    if (machineStore && (wanted[STORE_CA] || wanted[STORE_ROOT])) {
        for (DigitalCertificate& anchor : readTrustAnchors(m_trustAnchors)) {
            StoreEntry entry;
            entry.anchor = true;
            entry.stored.der = anchor.getEncoded();
            entry.thumbprint = anchor.getFingerprint();
            fingerprintBytes(entry.thumbprint, entry.stored.sha1.data());
            entry.stored.trustedCa = true;
            entry.store = storeOf(anchor, false, true);
            if (!wanted[entry.store]) {
                continue;
            }
            entries.push_back(std::move(entry));
            if (parsed != nullptr) {
                parsed->push_back(std::move(anchor));
            }
        }
    }
    return entries;
}

const StoreEntry& OSRepository::SystemRepositoryImpl::findInStores(const std::string& thumbprint)
{
    if (!currentEntry.thumbprint.empty() && currentEntry.thumbprint == thumbprint) {
        return currentEntry;
    }
    if (!foundEntry.thumbprint.empty() && foundEntry.thumbprint == thumbprint) {
        return foundEntry;
    }
    unsigned char wanted[20] = {};
    fingerprintBytes(thumbprint, wanted);
    // The stores are classes of one database: one reading finds the certificate in any of them.
    for (StoreEntry& entry : listStores({true, true, true, true}, nullptr)) {
        if (std::memcmp(entry.stored.sha1.data(), wanted, sizeof wanted) == 0) {
            entry.thumbprint = thumbprint;
            foundEntry = std::move(entry);
            return foundEntry;
        }
    }
    throw DigitalCertiNotFoundException("FingerprintOfCertificate: " + thumbprint);
}

RootRepository::Then OSRepository::SystemRepositoryImpl::enumerateStore(
    const std::vector<std::pair<DigitalCertificate, StoreEntry>>& entries,
    const std::function<RootRepository::Then(const DigitalCertificate&, const StoreEntry&)>& callback)
{
    struct ClearCurrent {
        StoreEntry& entry;
        ~ClearCurrent() { entry = StoreEntry(); }
    } clearCurrent{currentEntry};
    for (const auto& [certificate, entry] : entries) {
        currentEntry = entry;
        if (callback(certificate, entry) == RootRepository::Stop) {
            return RootRepository::Stop;
        }
    }
    return RootRepository::Continue;
}

void OSRepository::SystemRepositoryImpl::importPkcs12(const Bytes& pkcs12, const std::wstring& password)
{
    // Each certificate is filed by its own category, with its own display name: a CA of the
    // file is no personal certificate, and the friendly name belongs to each certificate.
    const Platform::Pkcs12ImportPlan plan = [](const Platform::StoreBytes& der) {
        const DigitalCertificate certificate(der.data(), der.size());
        return Platform::ImportedCertificatePlan{friendlyNameOf(certificate), certificate.isSelfSigned()};
    };
    std::string narrowPassword = narrowLowBytes(password);
    const bool imported = m_store.importPkcs12(pkcs12, narrowPassword, plan, storePasswordPrompt());
    wipeSecret(narrowPassword);
    if (!imported) {
        throwStoreFailure("PFXImportCertStore");
    }
}

CertificateChain OSRepository::SystemRepositoryImpl::chainOf(const StoreEntry& entry,
                                                             const DigitalCertificate& certificate)
{
    CertificateChain chain;
    std::vector<Platform::StoreChainElement> elements;
    if (!m_store.chain(entry.stored.der, elements) || elements.empty()) {
        Platform::setLastError(0);
        chain.status = CertificateChain::PLATFORM_FAILURE;
        return chain;
    }
    std::vector<ChainLink> links;
    links.push_back({certificate, entry.stored.trustedCa});
    // Only what the account holds counts: the chain ends where the next issuer lies in
    // another database, as if it were missing.
    for (std::size_t i = 1; i < elements.size() && elements[i].inAccount; ++i) {
        links.push_back({DigitalCertificate(elements[i].der.data(), elements[i].der.size()), elements[i].trustedCa});
    }
    // The machine's anchors hold no database: its chains end in them by name and signature.
    if (machineStore) {
        const std::vector<DigitalCertificate> anchors = readTrustAnchors(m_trustAnchors);
        while (!links.back().certificate.isSelfSigned() && links.size() <= anchors.size() + elements.size()) {
            const DigitalCertificate& last = links.back().certificate;
            const auto issuer = std::find_if(anchors.begin(), anchors.end(), [&last](const DigitalCertificate& anchor) {
                return anchor.getSubjectName() == last.getIssuerName() && signedBy(last, anchor);
            });
            if (issuer == anchors.end()) {
                break;
            }
            links.push_back({*issuer, true});
        }
    }
    chain.status = storeChainStatus(links);
    for (ChainLink& link : links) {
        chain.certificates.push_back(std::move(link.certificate));
    }
    return chain;
}

OSRepository::OSRepository(bool machineStore)
    : m_impl(std::make_shared<SystemRepositoryImpl>(machineStore))
{
}

OSRepository::~OSRepository() = default;

RootRepository* OSRepository::clone() const
{
    return new OSRepository(*this);
}

DigitalCertificate OSRepository::findByFingerprint(const std::string& fingerprint)
{
    try {
        const StoreEntry& entry = m_impl->findInStores(fingerprint);
        return DigitalCertificate(entry.stored.der.data(), entry.stored.der.size());
    } catch (const CapiException& failure) {
        throw SearchCertificateException(failure.what());
    }
}

CertificateChain OSRepository::getChain(const DigitalCertificate& certificate)
{
    try {
        const StoreEntry entry = m_impl->findInStores(certificate.getFingerprint());
        return m_impl->chainOf(entry, certificate);
    } catch (const CapiException& failure) {
        throw SearchCertificateException(failure.what());
    }
}

void OSRepository::enumerateCertificates(unsigned long flags, const EnumerationCallback& callback)
{
    const std::array<bool, STORE_COUNT> wanted = selectedStores(flags);
    std::vector<DigitalCertificate> parsed;
    std::vector<StoreEntry> entries;
    try {
        entries = m_impl->listStores(wanted, &parsed);
    } catch (const CapiException& failure) {
        throw SearchCertificateException(failure.what());
    }
    // One reading, presented store by store in the stores' order.
    std::array<std::vector<std::pair<DigitalCertificate, StoreEntry>>, STORE_COUNT> stores;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        stores[entries[i].store].emplace_back(std::move(parsed[i]), std::move(entries[i]));
    }
    std::set<std::string> reportedRoots;
    for (int store = 0; store < STORE_COUNT; ++store) {
        if (!wanted[store]) {
            continue;
        }
        const Then result = m_impl->enumerateStore(
            stores[store], [&](const DigitalCertificate& certificate, const StoreEntry& entry) {
                if (!matchesCategories(certificate, flags)) {
                    return Continue;
                }
                // A root that two sources hold (a database and the anchors) is reported once.
                if (certificate.isSelfSigned() && !reportedRoots.insert(entry.thumbprint).second) {
                    return Continue;
                }
                return callback(certificate);
            });
        if (result == Stop) {
            return;
        }
    }
}

PrivateKeyRef OSRepository::getPrivateKey(const DigitalCertificate& certificate)
{
    const StoreEntry& entry = m_impl->findInStores(certificate.getFingerprint());
    if (entry.anchor) {
        throw CapiException(L"A trust anchor has no private key", "CryptAcquireCertificatePrivateKey");
    }
    // Every use of a store key is PKCS#1 v1.5 RSA: the database would sign with an EC key too,
    // and its ECDSA value would go out labelled as an RSA signature that nothing verifies.
    // Refused before the database asks for its password, as the other repositories refuse it.
    certificate.getPublicKey();
    std::shared_ptr<Platform::StoreKey> key = m_impl->store().privateKey(entry.stored.der, storePasswordPrompt());
    if (!key) {
        throwStoreFailure("CryptAcquireCertificatePrivateKey");
    }
    auto reference = std::make_shared<WindowsPrivateKeyRef>();
    reference->ncryptKey = std::move(key);
    reference->keySpec = AT_KEYEXCHANGE;
    reference->callerFree = true;
    return reference;
}

Bytes OSRepository::signData(const Bytes& data, const PrivateKeyRef& key, const std::string& hashName)
{
    WindowsPrivateKeyRef& reference = keyReference(key);
    if (reference.ncryptKey) {
        return RootRepository::signData(data, key, hashName);
    }
    // A key of makeKeyPair hashes and signs in one step and knows these hashes by exact name.
    // The key serves this one signature.
    const std::shared_ptr<Platform::StoreKey> provider = std::move(reference.cryptProvider);
    reference.cryptProvider.reset();
    static const char* const knownHashes[] = {"SHA1", "SHA256", "SHA384", "SHA512"};
    const bool known = std::any_of(std::begin(knownHashes), std::end(knownHashes),
                                   [&hashName](const char* name) { return hashName == name; });
    if (!provider) {
        throw CapiException(L"The key handle is invalid", "CryptCreateHash");
    }
    if (!known) {
        throw CapiException(L"Invalid algorithm specified", "CryptCreateHash");
    }
    const Bytes input = tokenSignatureInput(hashName, evpDigest(data.data(), data.size(), hashName));
    Bytes signature;
    if (!Platform::CertificateStore::sign(*provider, input, signature)) {
        throwStoreFailure("CryptSignHash");
    }
    return signature;
}

Bytes OSRepository::signDigest(const std::string& hashName, const Bytes& digest, const PrivateKeyRef& key)
{
    try {
        const std::shared_ptr<Platform::StoreKey> storeKey = takeStoreKey(key, "NCryptSignHash");
        const Bytes input = tokenSignatureInput(hashName, digest);
        Bytes signature;
        if (!Platform::CertificateStore::sign(*storeKey, input, signature)) {
            throwStoreFailure("NCryptSignHash");
        }
        return signature;
    } catch (const SignException&) {
        throw;
    } catch (const std::exception& failure) {
        throw SignException(failure.what());
    }
}

Bytes OSRepository::decryptData(const Bytes& cipher, const PrivateKeyRef& key)
{
    try {
        const std::shared_ptr<Platform::StoreKey> storeKey = takeStoreKey(key, "NCryptDecrypt");
        Bytes plain;
        if (!Platform::CertificateStore::decrypt(*storeKey, cipher, plain)) {
            throwStoreFailure("NCryptDecrypt");
        }
        return plain;
    } catch (const DecryptException&) {
        throw;
    } catch (const std::exception& failure) {
        throw DecryptException(failure.what());
    }
}

KeyPair OSRepository::makeKeyPair(const std::wstring& label, int /*bits*/)
{
    try {
        std::shared_ptr<Platform::StoreKey> key = m_impl->store().generateKey(GENERATED_KEY_BITS);
        if (!key) {
            throwStoreFailure("CryptGenKey");
        }
        Platform::StoreBytes blob;
        if (!Platform::CertificateStore::exportPrivateKeyBlob(*key, blob)) {
            throwStoreFailure("CryptExportKey");
        }
        std::shared_ptr<EVP_PKEY> privateKey = rsaFromKeyBlob(blob, true);
        std::fill(blob.begin(), blob.end(), 0);
        if (!privateKey) {
            throw std::runtime_error("Could not create EVP_PKEY structure");
        }
        FileRepository pending(privateKey, label, std::wstring());
        KeyPair pair;
        pair.publicKey = pending.getPublicKey();
        m_impl->pendingKeys.push_back(std::move(pending));
        auto reference = std::make_shared<WindowsPrivateKeyRef>();
        reference->cryptProvider = std::move(key);
        reference->keySpec = AT_SIGNATURE;
        reference->callerFree = true;
        pair.privateKey = std::move(reference);
        return pair;
    } catch (const std::exception& failure) {
        const char* text = failure.what();
        throw KeyGenerationException(text != nullptr && *text != '\0' ? text : "Unknown exception");
    }
}

bool OSRepository::addCertificate(const DigitalCertificate& certificate)
{
    try {
        if (certificate.isEndEntity()) {
            std::vector<FileRepository>& pending = m_impl->pendingKeys;
            for (auto candidate = pending.begin(); candidate != pending.end(); ++candidate) {
                if (!candidate->addCertificate(certificate)) {
                    continue;
                }
                std::ostringstream pkcs12;
                const std::wstring password = librarySettings().pendingKeyPkcs12Password;
                candidate->saveAsPkcs12(password, pkcs12);
                m_impl->importPkcs12(streamBytes(pkcs12.str()), password);
                // Only a key that reached the store leaves the pending list.
                pending.erase(candidate);
                return true;
            }
        }
        const bool root = certificate.isSelfSigned();
        bool added = false;
        if (!m_impl->store().add(certificate.getEncoded(), friendlyNameOf(certificate), root,
                                 storePasswordPrompt(), added)) {
            throwIfLoginFailed();
            checkLastError({}, "CertAddEncodedCertificateToStore");
        }
        return added;
    } catch (const CapiException& failure) {
        throw CertificateAddException(failure.what());
    } catch (const RepositoryLoginException& failure) {
        throw CertificateAddException(failure.what());
    }
}

void OSRepository::importFileRepository(FileRepository& fileRepository)
{
    try {
        std::ostringstream pkcs12;
        const std::wstring password = librarySettings().fileImportPkcs12Password;
        fileRepository.saveAsPkcs12(password, pkcs12);
        m_impl->importPkcs12(streamBytes(pkcs12.str()), password);
    } catch (const CapiException& failure) {
        throw CertificateAddException(failure.what());
    } catch (const RepositoryLoginException& failure) {
        throw CertificateAddException(failure.what());
    }
}

} // namespace quolen::sign
