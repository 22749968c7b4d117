/*
 * Implements the in-memory lists behind the list service, and the lookup of configuration file
 * paths. Searches run from the front and answer the first exact match, or -1. Reads with a bad
 * index or an unknown name give an empty string or null instead of failing, so lookups can be
 * chained without checks in between.
 */
#include "host/core/f_Lists.h"

namespace taxdecl::host {

std::string TStringList::Get(int32_t index) {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : std::string();
}

int32_t TStringList::Add(const std::string& item) {
    items_.push_back(item);
    // The new item's index: the third Add answers 2. Duplicates are kept.
    return Count() - 1;
}

int32_t TStringList::IndexOf(const std::string& item) {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item) return static_cast<int32_t>(i);
    return -1;
}

std::string TStringList::Text() {
    std::string out;
    // Every item ends with CR LF, the last one included: "a" and "b" give "a\r\nb\r\n", and an
    // empty list gives "".
    for (const auto& s : items_) out += s + "\r\n";
    return out;
}

std::string TNameValueList::Name(int32_t index) {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].first : std::string();
}

std::string TNameValueList::Value(int32_t index) {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].second : std::string();
}

int32_t TNameValueList::IndexOfName(const std::string& name) {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].first == name) return static_cast<int32_t>(i);
    return -1;
}

// An unknown name becomes index -1, which Value answers with "". A missing name and an empty value
// therefore look alike.
std::string TNameValueList::ValueOf(const std::string& name) { return Value(IndexOfName(name)); }

// Replaces in place, keeping the position, or appends. As the only way to add a pair, it keeps
// names unique.
void TNameValueList::SetValue(const std::string& name, const std::string& value) {
    int32_t i = IndexOfName(name);
    if (i >= 0)
        items_[static_cast<size_t>(i)].second = value;
    else
        items_.emplace_back(name, value);
}

void TNameValueList::Delete(int32_t index) {
    // Later pairs move down by one, so indexes held by a caller go stale.
    if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

int32_t TNamedClassList::IndexOf(const std::string& name) {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].first == name) return static_cast<int32_t>(i);
    return -1;
}

std::string TNamedClassList::Name(int32_t index) {
    return valid(index) ? items_[static_cast<size_t>(index)].first : std::string();
}

const TServiceClass* TNamedClassList::GetClass(int32_t index) {
    return valid(index) ? items_[static_cast<size_t>(index)].second : nullptr;
}

void TNamedClassList::SetClass(int32_t index, const TServiceClass* cls) {
    if (valid(index)) items_[static_cast<size_t>(index)].second = cls;
}

// Does not look for an existing name: of two equal names IndexOf finds the earlier, and the later
// is reached only by index. SetClass replaces an entry.
int32_t TNamedClassList::Add(const std::string& name, const TServiceClass* cls) {
    items_.emplace_back(name, cls);
    return Count() - 1;
}

void TNamedClassList::Delete(int32_t index) {
    if (valid(index)) items_.erase(items_.begin() + index);
}

ComPtr<INamedClassList> TListService::GetNamedClassList(int32_t id) {
    // Any other id answers null and leaves no entry in the map.
    if (id != NamedClassListId) return {};
    // A reference into the map, so the list made below is stored and later requests get the same
    // object.
    auto& list = lists_[id];
    if (!list) list = MakeCom<TNamedClassList>();
    return list;
}

std::string TConfigFileRegistry::GetPath(const std::string& name) {
    auto it = paths_.find(name);
    return it == paths_.end() ? std::string() : it->second;
}

}  // namespace taxdecl::host
