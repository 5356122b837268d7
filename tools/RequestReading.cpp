// The scopes of a shared request reading: a chain of scopes per thread, innermost first.
#include "tools/RequestReading.hpp"

#include "tools/JsonHelpers.hpp"

namespace Quolen::Tools {

namespace {

thread_local RequestReadingScope* innermost = nullptr;

} // namespace

RequestReadingScope::RequestReadingScope() : m_outer(innermost)
{
    innermost = this;
}

RequestReadingScope::~RequestReadingScope()
{
    innermost = m_outer;
}

RequestDocument RequestReadingScope::find(std::string_view text)
{
    for (const RequestReadingScope* scope = innermost; scope != nullptr; scope = scope->m_outer) {
        if (scope->m_document && scope->m_text == text.data() && scope->m_size == text.size()) {
            return scope->m_document;
        }
    }
    return nullptr;
}

void RequestReadingScope::keep(std::string_view text, const RequestDocument& document)
{
    // The first text read in a scope is its request; whatever else is read there is not kept.
    if (innermost != nullptr && !innermost->m_document) {
        innermost->m_text = text.data();
        innermost->m_size = text.size();
        innermost->m_document = document;
    }
}

RequestDocument readRequest(const std::string& request)
{
    if (RequestDocument known = RequestReadingScope::find(request)) {
        return known;
    }
    auto document = std::make_shared<const Json::Value>(parseRequest(request));
    RequestReadingScope::keep(request, document);
    return document;
}

} // namespace Quolen::Tools
