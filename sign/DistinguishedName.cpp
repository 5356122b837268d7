// X.509 names read into (OID, raw value) entries.
#include "sign/DistinguishedName.hpp"

#include "sign/ObjectText.hpp"
#include "sign/OpenSslError.hpp"
#include "sign/OpenSslTypes.hpp"

#include <algorithm>
#include <cstring>

namespace quolen::sign {

DistinguishedName::DistinguishedName(const X509_NAME* name)
{
    if (name == nullptr) {
        return;
    }
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        const auto* bytes = reinterpret_cast<const char*>(ASN1_STRING_get0_data(value));
        const auto length = static_cast<std::size_t>(std::max(0, ASN1_STRING_length(value)));
        const void* nul = length > 0 ? std::memchr(bytes, '\0', length) : nullptr;
        const std::size_t kept = nul == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
        m_entries.emplace_back(objectText(X509_NAME_ENTRY_get_object(entry), true), std::string(bytes, kept));
    }
    unsigned char* der = nullptr;
    const int derLength = i2d_X509_NAME(name, &der);
    throwOpenSslError(derLength < 0, "i2d_X509_NAME", "Cannot encode name");
    const OpenSslBufferPtr owner(der);
    m_der.assign(der, der + derLength);
}

DistinguishedName::DistinguishedName(std::vector<Entry> entries, Bytes der)
    : m_entries(std::move(entries))
    , m_der(std::move(der))
{
}

bool DistinguishedName::operator==(const DistinguishedName& other) const
{
    if (this == &other) {
        return true;
    }
    if (m_entries.size() != other.m_entries.size()) {
        return false;
    }
    return std::all_of(m_entries.begin(), m_entries.end(), [&other](const Entry& entry) {
        return std::find(other.m_entries.begin(), other.m_entries.end(), entry) != other.m_entries.end();
    });
}

std::ostream& operator<<(std::ostream& out, const DistinguishedName& name)
{
    for (const DistinguishedName::Entry& entry : name.entries()) {
        const int nid = OBJ_txt2nid(entry.first.c_str());
        const char* shortName = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
        out << '/' << (shortName != nullptr ? std::string(shortName) : entry.first.substr(0, 79)) << '='
            << entry.second;
    }
    return out;
}

} // namespace quolen::sign
