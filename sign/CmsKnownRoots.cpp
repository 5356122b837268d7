// The table of known roots, keyed by normalised thumbprint.
#include "sign/CmsKnownRoots.hpp"

#include "sign/DigitalCertificate.hpp"

namespace quolen::sign {

const KnownRoots& knownRoots()
{
    // A function-local static is built once, on the first call, with initialisation thread-safe by
    // the language rules; every later call returns this same table.
    static const KnownRoots table = [] {
        const struct {
            const char* thumbprint;
            const char* name;
            int rootClass;
        } rows[] = {
            {"4EB6D578499B1CCF5F581EAD56BE3D9B6744A5E5", "VeriSign Trust Network Class 3 - G5", 2},
            {"132D0D45534B6997CDB2D5C339E25576609B5CC6", "VeriSign Trust Network Class 3 - G3", 2},
            {"61EF43D77FCAD46151BC98E0C35912AF9FEB6311", "VeriSign Trust Network Class 2 - G3", 2},
            {"85371CA6E550143DCE2803471BDE3A09E8F8770F", "VeriSign Trust Network Class 3 - G2", 2},
            {"B3EAC44776C9C81CEAF29D95B6CCA0081B67EC9D", "VeriSign Trust Network Class 2 - G2", 2},
            {"705D2B4565C7047A540694A79AF7ABB842BDC161", "ICP-Brasil v1", 1},
            {"A9822E6C6933C63C148C2DCAA44A5CF1AAD2C42E", "ICP-Brasil v2", 1},
        };
        KnownRoots built;
        for (const auto& row : rows) {
            // Keys go through the same normalisation as lookups in findKnownRoot, so a thumbprint
            // matches whatever its case or separators.
            built.emplace(normalizeFingerprint(row.thumbprint), KnownRoot(row.name, row.rootClass));
        }
        return built;
    }();
    return table;
}

KnownRootEntry findKnownRoot(const std::string& thumbprint)
{
    const KnownRoots& table = knownRoots();
    const auto found = table.find(normalizeFingerprint(thumbprint));
    // The pointer refers into the static table, so it stays valid for the rest of the process; it
    // is null for a thumbprint outside the table.
    return found == table.end() ? nullptr : &*found;
}

} // namespace quolen::sign
