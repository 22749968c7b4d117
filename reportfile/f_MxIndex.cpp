/*
 * Maps a three-part key to a row number, with cheap appends and the ordering work put off until a
 * lookup needs it. Put sends a key to the array or to the text map and only notes whether the
 * array still ascends. The next Find that reaches the array sorts it and drops repeated keys, so
 * Find changes the object and must not run on two threads at once. Rows refer to codes_ by
 * position, so its entries must not move while rows exist.
 */
#include "reportfile/f_MxIndex.h"

#include <algorithm>

#include "reportfile/f_NsrIdSet.h"

namespace taxdecl {

std::string TMxIndex::Key(std::string_view nsrid, std::string_view sdyf, std::string_view sdxm) {
    std::string key;
    key.reserve(nsrid.size() + sdyf.size() + sdxm.size() + 2);
    key.append(nsrid).append("_").append(sdyf).append("_").append(sdxm);
    return key;
}

uint32_t TMxIndex::codeOf(std::string_view sdyf, std::string_view sdxm, bool add) {
    // Few distinct codes, mostly the previous row's.
    if (lastCode_ != UINT32_MAX && codes_[lastCode_].first == sdyf && codes_[lastCode_].second == sdxm)
        return lastCode_;
    for (size_t i = 0; i < codes_.size(); ++i)
        if (codes_[i].first == sdyf && codes_[i].second == sdxm) return lastCode_ = static_cast<uint32_t>(i);
    // A lookup of an unknown pair ends here, so failed Finds do not grow codes_.
    if (!add) return UINT32_MAX;
    codes_.emplace_back(sdyf, sdxm);
    return lastCode_ = static_cast<uint32_t>(codes_.size() - 1);
}

void TMxIndex::Put(std::string_view nsrid, std::string_view sdyf, std::string_view sdxm, int32_t xh) {
    int64_t number = 0;
    // A code or month with "_" could make a text key that another split
    // makes too: such keys stay texts.
    const bool plain = PlainDecimalNumber(nsrid, number) && sdyf.find('_') == std::string_view::npos &&
                       sdxm.find('_') == std::string_view::npos;
    // An id such as "012" takes this way too: held as a number it would merge with "12".
    if (!plain) {
        others_[Key(nsrid, sdyf, sdxm)] = xh;
        return;
    }
    const TRow row{number, codeOf(sdyf, sdxm, true), xh};
    if (!rows_.empty() && sorted_) {
        // An equal key clears the flag as well, because only seal makes the later of two rows win.
        const TRow& last = rows_.back();
        if (last.nsrid > row.nsrid || (last.nsrid == row.nsrid && last.code >= row.code)) sorted_ = false;
    }
    rows_.push_back(row);
}

void TMxIndex::seal() {
    if (sorted_) return;
    // Equal keys keep their order, so the last of them is the one put last.
    std::stable_sort(rows_.begin(), rows_.end(), [](const TRow& a, const TRow& b) {
        return a.nsrid != b.nsrid ? a.nsrid < b.nsrid : a.code < b.code;
    });
    // Keeps the last row of each run of equal keys, in place: (5,0,10), (5,0,12), (7,0,3) becomes
    // (5,0,12), (7,0,3).
    size_t out = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (i + 1 < rows_.size() && rows_[i + 1].nsrid == rows_[i].nsrid && rows_[i + 1].code == rows_[i].code)
            continue;
        rows_[out++] = rows_[i];
    }
    rows_.resize(out);
    sorted_ = true;
}

bool TMxIndex::Find(int64_t nsrid, std::string_view sdyf, std::string_view sdxm, int32_t& xh) {
    if (!rows_.empty()) {
        const uint32_t code = codeOf(sdyf, sdxm, false);
        if (code != UINT32_MAX) {
            seal();
            auto it = std::lower_bound(
                rows_.begin(), rows_.end(), TRow{nsrid, code, 0},
                [](const TRow& a, const TRow& b) { return a.nsrid != b.nsrid ? a.nsrid < b.nsrid : a.code < b.code; });
            if (it != rows_.end() && it->nsrid == nsrid && it->code == code) {
                xh = it->xh;
                return true;
            }
        }
    }
    // A number id can also be in the text map, when its month or code holds "_".
    return findText(std::to_string(nsrid), sdyf, sdxm, xh);
}

bool TMxIndex::findText(std::string_view nsrid, std::string_view sdyf, std::string_view sdxm, int32_t& xh) const {
    if (others_.empty()) return false;
    auto it = others_.find(Key(nsrid, sdyf, sdxm));
    if (it == others_.end()) return false;
    xh = it->second;
    return true;
}

bool TMxIndex::Find(std::string_view nsrid, std::string_view sdyf, std::string_view sdxm, int32_t& xh) {
    int64_t number = 0;
    if (PlainDecimalNumber(nsrid, number)) return Find(number, sdyf, sdxm, xh);
    return findText(nsrid, sdyf, sdxm, xh);
}

void TMxIndex::Clear() {
    rows_.clear();
    others_.clear();
    codes_.clear();
    // Must go with codes_: codeOf uses it as an index without a range check.
    lastCode_ = UINT32_MAX;
    sorted_ = true;
}

std::unordered_map<std::string, int32_t> TMxIndex::Texts() const {
    std::unordered_map<std::string, int32_t> out = others_;
    // Array order matters before seal: the later of two equal keys overwrites the earlier one.
    for (const TRow& r : rows_) out[Key(std::to_string(r.nsrid), codes_[r.code].first, codes_[r.code].second)] = r.xh;
    return out;
}

}  // namespace taxdecl
