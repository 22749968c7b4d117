// The main report's row numbers by taxpayer, income month and income-item
// code, as the attachments look them up. A taxpayer id written as a plain
// decimal number is held as that number with the code's index, in one
// sorted array (a month of many rows takes a few bytes per row); any other
// id by its text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace taxdecl {

class TMxIndex {
public:
    // The row number of (nsrid, sdyf, sdxm); a later one of the same key wins.
    void Put(std::string_view nsrid, std::string_view sdyf, std::string_view sdxm, int32_t xh);
    // The row number of the key; false when there is none.
    bool Find(std::string_view nsrid, std::string_view sdyf, std::string_view sdxm, int32_t& xh);
    // The same for a number id (its decimal text).
    bool Find(int64_t nsrid, std::string_view sdyf, std::string_view sdxm, int32_t& xh);
    void Clear();
    void Reserve(size_t rows) { rows_.reserve(rows); }
    bool Empty() const { return rows_.empty() && others_.empty(); }
    // Every entry by its text key "nsrid_sdyf_sdxm".
    std::unordered_map<std::string, int32_t> Texts() const;

    static std::string Key(std::string_view nsrid, std::string_view sdyf, std::string_view sdxm);

private:
    struct TRow {
        int64_t nsrid;
        uint32_t code;  // index in codes_ of (sdyf, sdxm)
        int32_t xh;
    };
    uint32_t codeOf(std::string_view sdyf, std::string_view sdxm, bool add);
    void seal();
    bool findText(std::string_view nsrid, std::string_view sdyf, std::string_view sdxm, int32_t& xh) const;

    std::vector<std::pair<std::string, std::string>> codes_;  // (sdyf, sdxm)
    uint32_t lastCode_ = UINT32_MAX;
    std::vector<TRow> rows_;
    bool sorted_ = true;
    std::unordered_map<std::string, int32_t> others_;
};

}  // namespace taxdecl
