// An answer asked for row after row with mostly the same key (a
// dictionary's name of a code, a date's text): the last key's answer is
// kept, so a month of many rows asks once per change of the key.
#pragma once

#include <string>
#include <string_view>

namespace taxdecl {

struct TLastAnswer {
    std::string key, value;
    bool any = false;

    // ask(key) when the key differs from the last one asked.
    template <class Ask>
    const std::string& Get(std::string_view text, Ask&& ask) {
        if (!any || key != text) {
            key.assign(text);
            value = ask(key);
            any = true;
        }
        return value;
    }
};

}  // namespace taxdecl
