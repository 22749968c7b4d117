/*
 * Turns a statement template and typed arguments into SQL text. FormatSqlArgs walks the template
 * once from left to right, and each placeholder except %% takes the next argument, whose kind
 * decides whether it is quoted, checked as a name or checked as a fragment. The factories only
 * store their input; the name and fragment checks run when the statement is formatted. A failed
 * check throws std::invalid_argument, so no partly built statement is returned.
 */
#include "frame/f_SqlFormat.h"

#include <stdexcept>

namespace taxdecl {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::invalid_argument(what); }

// Explicit ASCII ranges keep the test independent of the locale and refuse bytes of multi-byte
// characters. The dot admits qualified names such as a.b.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

void CheckName(std::string_view name) {
    if (name.empty()) Fail("unsafe name in statement");
    for (char c : name)
        if (!IsNameChar(c)) Fail("unsafe name in statement");
}

// A fragment is copied unquoted, so a statement separator, a comment opener or a NUL is refused
// even inside a literal.
void CheckFragment(std::string_view text) {
    if (text.empty()) Fail("unsafe text in statement");
    if (text.find('\0') != std::string_view::npos || text.find(';') != std::string_view::npos ||
        text.find("--") != std::string_view::npos || text.find("/*") != std::string_view::npos)
        Fail("unsafe text in statement");
    // Parity is enough to detect an unclosed literal, because a doubled quote inside one adds two:
    // a = 'x''y' has four and passes, a = 'x has one and fails.
    size_t single = 0, dbl = 0;
    for (char c : text) {
        if (c == '\'') ++single;
        if (c == '"') ++dbl;
    }
    if (single % 2 != 0 || dbl % 2 != 0) Fail("unsafe text in statement");
}

const char* KindName(TSqlArg::TKind k) {
    switch (k) {
        case TSqlArg::TKind::Integer: return "an integer";
        case TSqlArg::TKind::Text: return "a text";
        case TSqlArg::TKind::Names: return "a name list";
        case TSqlArg::TKind::Fragment: return "a fragment";
    }
    return "?";
}

// The index counts from 0 while the message counts from 1.
[[noreturn]] void WrongType(size_t index, char placeholder, TSqlArg::TKind got) {
    Fail("statement argument " + std::to_string(index + 1) + " for %" + placeholder + " is " + KindName(got));
}

}  // namespace

TSqlArg::TSqlArg(const char* text) : kind_(TKind::Text) {
    // Must come before the assignment, as building a string from a null pointer is undefined.
    if (!text) Fail("null text in statement");
    text_ = text;
}

void TSqlArg::ThrowRange() { Fail("integer out of range in statement"); }

// Keeps the names twice: joined in text_ for output and singly in names_ for checking, since the
// joined form contains commas and spaces that CheckName refuses. The move has to follow the loop
// that reads them.
TSqlArg SqlNames(std::vector<std::string> names) {
    TSqlArg a;
    a.kind_ = TSqlArg::TKind::Names;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) a.text_ += ", ";
        a.text_ += names[i];
    }
    a.names_ = std::move(names);
    return a;
}

TSqlArg SqlFragment(std::string_view text) {
    TSqlArg a;
    a.kind_ = TSqlArg::TKind::Fragment;
    a.text_ = text;
    return a;
}

// Doubles each single quote and wraps the result, so a'b becomes 'a''b' and empty text becomes ''.
std::string QuoteSqlText(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) Fail("NUL byte in statement text");
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::string FormatSqlArgs(std::string_view tmpl, std::span<const TSqlArg> args) {
    std::string out;
    out.reserve(tmpl.size() + 32);
    size_t next = 0;
    // True right after a quote of the template itself was copied; a quote
    // that closed an earlier '%s' does not count.
    bool afterTemplateQuote = false;
    // The quote of the template's own literal or quoted name that is open
    // at this point (0 when none). A %q there would put its quotes inside
    // the template's, so that the value's text stood outside any literal.
    char openQuote = 0;
    // Advances next before the caller checks the kind, which is why the WrongType calls pass next
    // - 1.
    auto take = [&](char placeholder) -> const TSqlArg& {
        if (next >= args.size()) Fail(std::string("too few arguments for statement (at %") + placeholder + ")");
        return args[next++];
    };
    for (size_t i = 0; i < tmpl.size(); ++i) {
        char c = tmpl[i];
        if (c != '%') {
            out += c;
            afterTemplateQuote = c == '\'';
            if (c == '\'' || c == '"') {
                // Only the same quote character closes an open part, so an apostrophe inside a
                // double-quoted name changes nothing.
                if (!openQuote)
                    openQuote = c;
                else if (openQuote == c)
                    openQuote = 0;
            }
            continue;
        }
        if (i + 1 >= tmpl.size()) Fail("statement template ends with %");
        char p = tmpl[++i];
        // Saved and cleared first, so that the flag describes only the character directly before
        // this placeholder.
        bool wasAfterQuote = afterTemplateQuote;
        afterTemplateQuote = false;
        switch (p) {
            case '%': out += '%'; break;
            case 'd': {
                const TSqlArg& a = take(p);
                if (a.Kind() != TSqlArg::TKind::Integer) WrongType(next - 1, p, a.Kind());
                out += std::to_string(a.Integer());
                break;
            }
            case 'q': {
                const TSqlArg& a = take(p);
                if (a.Kind() != TSqlArg::TKind::Text) WrongType(next - 1, p, a.Kind());
                if (openQuote) Fail("%q inside a quoted part of a statement template");
                out += QuoteSqlText(a.Text());
                break;
            }
            case 's': {
                const TSqlArg& a = take(p);
                // Only a quote that opened a literal makes a '%s' value; after
                // one that closed a literal the value would stand outside.
                bool quoted = wasAfterQuote && openQuote == '\'' && i + 1 < tmpl.size() && tmpl[i + 1] == '\'';
                if (quoted) {
                    if (a.Kind() != TSqlArg::TKind::Text) WrongType(next - 1, p, a.Kind());
                    // QuoteSqlText brings its own quotes, so the template's pair is dropped. With
                    // a'b, X = '%s' has X = ' in out at this point; the quote is popped, 'a''b' is
                    // appended and the closing quote skipped, giving X = 'a''b'.
                    out.pop_back();  // the template's opening quote
                    out += QuoteSqlText(a.Text());
                    ++i;  // the template's closing quote
                    openQuote = 0;
                    break;
                }
                // Without surrounding quotes the value becomes part of the statement itself, so
                // plain text must pass as a single name, an empty name list is refused, and an
                // integer has to use %d.
                switch (a.Kind()) {
                    case TSqlArg::TKind::Text: CheckName(a.Text()); break;
                    case TSqlArg::TKind::Names:
                        if (a.Names().empty()) Fail("unsafe name in statement");
                        for (const auto& n : a.Names()) CheckName(n);
                        break;
                    case TSqlArg::TKind::Fragment: CheckFragment(a.Text()); break;
                    case TSqlArg::TKind::Integer: WrongType(next - 1, p, a.Kind());
                }
                out += a.Text();
                break;
            }
            default: Fail(std::string("unknown placeholder %") + p + " in statement template");
        }
    }
    // Leftover arguments mean template and call disagree, so the statement is rejected even though
    // every placeholder was filled.
    if (next != args.size()) Fail("too many arguments for statement");
    return out;
}

}  // namespace taxdecl
