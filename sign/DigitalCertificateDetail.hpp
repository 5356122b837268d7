// Display texts of one certificate, with its ICP-Brasil holder data.
#pragma once

#include "sign/DateTimePeriod.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quolen::sign {

struct DigitalCertificateDetail {
    /// Holder data of a person (otherNames 2.16.76.1.3.1, .5, .6).
    struct PersonData {
        std::string birthDate;
        std::string cpf;
        std::string nis;
        std::string rg;
        std::string rgIssuer;
        std::string cei;
        std::string voterId;
        std::string voterZone;
        std::string voterSection;
        std::string voterCity;
    };

    /// Holder data of a company (otherNames 2.16.76.1.3.4, .2, .3, .7); the first
    /// five fields describe the company's responsible person.
    struct CompanyData {
        std::string birthDate;
        std::string cpf;
        std::string nis;
        std::string rg;
        std::string rgIssuer;
        std::string responsibleName;
        std::string cnpj;
        std::string cei;
    };

    static constexpr int HOLDER_NONE = 0;
    static constexpr int HOLDER_PERSON = 1;
    static constexpr int HOLDER_COMPANY = 2;

    std::vector<std::wstring> policyNames;
    std::string subject;
    std::string issuer;
    DateTimePeriod validity;
    std::string email;
    std::string issuerFull;
    std::string version;
    std::string authorityKeyId;
    std::vector<std::string> keyUsages;
    std::string serialNumber;
    std::string fingerprint;
    int holderKind = HOLDER_NONE;
    std::shared_ptr<void> holderData; ///< PersonData (kind 1) or CompanyData (kind 2)

    /// The person record, or null when holderKind is not 1.
    const PersonData* personData() const
    {
        return holderKind == HOLDER_PERSON ? static_cast<const PersonData*>(holderData.get()) : nullptr;
    }
    /// The company record, or null when holderKind is not 2.
    const CompanyData* companyData() const
    {
        return holderKind == HOLDER_COMPANY ? static_cast<const CompanyData*>(holderData.get()) : nullptr;
    }
};

} // namespace quolen::sign
