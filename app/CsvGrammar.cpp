// Recursive-descent form of the four rules: start, line, column, quoted.
#include "app/CsvGrammar.hpp"

namespace Quolen::App {

namespace {
// Only space and tab count as blanks, so skipping blanks never crosses a line end and never merges
// two rows.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

// The text is reached through m_text only while this call runs. m_text is cleared before
// returning, so the grammar keeps no pointer into the caller's string.
bool CsvGrammar::parse(const std::string& text, Rows& rows)
{
    m_text = &text;
    m_pos = 0;
    // Rows from an earlier call are dropped, so one grammar object can parse text after text.
    rows.clear();
    start(rows);
    skipBlanks();
    const bool whole = m_pos == text.size();
    m_text = nullptr;
    return whole;
}

// A line end ends each row. Blanks before the line end are skipped, and a new row is always read
// after it. For example, "\"a\"\r\n" yields two rows: ["a"] and [""].
void CsvGrammar::start(Rows& rows)
{
    // A line always matches (an empty column is a column), so every row slot yields a row.
    rows.push_back(line());
    for (;;) {
        const std::size_t before = m_pos;
        skipBlanks();
        if (!lineEnd()) {
            // The blanks that came before a missing line end are given back, and parse then skips
            // them itself.
            m_pos = before;
            return;
        }
        rows.push_back(line());
    }
}

std::vector<std::string> CsvGrammar::line()
{
    std::vector<std::string> fields{column()};
    for (;;) {
        const std::size_t before = m_pos;
        skipBlanks();
        if (m_pos >= m_text->size() || (*m_text)[m_pos] != ',') {
            // When no comma follows, the position goes back to the blanks so that start can look
            // for a line end.
            m_pos = before;
            return fields;
        }
        ++m_pos;
        fields.push_back(column());
    }
}

std::string CsvGrammar::column()
{
    skipBlanks();
    std::string field;
    if (quoted(field)) {
        return field;
    }
    const std::string& text = *m_text;
    // The loop stops only at a comma. An unquoted field therefore swallows line ends, and its
    // inner blanks are dropped: " a b " gives "ab".
    while (m_pos < text.size() && text[m_pos] != ',') {
        if (!isBlank(text[m_pos])) {
            field += text[m_pos];
        }
        ++m_pos;
    }
    return field;
}

bool CsvGrammar::quoted(std::string& field)
{
    const std::string& text = *m_text;
    if (m_pos >= text.size() || text[m_pos] != '"') {
        return false;
    }
    std::string collected;
    for (std::size_t p = m_pos + 1; p < text.size(); ++p) {
        if (text[p] != '"') {
            collected += text[p];
        } else if (p + 1 < text.size() && text[p + 1] == '"') {
            // For example, "\"a\"\"b\"" reads as "ab".
            ++p; // a doubled quote gives no text
        } else {
            m_pos = p + 1;
            field = std::move(collected);
            return true;
        }
    }
    // m_pos stays on the opening quote, so column keeps that quote as text: "\"abc" gives the
    // field "\"abc".
    return false; // no closing quote: the column is read unquoted instead
}

// "\r\n" is one line end, and a lone "\r" or "\n" is one each. "\n\r" is therefore two line ends.
bool CsvGrammar::lineEnd()
{
    const std::string& text = *m_text;
    if (m_pos < text.size() && text[m_pos] == '\r') {
        ++m_pos;
        if (m_pos < text.size() && text[m_pos] == '\n') {
            ++m_pos;
        }
        return true;
    }
    if (m_pos < text.size() && text[m_pos] == '\n') {
        ++m_pos;
        return true;
    }
    return false;
}

void CsvGrammar::skipBlanks()
{
    while (m_pos < m_text->size() && isBlank((*m_text)[m_pos])) {
        ++m_pos;
    }
}

} // namespace Quolen::App
