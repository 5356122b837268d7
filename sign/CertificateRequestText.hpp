// Text forms inside certificate-request alternative names: IP address lists and registeredID definitions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quolen::sign {

/// The octets of an iPAddress entry: `text` is split at every "/" (empty parts
/// kept) and each part must be a dotted IPv4 address (four decimal numbers
/// 0-255, no sign, no leading zero), contributing its four bytes in network
/// order. "10.0.0.0/255.0.0.0" gives 8 bytes.
/// Throws std::invalid_argument naming the part that is not an address.
std::vector<unsigned char> ipAddressOctets(const std::string& text);

/// A registeredID definition "dotted.identifier=shortName=longName" split at
/// every "="; empty when it does not have exactly three parts.
std::optional<std::array<std::string, 3>> splitRegisteredId(const std::string& definition);

} // namespace quolen::sign
