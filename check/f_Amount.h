// Amounts as the business files write them: decimal text, optionally with
// an exponent (the database's text form of a real number), held exactly
// enough to compare a total with the sum of its rows.
#pragma once

#include <string>
#include <string_view>

namespace taxdecl::check {

class TAmount {
public:
    static constexpr int kScale = 8;  // decimal places kept

    TAmount() = default;

    // Blank text is 0. False for anything that is not a decimal number
    // ("1", "-2.50", "3.0e+15") or whose magnitude reaches 10^20.
    static bool Parse(std::string_view text, TAmount& value);

    TAmount& operator+=(const TAmount& other) {
        units_ += other.units_;
        return *this;
    }

    // True when the two amounts differ by no more than half a fen plus a
    // relative allowance for the 15 significant digits of a real number's
    // text form (a database sum of many rows).
    bool Matches(const TAmount& other) const;

    // -1, 0 or 1.
    int Sign() const { return units_ < 0 ? -1 : units_ > 0 ? 1 : 0; }

    // Shortest decimal text with at least two decimals ("310.00", "0.125").
    std::string Text() const;

private:
    __int128 units_ = 0;  // value * 10^kScale
};

}  // namespace taxdecl::check
