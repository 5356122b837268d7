// The root certificates that CMS verification names when a signer's chain ends in one.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>

namespace quolen::sign {

/// A known root: its name and its class number.
using KnownRoot = std::pair<std::string, int>;
/// Keyed by SHA-1 thumbprint in the form of DigitalCertificate::getFingerprint.
using KnownRoots = std::unordered_map<std::string, KnownRoot>;
/// One row of knownRoots(), or null for a root outside the table.
using KnownRootEntry = const KnownRoots::value_type*;

/// The process-wide table (seven rows), built on first use; safe from any thread.
const KnownRoots& knownRoots();

/// The row of the root with this thumbprint (any case, with or without spaces or colons), or null.
KnownRootEntry findKnownRoot(const std::string& thumbprint);

} // namespace quolen::sign
