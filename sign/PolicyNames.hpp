// Names of the ICP-Brasil practice statements and certificate policies.
#pragma once

#include <cstddef>
#include <string>

namespace quolen::sign {

/**
 * The name of a policy OID (dotted text), as wide code units that are the bytes
 * of its UTF-8 form; "(" + OID + ")" when the table does not name it.
 */
std::wstring policyName(const std::string& oid);

/// Numeric order of dotted OIDs, arc by arc; a proper prefix orders first. An
/// arc that is not a 16-bit number orders first (the result is true).
bool oidLess(const std::wstring& a, const std::wstring& b);

/// One row of the built-in table (wide texts, UTF-8 bytes as code units).
struct PolicyRow {
    const wchar_t* oid;
    const wchar_t* name;
};

/// The built-in table, sorted by oidLess; for checks of the table itself.
const PolicyRow* policyTable();
std::size_t policyTableSize();

} // namespace quolen::sign
