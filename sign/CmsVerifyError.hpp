// Portuguese messages for the certificate failures that CMS verification reports.
#pragma once

#include <string>

namespace quolen::sign {

/**
 * The Portuguese message for OpenSSL's CMS verification failure text "Verify
 * error:" + the certificate-verification reason, as wide code units that are
 * the bytes of its UTF-8 form (so narrowing each to 8 bits gives UTF-8). Both
 * the older wording ("Verify error:self signed certificate") and OpenSSL 3's
 * ("Verify error: self-signed certificate") are recognised. Any other text,
 * the empty one included, comes back widened byte by byte.
 */
std::wstring translateVerifyError(const std::string& text);

} // namespace quolen::sign
