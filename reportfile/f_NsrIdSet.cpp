/*
 * Keeps a set of ids in a hash table with linear probing, beside a set of strings for ids that are
 * not plain numbers. PlainDecimalNumber picks the side for insert and count alike, so a text is
 * looked up where it was stored. The slot count is a power of two, as the mask needs, and insert
 * keeps the table at most half full, so a probe meets a free slot.
 */
#include "reportfile/f_NsrIdSet.h"

#include <algorithm>
#include <charconv>

namespace taxdecl {

bool PlainDecimalNumber(std::string_view text, int64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    // Overflow sets ec, and "12A" stops early at "A"; value may hold 12 even though the answer is
    // false.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    const std::string_view digits = text[0] == '-' ? text.substr(1) : text;
    if (digits.empty() || (digits[0] == '0' && digits.size() > 1)) return false;
    return !(text[0] == '-' && value == 0);
}

namespace {

size_t Mix(int64_t id) {
    auto x = static_cast<uint64_t>(id);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
}

}  // namespace

// The slot that holds id, or the free slot where it would go.
size_t TNsrIdSet::slotOf(int64_t id) const {
    // Needs a table with slots: callers check for an empty one or grow it first.
    const size_t mask = ids_.size() - 1;
    size_t at = Mix(id) & mask;
    while (used_[at] && ids_[at] != id) at = (at + 1) & mask;
    return at;
}

void TNsrIdSet::rehash(size_t slots) {
    std::vector<int64_t> ids(slots);
    std::vector<uint8_t> used(slots);
    // After the swaps the members are the new, empty table, which slotOf then searches.
    ids.swap(ids_);
    used.swap(used_);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!used[i]) continue;
        const size_t at = slotOf(ids[i]);
        ids_[at] = ids[i];
        used_[at] = 1;
    }
}

void TNsrIdSet::reserve(size_t count) {
    size_t slots = 16;
    while (slots < count * 2) slots *= 2;
    if (slots > ids_.size()) rehash(slots);
}

void TNsrIdSet::insert(std::string_view id) {
    int64_t number = 0;
    if (!PlainDecimalNumber(id, number)) {
        texts_.emplace(id);
        return;
    }
    // Grows before the slot is sought, since a rehash moves entries: the ninth id turns 16 slots
    // into 32.
    if ((size_ + 1) * 2 > ids_.size()) rehash(ids_.empty() ? 16 : ids_.size() * 2);
    const size_t at = slotOf(number);
    if (used_[at]) return;
    ids_[at] = number;
    used_[at] = 1;
    ++size_;
}

size_t TNsrIdSet::count(std::string_view id) const {
    int64_t number = 0;
    if (!PlainDecimalNumber(id, number)) return texts_.count(std::string(id));
    return !ids_.empty() && used_[slotOf(number)] ? 1 : 0;
}

void TNsrIdSet::clear() {
    std::fill(used_.begin(), used_.end(), 0);
    size_ = 0;
    texts_.clear();
}

std::unordered_set<std::string> TNsrIdSet::Texts() const {
    std::unordered_set<std::string> out = texts_;
    for (size_t i = 0; i < ids_.size(); ++i)
        if (used_[i]) out.insert(std::to_string(ids_[i]));
    return out;
}

}  // namespace taxdecl
