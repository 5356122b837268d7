// The subject that certificate requests take when the caller gives none (or leaves a field empty).
#pragma once

#include <string>

namespace quolen::sign {

constexpr const char* kCsrDefaultCountry = "BR";
constexpr const char* kCsrDefaultState = "Sao Paulo";
constexpr const char* kCsrDefaultLocality = "Sao Paulo";
constexpr const char* kCsrDefaultOrganizationalUnit = "Produtos";
constexpr const char* kCsrDefaultCommonName = "Quolen Orbelant SA";

/// The default organisation (O): the operating organisation's internet domain name, "quolen.com.br" unless set.
std::string csrDefaultOrganization();
/// Replaces the default organisation for the rest of the process (thread-safe).
void setCsrDefaultOrganization(const std::string& organization);

} // namespace quolen::sign
