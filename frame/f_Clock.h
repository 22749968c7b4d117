// The clock every time stamp comes from. Tests fix it in-process with
// SetFixedNow; a whole run can be fixed with TAXDECL_FIXED_CLOCK set to
// "yyyy-mm-dd hh:nn:ss.zzz" (each reading then advances by one
// millisecond, so stamps stay distinct and ordered).
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "frame/f_Types.h"

namespace taxdecl::clock {

inline std::optional<TDateTime>& FixedSlot() {
    static std::optional<TDateTime> slot = [] () -> std::optional<TDateTime> {
        const char* env = std::getenv("TAXDECL_FIXED_CLOCK");
        if (!env || !*env) return std::nullopt;
        int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
        if (std::sscanf(env, "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) < 3) return std::nullopt;
        return TDateTime::FromParts(y, mo, d, h, mi, s, ms);
    }();
    return slot;
}

inline void SetFixedNow(std::optional<TDateTime> t) { FixedSlot() = t; }

// Local wall-clock time with milliseconds.
inline TDateTime Now() {
    auto& fixed = FixedSlot();
    if (fixed) {
        TDateTime t = *fixed;
        if (std::getenv("TAXDECL_FIXED_CLOCK")) fixed = t.AddMs(1);
        return t;
    }
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return *TDateTime::FromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                 tm.tm_sec, static_cast<int>(ms % 1000));
}

}  // namespace taxdecl::clock
