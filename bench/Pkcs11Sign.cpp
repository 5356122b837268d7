// Signing with a SoftHSM2 key, like against like:
//  - warm: a signature through an open, logged-in repository whose key is
//    already found (BM_RepositorySignWarm), against the bare PKCS#11 calls
//    that make the same signature of the same input on an open, logged-in
//    session with a known key handle (BM_RawPkcs11SignWarm): the difference is
//    what the repository adds per signature;
//  - one signature per process, as a browser request makes it: our small
//    program that loads the module, logs in, finds the certificate and its key
//    and signs (BM_OneSignatureProcess, bench/tools/pkcs11_sign_once), against
//    `pkcs11-tool --sign` doing the same (BM_Pkcs11ToolSignProcess). Both are
//    started the same way and time whole processes.
#include "platform/DynamicLibrary.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/PKCS11Repository.hpp"
#include "sign/Pkcs11DigestInfo.hpp"
#include "support/SoftHsmToken.hpp"

#include <benchmark/benchmark.h>
#include <p11-kit/pkcs11.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using quolen::sign::Bytes;
using quolen::sign::DigitalCertificate;
using quolen::sign::PKCS11Repository;
using QuolenTest::SoftHsmToken;

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// One token for the whole run, holding a 2048-bit key (id 01) and its certificate.
struct BenchToken {
    SoftHsmToken token{"Bench"};
    std::filesystem::path input = token.folder() / "input.bin";
    std::filesystem::path output = token.folder() / "signature.bin";
    std::unique_ptr<DigitalCertificate> certificate;
    Bytes data = Bytes(1024, 0x5A);

    BenchToken()
    {
        const std::string folder = token.folder().path().string();
        token.run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Bench Signer", "-days",
                   "30", "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"});
        token.run({"openssl", "pkey", "-in", folder + "/key.pem", "-outform", "DER", "-out", folder + "/key.der"});
        token.run({"openssl", "x509", "-in", folder + "/cert.pem", "-outform", "DER", "-out", folder + "/cert.der"});
        token.runPkcs11Tool({"--write-object", folder + "/key.der", "--type", "privkey", "--id", "01", "--label",
                             "bench"});
        token.runPkcs11Tool({"--write-object", folder + "/cert.der", "--type", "cert", "--id", "01", "--label",
                             "bench"});
        certificate = std::make_unique<DigitalCertificate>(readText(folder + "/cert.pem"));
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                     static_cast<std::streamsize>(data.size()));
    }

    /// pkcs11-tool: module, token, login, key by id, SHA-256 with PKCS#1 v1.5, files in and out.
    std::vector<std::string> toolSign() const
    {
        std::vector<std::string> command = token.pkcs11ToolLogin();
        for (const char* argument : {"--sign", "--mechanism", "SHA256-RSA-PKCS", "--id", "01"}) {
            command.push_back(argument);
        }
        command.insert(command.end(), {"--input-file", input.string(), "--output-file", output.string()});
        return command;
    }

    /// Our program: the same module, PIN, input and output.
    std::vector<std::string> ownSign() const
    {
        return {std::string(QUOLEN_BENCH_TOOLS_DIR) + "/pkcs11_sign_once", SoftHsmToken::modulePath,
                SoftHsmToken::userPin, input.string(), output.string()};
    }
};

BenchToken& benchToken()
{
    static BenchToken instance;
    return instance;
}

void check(CK_RV result, const char* what)
{
    if (result != CKR_OK) {
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(result));
    }
}

