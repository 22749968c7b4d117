// The one formatter of statement templates. Every statement of the library
// is a template filled here, so that no value can change what a statement
// does:
//   %q    a text value as a single-quoted literal, embedded quotes doubled
//   '%s'  (the placeholder between quotes of the template) the same as %q;
//         the template's quotes give way to the literal's own
//   %s    a name from configuration or from the host, inserted unchanged;
//         only a name made of letters, digits, "_" and "." is accepted, or a
//         list made with SqlNames, or a fragment marked with SqlFragment
//   %d    an integer
//   %%    a percent sign
// Named parameters (":NAME") are left in the text for the caller to bind.
// A faulty call (wrong number or type of arguments, an unknown placeholder,
// a %q inside a quoted part of the template, an unsafe name, a NUL byte in
// a text) throws std::invalid_argument; the
// method frame turns that into the operation's error record.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace taxdecl {

class TSqlArg {
public:
    enum class TKind { Integer, Text, Names, Fragment };

    template <class T>
        requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                 !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
                 !std::same_as<T, wchar_t>)
    TSqlArg(T value) : kind_(TKind::Integer), integer_(CheckedInteger(value)) {}
    TSqlArg(const char* text);
    TSqlArg(const std::string& text) : kind_(TKind::Text), text_(text) {}
    TSqlArg(std::string_view text) : kind_(TKind::Text), text_(text) {}

    TKind Kind() const { return kind_; }
    int64_t Integer() const { return integer_; }
    // The text, the fragment, or the names joined by ", ".
    const std::string& Text() const { return text_; }
    const std::vector<std::string>& Names() const { return names_; }

private:
    friend TSqlArg SqlNames(std::vector<std::string> names);
    friend TSqlArg SqlFragment(std::string_view text);
    TSqlArg() = default;

    template <class T>
    static int64_t CheckedInteger(T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
            if (value > static_cast<T>(INT64_MAX)) ThrowRange();
        }
        return static_cast<int64_t>(value);
    }
    [[noreturn]] static void ThrowRange();

    TKind kind_ = TKind::Text;
    int64_t integer_ = 0;
    std::string text_;
    std::vector<std::string> names_;
};

// A list of column names for a bare %s, written joined by ", " (each name
// checked like a single one; an empty list is refused).
TSqlArg SqlNames(std::vector<std::string> names);

// A piece of SQL that a configuration file of the library supplies where
// the system allows an expression (a select-list entry). It is written
// unchanged, so it must come from the library's own configuration, never
// from a user or a feedback file. Still refused: a NUL byte, ";", "--",
// "/*", and unbalanced quotes, so that it cannot end the statement, start
// another one or hide the rest.
TSqlArg SqlFragment(std::string_view text);

std::string FormatSqlArgs(std::string_view tmpl, std::span<const TSqlArg> args);

inline std::string FormatSql(std::string_view tmpl, std::initializer_list<TSqlArg> args) {
    return FormatSqlArgs(tmpl, std::span<const TSqlArg>(args.begin(), args.size()));
}

template <class... A>
std::string FormatSql(std::string_view tmpl, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return FormatSqlArgs(tmpl, {});
    } else {
        const TSqlArg list[] = {TSqlArg(args)...};
        return FormatSqlArgs(tmpl, list);
    }
}

// The literal %q writes: quotes around, embedded quotes doubled. Throws
// std::invalid_argument for a NUL byte, which would cut the statement.
std::string QuoteSqlText(std::string_view text);

}  // namespace taxdecl
