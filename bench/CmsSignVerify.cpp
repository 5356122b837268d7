// Signing 1 MiB as an attached CMS and verifying it, beside OpenSSL's own
// CMS_sign and CMS_verify doing the same work in the same process: same key,
// certificate, content and digest, both warm.
//
// What each side does, per iteration:
// - sign, ours: the caller's std::istringstream over the content, signCms
//   (attached, "SHA256", into a std::ostringstream), then the DER taken out as
//   a std::string, as the Sign command does.
// - sign, OpenSSL: a memory BIO over the content, then what CMS_sign does in
//   one call with the digest named: CMS_sign (partial), CMS_add1_signer with
//   SHA-256 and CMS_final, flags CMS_BINARY | CMS_NOSMIMECAP (attached, the
//   signer certificate included, the same three signed attributes
//   contentType, signingTime and messageDigest, PKCS#1 v1.5); i2d_CMS_bio
//   into a memory BIO, then the DER copied into a std::string.
// - detached sign, ours: signCmsBytes over the content held as bytes (the
//   Sign command's base64 road), the DER appended to a byte vector.
// - detached sign, OpenSSL: as the attached one with CMS_DETACHED, the DER
//   copied into a byte vector.
// - verify, ours: the caller's std::istringstream over our DER, verifyCms,
//   which also looks the certificate's chain, policy names and root up (work
//   OpenSSL has no counterpart for; it weighs on our side only).
// - verify, OpenSSL: a memory BIO over the same DER, d2i_CMS_bio, a store with
//   the signer certificate trusted for any purpose, CMS_verify with
//   CMS_BINARY into a memory BIO, then the content copied into a byte vector,
//   as verifyCms hands it back.
//
// Each iteration runs both, in alternating order, so a change of load on a
// shared machine weighs on both. Counters: medians ours_ms and openssl_ms, and
// ratio_vs_openssl, the median of the per-iteration ratios ours / OpenSSL
// (aim: 1.1 or less), with their first and third quartiles ratio_q1 and ratio_q3.
#include "sign/CmsSign.hpp"
#include "sign/CmsVerify.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/FileRepository.hpp"
#include "sign/OpenSslTypes.hpp"
#include "support/TestPki.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using quolen::sign::BioPtr;
using quolen::sign::Bytes;
using quolen::sign::CMS_SIGNATURE_ATTACHED;
using quolen::sign::CmsContentInfoPtr;
using quolen::sign::DigitalCertificate;
using quolen::sign::FileRepository;
using quolen::sign::X509StorePtr;

constexpr std::size_t contentSize = 1024 * 1024;

double quantile(std::vector<double> values, double at)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(at * static_cast<double>(values.size() - 1) + 0.5)];
}

void require(bool succeeded, const char* what)
{
    if (!succeeded) {
        throw std::runtime_error(what);
    }
}

/// A 2048-bit self-signed signer, 1 MiB of content and our attached CMS of it.
struct CmsBench {
    QuolenTest::TestCertificate signer = makeSigner();
    std::string content;
    Bytes contentBytes;
    std::string ourCms;
    std::unique_ptr<FileRepository> repository;
    std::unique_ptr<DigitalCertificate> certificate;

    CmsBench()
    {
        std::mt19937 random(14);
        content.resize(contentSize);
        std::generate(content.begin(), content.end(), [&random] { return static_cast<char>(random()); });
        contentBytes.assign(content.begin(), content.end());
        repository = std::make_unique<FileRepository>(signer.sharedKey(), L"bench", L"");
        certificate = std::make_unique<DigitalCertificate>(signer.x509());
        repository->addCertificate(*certificate);
        ourCms = sign();
        require(opensslVerify().size() == contentSize, "OpenSSL did not verify our CMS");
    }

    static QuolenTest::TestCertificate makeSigner()
    {
        QuolenTest::CertificateOptions options = QuolenTest::TestPki::endEntityOptions("Bench Signer");
        options.basicConstraints = false; // self-signed end entity: its own chain
        return QuolenTest::issueCertificate(nullptr, options, QuolenTest::newRsaKey(2048));
    }

    std::string sign() const
    {
        std::istringstream in(content);
        std::ostringstream out;
        require(quolen::sign::signCms(*repository, *certificate, CMS_SIGNATURE_ATTACHED, "SHA256", in, out) == 1,
                "signCms wrote nothing");
        return out.str();
    }

