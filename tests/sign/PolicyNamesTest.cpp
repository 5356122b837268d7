// The policy-name table: its order, its lookups and the numeric OID ordering.
#include "sign/PolicyNames.hpp"
#include "sign/WideConverter.hpp"

#include <gtest/gtest.h>

using namespace quolen::sign;

TEST(PolicyNames, tableRisesStrictlyAndEveryRowIsFound)
{
    const PolicyRow* table = policyTable();
    ASSERT_EQ(policyTableSize(), 175u);
    for (std::size_t i = 0; i + 1 < policyTableSize(); ++i) {
        EXPECT_TRUE(oidLess(table[i].oid, table[i + 1].oid)) << wideConverter.to_bytes(table[i].oid);
        EXPECT_FALSE(oidLess(table[i + 1].oid, table[i].oid)) << wideConverter.to_bytes(table[i].oid);
    }
    for (std::size_t i = 0; i < policyTableSize(); ++i) {
        const std::string oid = wideConverter.to_bytes(table[i].oid);
        EXPECT_EQ(policyName(oid), table[i].name) << oid;
        // Every name is valid UTF-8 once narrowed: each code unit is one byte.
        EXPECT_NO_THROW(wideConverter.to_bytes(table[i].name)) << oid;
    }
}

TEST(PolicyNames, lookups)
{
    const std::pair<const char*, const char*> cases[] = {
        {"2.16.76.1.2.1.6",
         "Pol\xC3\xADtica de Certificado Digital para Certificado de Assinatura Digital Tipo A1 - QUOLEN CD"},
        {"2.16.76.1.1.1", "DPC da AC Presid\xC3\xAAncia"},
        {"2.16.76.1.1.10", "DPC da AC CAIXA IN"},
        {"2.16.76.1.1.21",
         "Declara\xC3\xA7\xC3\xA3o de Pr\xC3\xA1ticas de Certifica\xC3\xA7\xC3\xA3o da Autoridade Certificadora SINCOR "},
        {"2.16.76.1.2.4.1",
         "Pol\xC3\xADtica de Certificado Digital para Certificado de Assinatura Digital Tipo A4 - QUOLEN CD;"},
        {"2.16.76.1.2.4.9", "VAGO"},
        {"2.16.76.1.2", "PC"},
        {"2.16.76.1.2.304.7", "PC de Carimbo de Tempo T4"},
        {"2.16.76.1.2.5", "(2.16.76.1.2.5)"},
        {"2.16.76.1.2.1.31", "(2.16.76.1.2.1.31)"},
        {"2.16.76.1.2.1.40000", "(2.16.76.1.2.1.40000)"},
        {"1.3.6.1.4.1.311.21.1", "(1.3.6.1.4.1.311.21.1)"},
        {"X509v3 Any Policy", "(X509v3 Any Policy)"},
        {"", "()"},
    };
    for (const auto& [oid, name] : cases) {
        EXPECT_EQ(wideConverter.to_bytes(policyName(oid)), name) << oid;
    }
}

TEST(PolicyNames, oidLessComparesArcsAsNumbers)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool less;
    };
    const Case cases[] = {
        {L"2.16.76.1.2", L"2.16.76.1.2.1", true},
        {L"2.16.76.1.2.1", L"2.16.76.1.2", false},
        {L"2.16.76.1.2", L"2.16.76.1.2", false},
        {L"2.16.76.1.1.9", L"2.16.76.1.1.10", true},
        {L"2.16.76.1.1.10", L"2.16.76.1.1.9", false},
        {L"2..16", L"2.16", false},         // empty arcs are dropped: equal
        {L"2.16.x", L"2.16.1", true},       // an arc that is no number orders first
        {L"2.16.1", L"2.16.x", true},
        {L"2.16.40000", L"2.16.1", true},   // beyond 16 bits: no number
        {L"2.16.-1", L"2.16.0", true},
        {L"2.16.+5", L"2.16.4", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oidLess(c.a, c.b), c.less) << wideConverter.to_bytes(c.a) << " < " << wideConverter.to_bytes(c.b);
    }
}

TEST(WideConverter, bytesRoundTripAndWideUnitsAbove255AreRefused)
{
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    const std::wstring wide = wideConverter.from_bytes(all);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(wide[0xC3], 0xC3);
    EXPECT_EQ(wideConverter.to_bytes(wide), all);
    EXPECT_THROW(wideConverter.to_bytes(L"\x100"), std::range_error);
    EXPECT_EQ(narrowLowBytes(std::wstring(1, static_cast<wchar_t>(0x1E9)) + L"a"), "\xE9" "a");

    std::string secret = "1234";
    wipeSecret(secret);
    EXPECT_TRUE(secret.empty());
}
