/*
 * Walks the format once from left to right, copying plain text and using up one argument per
 * placeholder, so "%s: %d" with "A" and 5 gives "A: 5".
 */
#include "frame/f_MessageText.h"

#include <stdexcept>

namespace taxdecl {

std::string FormatMessageText(std::string_view format, std::initializer_list<TMessageArg> args) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A "%" in last place has no letter after it and is copied as text: "100%" stays "100%".
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        char p = format[++i];
        if (p == '%') {
            out += '%';
            continue;
        }
        // Any other letter is kept with its percent sign and takes no argument.
        if (p != 's' && p != 'd') {
            out += '%';
            out += p;
            continue;
        }
        if (next == args.end()) throw std::invalid_argument("too few arguments for message");
        const auto& v = next->Value();
        ++next;
        if (p == 's') {
            if (!std::holds_alternative<std::string>(v)) throw std::invalid_argument("message %s needs a text");
            out += std::get<std::string>(v);
        } else {
            if (!std::holds_alternative<int64_t>(v)) throw std::invalid_argument("message %d needs an integer");
            out += std::to_string(std::get<int64_t>(v));
        }
    }
    if (next != args.end()) throw std::invalid_argument("too many arguments for message");
    return out;
}

}  // namespace taxdecl
