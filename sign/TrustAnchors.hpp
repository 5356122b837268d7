// The system's trust anchors: a file of PEM certificates, as the system's CA bundle is.
#pragma once

#include "sign/DigitalCertificate.hpp"

#include <string>
#include <vector>

namespace quolen::sign {

/// The certificates of the PEM file at path, in file order; blocks that are no certificate
/// are skipped. A missing or unreadable file gives none: the machine then has no anchors.
std::vector<DigitalCertificate> readTrustAnchors(const std::string& path);

} // namespace quolen::sign
