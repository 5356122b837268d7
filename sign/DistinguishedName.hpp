// An X.509 name as (OID, raw value) entries plus its DER.
#pragma once

#include "sign/Bytes.hpp"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

typedef struct X509_name_st X509_NAME;

namespace quolen::sign {

class DistinguishedName {
public:
    using Entry = std::pair<std::string, std::string>; ///< dotted OID, raw value up to its first NUL

    /// Reads all entries in order and the DER of the whole name; the name stays the caller's.
    /// @throws ArchiveException when the name cannot be encoded.
    explicit DistinguishedName(const X509_NAME* name);
    DistinguishedName(std::vector<Entry> entries, Bytes der);

    const std::vector<Entry>& entries() const { return m_entries; }
    const Bytes& der() const { return m_der; }

    /// Same number of entries and each entry of this one found in the other (any order).
    bool operator==(const DistinguishedName& other) const;
    bool operator!=(const DistinguishedName& other) const { return !(*this == other); }

private:
    std::vector<Entry> m_entries;
    Bytes m_der;
};

/// Writes "/" + short name (or the OID text, at most 79 characters) + "=" + value per entry.
std::ostream& operator<<(std::ostream& out, const DistinguishedName& name);

} // namespace quolen::sign