    Bytes verify() const
    {
        std::istringstream in(ourCms);
        auto result = quolen::sign::verifyCms(*repository, in);
        require(result.verified == 1 && result.content.size() == contentSize, "our CMS did not verify");
        return std::move(result.content);
    }

    Bytes signBytes() const
    {
        Bytes der;
        require(quolen::sign::signCmsBytes(*repository, *certificate, "SHA256", contentBytes, der, true) == 1,
                "signCmsBytes wrote nothing");
        return der;
    }

    Bytes opensslSignDetached() const
    {
        const std::string der = opensslSign(CMS_DETACHED);
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
        return Bytes(bytes, bytes + der.size());
    }

    std::string opensslSign(unsigned int extraFlags = 0) const
    {
        const BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
        const unsigned int flags = CMS_BINARY | CMS_NOSMIMECAP | CMS_PARTIAL | extraFlags;
        const CmsContentInfoPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
        require(cms != nullptr && CMS_add1_signer(cms.get(), signer.x509(), signer.key(), EVP_sha256(), flags)
                    && CMS_final(cms.get(), in.get(), nullptr, flags & ~CMS_PARTIAL) == 1,
                "CMS_sign failed");
        const BioPtr out(BIO_new(BIO_s_mem()));
        require(i2d_CMS_bio(out.get(), cms.get()) == 1, "i2d_CMS_bio failed");
        char* der = nullptr;
        const long length = BIO_get_mem_data(out.get(), &der);
        return std::string(der, static_cast<std::size_t>(length));
    }

    Bytes opensslVerify() const
    {
        const BioPtr in(BIO_new_mem_buf(ourCms.data(), static_cast<int>(ourCms.size())));
        const CmsContentInfoPtr cms(d2i_CMS_bio(in.get(), nullptr));
        const X509StorePtr store(X509_STORE_new());
        require(cms != nullptr && store != nullptr && X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY) == 1
                    && X509_STORE_add_cert(store.get(), signer.x509()) == 1,
                "no CMS or store");
        const BioPtr out(BIO_new(BIO_s_mem()));
        require(CMS_verify(cms.get(), nullptr, store.get(), nullptr, out.get(), CMS_BINARY) == 1,
                "CMS_verify failed");
        char* data = nullptr;
        const long length = BIO_get_mem_data(out.get(), &data);
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        return Bytes(bytes, bytes + length);
    }
};

CmsBench& bench()
{
    static CmsBench instance;
    return instance;
}

double timeMs(const std::function<void()>& operation)
{
    const auto begin = Clock::now();
    operation();
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

/// Runs ours and OpenSSL's in turn, reporting our time as the iteration's, and medians and ratios as counters.
void compareWithOpenssl(benchmark::State& state, const std::function<void()>& ours,
                        const std::function<void()>& openssl)
{
    std::vector<double> oursMs;
    std::vector<double> opensslMs;
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0;
        double theirs = 0;
        if (oursFirst) {
            mine = timeMs(ours);
            theirs = timeMs(openssl);
        } else {
            theirs = timeMs(openssl);
            mine = timeMs(ours);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(mine / 1000);
        oursMs.push_back(mine);
        opensslMs.push_back(theirs);
        ratios.push_back(mine / theirs);
    }
    state.counters["ours_ms"] = quantile(oursMs, 0.5);
    state.counters["openssl_ms"] = quantile(opensslMs, 0.5);
    state.counters["ratio_vs_openssl"] = quantile(ratios, 0.5);
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_q3"] = quantile(ratios, 0.75);
}

void BM_SignCmsAttached1MiB(benchmark::State& state)
{
    const CmsBench& data = bench();
    compareWithOpenssl(
        state, [&data] { benchmark::DoNotOptimize(data.sign()); },
        [&data] { benchmark::DoNotOptimize(data.opensslSign()); });
}

void BM_SignCmsBytesDetached1MiB(benchmark::State& state)
{
    const CmsBench& data = bench();
    compareWithOpenssl(
        state, [&data] { benchmark::DoNotOptimize(data.signBytes()); },
        [&data] { benchmark::DoNotOptimize(data.opensslSignDetached()); });
}

void BM_VerifyCms1MiB(benchmark::State& state)
{
    const CmsBench& data = bench();
    compareWithOpenssl(
        state, [&data] { benchmark::DoNotOptimize(data.verify()); },
        [&data] { benchmark::DoNotOptimize(data.opensslVerify()); });
}

} // namespace

BENCHMARK(BM_SignCmsAttached1MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_SignCmsBytesDetached1MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_VerifyCms1MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

BENCHMARK_MAIN();
