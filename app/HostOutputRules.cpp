// The output rules of the host road; the two request kinds rank the result texts differently.
#include "app/HostOutputRules.hpp"

#include "tools/Base64.hpp"
#include "tools/JsonHelpers.hpp"

namespace Quolen::App {

std::string configurationOutput(bool wasBase64, const std::string& answerText, const std::string& errorText)
{
    if (wasBase64) {
        return Quolen::Tools::encodeUnlessBase64(errorText.empty() ? answerText : errorText).second;
    }
    return answerText.empty() ? errorText : answerText;
}

std::string routedOutput(bool wasBase64, const std::string& answerText, const std::string& errorText)
{
    if (!wasBase64 && answerText.empty() && errorText.empty()) {
        return Quolen::Tools::makeErrorAnswer("Erro genéritco - Kestrelhost");
    }
    // Decoding a plain answer "if it is base64" would turn texts such as
    // "Error at Command Controller: ..." (two alphabet characters first) into garbage.
    return configurationOutput(wasBase64, answerText, errorText);
}

} // namespace Quolen::App