/// The module called directly: initialised, one session on the token, logged in, the key found.
class RawSession {
public:
    RawSession()
        : m_library(SoftHsmToken::modulePath)
    {
        check(m_library.resolve<CK_C_GetFunctionList>("C_GetFunctionList")(&m_functions), "C_GetFunctionList");
        CK_C_INITIALIZE_ARGS arguments{};
        arguments.flags = CKF_OS_LOCKING_OK;
        check(m_functions->C_Initialize(&arguments), "C_Initialize");
        check(m_functions->C_OpenSession(initialisedSlot(), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &m_session),
              "C_OpenSession");
        std::string pin = SoftHsmToken::userPin;
        check(m_functions->C_Login(m_session, CKU_USER, reinterpret_cast<unsigned char*>(pin.data()), pin.size()),
              "C_Login");
        CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
        unsigned char id = 0x01;
        CK_ATTRIBUTE query[] = {{CKA_CLASS, &privateKey, sizeof privateKey}, {CKA_ID, &id, 1}};
        check(m_functions->C_FindObjectsInit(m_session, query, 2), "C_FindObjectsInit");
        CK_ULONG found = 0;
        check(m_functions->C_FindObjects(m_session, &m_key, 1, &found), "C_FindObjects");
        check(m_functions->C_FindObjectsFinal(m_session), "C_FindObjectsFinal");
        if (found != 1) {
            throw std::runtime_error("bench key not found");
        }
    }
    ~RawSession()
    {
        m_functions->C_CloseSession(m_session);
        m_functions->C_Finalize(nullptr);
    }

    /// What the repository does per signature at the token: SignInit, the length, the signature.
    Bytes sign(Bytes& input)
    {
        CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
        check(m_functions->C_SignInit(m_session, &mechanism, m_key), "C_SignInit");
        CK_ULONG length = 0;
        check(m_functions->C_Sign(m_session, input.data(), input.size(), nullptr, &length), "C_Sign");
        Bytes signature(length);
        check(m_functions->C_Sign(m_session, input.data(), input.size(), signature.data(), &length), "C_Sign");
        signature.resize(length);
        return signature;
    }

private:
    // SoftHSM2 lists a blank token after the bench token.
    CK_SLOT_ID initialisedSlot() const
    {
        CK_ULONG count = 0;
        check(m_functions->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
        std::vector<CK_SLOT_ID> slots(count);
        check(m_functions->C_GetSlotList(CK_TRUE, slots.data(), &count), "C_GetSlotList");
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_TOKEN_INFO info{};
            if (m_functions->C_GetTokenInfo(slots[i], &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED) != 0) {
                return slots[i];
            }
        }
        throw std::runtime_error("no initialised token");
    }

    quolen::platform::DynamicLibrary m_library;
    CK_FUNCTION_LIST* m_functions = nullptr;
    CK_SESSION_HANDLE m_session = 0;
    CK_OBJECT_HANDLE m_key = 0;
};

const Bytes warmDigest(32, 0x11);

void BM_RepositorySignWarm(benchmark::State& state)
{
    BenchToken& bench = benchToken();
    auto repository = std::make_unique<PKCS11Repository>(SoftHsmToken::modulePathWide().c_str());
    repository->login(L"1234");
    const auto key = repository->getPrivateKey(*bench.certificate);
    for (auto _ : state) {
        benchmark::DoNotOptimize(repository->signDigest("SHA256", warmDigest, key));
    }
}

void BM_RawPkcs11SignWarm(benchmark::State& state)
{
    benchToken();
    RawSession session;
    // The same bytes the repository hands the token for that digest.
    Bytes input = quolen::sign::tokenSignatureInput("SHA256", warmDigest);
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.sign(input));
    }
}

void BM_OneSignatureProcess(benchmark::State& state)
{
    BenchToken& bench = benchToken();
    const auto command = bench.ownSign();
    for (auto _ : state) {
        bench.token.run(command);
    }
}

void BM_Pkcs11ToolSignProcess(benchmark::State& state)
{
    BenchToken& bench = benchToken();
    const auto command = bench.toolSign();
    for (auto _ : state) {
        bench.token.run(command);
    }
}

} // namespace

BENCHMARK(BM_RepositorySignWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPkcs11SignWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneSignatureProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Pkcs11ToolSignProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
