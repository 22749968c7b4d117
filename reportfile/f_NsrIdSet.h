// The taxpayer ids of the month's main report, as the other files of the
// package ask for them. An id written as a plain decimal number is held
// as that number in an open-addressed table (a few bytes per taxpayer);
// any other id by its text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace taxdecl {

// The number of a text that is exactly its decimal form (what
// std::to_string writes), so that the number stands for the text.
bool PlainDecimalNumber(std::string_view text, int64_t& value);

class TNsrIdSet {
public:
    void insert(std::string_view id);
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    size_t count(std::string_view id) const;
    size_t size() const { return size_ + texts_.size(); }
    bool empty() const { return size() == 0; }
    void reserve(size_t ids);
    void clear();
    // Every id as its text.
    std::unordered_set<std::string> Texts() const;

private:
    size_t slotOf(int64_t id) const;
    void rehash(size_t slots);

    std::vector<int64_t> ids_;
    std::vector<uint8_t> used_;
    size_t size_ = 0;
    std::unordered_set<std::string> texts_;
};

}  // namespace taxdecl
