// Which of the road's two result texts the host writes, and in which form.
#pragma once

#include <string>

namespace Quolen::App {

/// "QuolenConfig": a base64 request gets the error (else the answer) encoded unless it is
/// base64 already; a plain request gets the answer (else the error).
std::string configurationOutput(bool wasBase64, const std::string& answerText, const std::string& errorText);

/// Any other request: as for "QuolenConfig", except that a plain request with neither text
/// gets the generic error answer. A plain answer is written as it is, never base64-decoded.
std::string routedOutput(bool wasBase64, const std::string& answerText, const std::string& errorText);

} // namespace Quolen::App
