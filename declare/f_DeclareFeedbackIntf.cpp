/*
 * Exposes the condition's fields as named properties, with UTF-8 text at the interface and UTF-16
 * inside, and groups file paths by month. Add splits a text into paths and appends them to its
 * month; Month and Text then read the groups back by index, from 0 to Count() - 1.
 */
#include "declare/f_DeclareFeedbackIntf.h"

#include "frame/f_Text.h"

namespace taxdecl {

const TPropList& TDecFBCondition::ClassProps() {
    static const TPropList p = TPropList::Of<TDecFBCondition>({
        Prop("SBQD", &TDecFBCondition::FSBQD),
        Prop("FKQD", &TDecFBCondition::FFKQD),
        Prop("FKPath", &TDecFBCondition::FFKPath),
    });
    return p;
}

std::string TDecFBCondition::GetFKPath() { return Utf16ToUtf8(FFKPath); }

void TDecFBCondition::SetFKPath(const std::string& v) { FFKPath = Utf8ToUtf16(v); }

void TDeclareMonthFile::Add(const std::string& sdyf, const std::string& fileText) {
    FScratch.clear();
    size_t start = 0;
    // "a\r\nb\n" gives "a" and "b": the last pass starts at size(), finds an empty line and drops
    // it.
    while (start <= fileText.size()) {
        size_t end = fileText.find('\n', start);
        if (end == std::string::npos) end = fileText.size();
        std::string line = fileText.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) FScratch.push_back(line);
        start = end + 1;
    }
    auto* entry = static_cast<std::vector<std::string>*>(nullptr);
    for (auto& m : FMonths)
        if (m.first == sdyf) entry = &m.second;
    // A month is entered even when fileText held no path, so Text can be empty for a valid index.
    // The pointer is used at once, before a further emplace_back could move the entries.
    if (!entry) entry = &FMonths.emplace_back(sdyf, std::vector<std::string>()).second;
    entry->insert(entry->end(), FScratch.begin(), FScratch.end());
    FScratch.clear();
}

std::string TDeclareMonthFile::Month(int32_t index) const {
    if (index < 0 || index >= Count()) return {};
    return FMonths[static_cast<size_t>(index)].first;
}

std::string TDeclareMonthFile::Text(int32_t index) const {
    if (index < 0 || index >= Count()) return {};
    std::string text;
    for (const auto& path : FMonths[static_cast<size_t>(index)].second) text += path + "\r\n";
    return text;
}

void TDeclareMonthFile::Clear() {
    for (auto& m : FMonths) m.second.clear();
    FMonths.clear();
    FScratch.clear();
}

}  // namespace taxdecl
