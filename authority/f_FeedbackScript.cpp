/*
 * Turns a JSON script into per-declaration overrides for the authority's feedback. Load reads the
 * text within a size cap and hands it to Parse, which walks the top-level object and lets TReader
 * check and convert one entry per key. The first defect ends the walk, leaves the map empty and
 * comes back as a message with the path to the spot. For then merges the "*" entry and the
 * declaration's own, relying on optionals to tell an unset value from a set one.
 */
#include "authority/f_FeedbackScript.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "authority/f_DeclarationStore.h"

namespace taxdecl::authority {

namespace {

using json = nlohmann::json;

constexpr size_t kMaxEntries = 10000;
constexpr size_t kMaxListItems = 10000;
constexpr uint64_t kMaxPendingPolls = 1000000;

// Reports the first defect; the parse stops there.
class TReader {
public:
    // Keeps a reference, so the caller's string must outlive the reader; Parse passes its own
    // error parameter.
    explicit TReader(std::string& error) : error_(error) {}

    bool Fail(const std::string& where, const std::string& what) {
        error_ = where + "：" + what;
        return false;
    }

    // Refuses keys outside the list, so a misspelt one is reported instead of leaving the stored
    // answer silently in force.
    bool Keys(const json& object, const std::string& where, std::initializer_list<const char*> known) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool found = false;
            for (const char* k : known) found = found || it.key() == k;
            if (!found) return Fail(where, "未知的键“" + it.key() + "”");
        }
        return true;
    }

    bool Integer(const json& value, const std::string& where, int& out) {
        if (!value.is_number_integer()) return Fail(where, "应为整数");
        // Unsigned values are compared as uint64_t first: 18446744073709551615 read as int64_t
        // would turn into -1 and pass the range test.
        if (value.is_number_unsigned() ? value.get<uint64_t>() > INT32_MAX
                                       : (value.get<int64_t>() < INT32_MIN || value.get<int64_t>() > INT32_MAX))
            return Fail(where, "超出范围");
        out = static_cast<int>(value.get<int64_t>());
        return true;
    }

    bool Text(const json& value, const std::string& where, std::string& out) {
        if (!value.is_string()) return Fail(where, "应为文本");
        out = value.get<std::string>();
        return true;
    }

    // A JSON number or a text, either a plain decimal.
    bool Amount(const json& value, const std::string& where, std::string& out) {
        // dump gives the number's shortest text, so 12.50 arrives as 12.5 and a very large float
        // in exponent form, which IsDecimalText refuses. Trailing zeros survive only in a text.
        if (value.is_number()) out = value.dump();
        else if (value.is_string()) out = value.get<std::string>();
        else return Fail(where, "应为金额");
        if (!IsDecimalText(out)) return Fail(where, "“" + out + "”不是十进制金额");
        return true;
    }

    // A key left out leaves its optional unset, while null as a member's value fails the type
    // check.
    bool Debit(const json& value, const std::string& where, TScriptDebit& out) {
        if (!value.is_object()) return Fail(where, "应为对象或null");
        if (!Keys(value, where, {"sfcg", "ykkhj", "ykje", "fkxx"})) return false;
        std::string text;
        int n = 0;
        if (auto it = value.find("sfcg"); it != value.end()) {
            if (!Integer(*it, where + ".sfcg", n)) return false;
            out.sfcg = n;
        }
        if (auto it = value.find("ykkhj"); it != value.end()) {
            if (!Amount(*it, where + ".ykkhj", text)) return false;
            out.ykkhj = text;
        }
        if (auto it = value.find("ykje"); it != value.end()) {
            if (!Amount(*it, where + ".ykje", text)) return false;
            out.ykje = text;
        }
        if (auto it = value.find("fkxx"); it != value.end()) {
            if (!Text(*it, where + ".fkxx", text)) return false;
            out.fkxx = text;
        }
        return true;
    }

    // An empty array is valid and yields an empty list, which in the entry still counts as set,
    // unlike a missing key.
    bool IdUpdates(const json& value, const std::string& where, std::vector<TIdUpdate>& out) {
        if (!value.is_array()) return Fail(where, "应为数组");
        if (value.size() > kMaxListItems) return Fail(where, "项目过多");
        for (size_t i = 0; i < value.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            const json& item = value[i];
            if (!item.is_object()) return Fail(at, "应为对象");
            if (!Keys(item, at, {"zzlxDm", "zzhm", "nsrsbh"})) return false;
            TIdUpdate u;
            // Pairs the JSON key with the address of the field it fills, so the three texts share
            // one check; a missing one is an error here, not a default.
            for (auto [key, field] : {std::pair{"zzlxDm", &u.zzlxDm}, {"zzhm", &u.zzhm}, {"nsrsbh", &u.nsrsbh}}) {
                auto it = item.find(key);
                if (it == item.end()) return Fail(at, std::string("缺少") + key);
                if (!Text(*it, at + "." + key, *field)) return false;
            }
            out.push_back(std::move(u));
        }
        return true;
    }

    bool RawMembers(const json& value, const std::string& where, std::vector<TRawMember>& out) {
        if (!value.is_array()) return Fail(where, "应为数组");
        if (value.size() > kMaxListItems) return Fail(where, "项目过多");
        std::set<std::string> names;
        for (size_t i = 0; i < value.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            const json& item = value[i];
            if (!item.is_object()) return Fail(at, "应为对象");
            if (!Keys(item, at, {"name", "text"})) return false;
            TRawMember m;
            auto name = item.find("name");
            auto text = item.find("text");
            if (name == item.end() || text == item.end()) return Fail(at, "应有name和text");
            if (!Text(*name, at + ".name", m.name) || !Text(*text, at + ".text", m.text)) return false;
            // The name becomes a zip member name: a bare file name only.
            if (!IsStoreName(m.name)) return Fail(at + ".name", "“" + m.name + "”不是文件名");
            // second is false when the name is already in the set, so two members can't claim one
            // name.
            if (!names.insert(m.name).second) return Fail(at + ".name", "“" + m.name + "”重复");
            out.push_back(std::move(m));
        }
        return true;
    }

    bool Entry(const json& value, const std::string& where, TScriptEntry& out) {
        if (!value.is_object()) return Fail(where, "应为对象");
        if (!Keys(value, where,
                  {"sfcg", "fkxx", "pending_polls", "debit", "summary", "id_updates", "id_agent", "raw_members",
                   "void"}))
            return false;
        int n = 0;
        std::string text;
        if (auto it = value.find("sfcg"); it != value.end()) {
            if (!Integer(*it, where + ".sfcg", n)) return false;
            out.sfcg = n;
        }
        if (auto it = value.find("fkxx"); it != value.end()) {
            if (!Text(*it, where + ".fkxx", text)) return false;
            out.fkxx = text;
        }
        if (auto it = value.find("pending_polls"); it != value.end()) {
            // The library parses non-negative integers as unsigned, so the type test turns away
            // -1, 2.0 and texts before the upper bound is compared.
            if (!it->is_number_unsigned() || it->get<uint64_t>() > kMaxPendingPolls)
                return Fail(where + ".pending_polls", "应为0到" + std::to_string(kMaxPendingPolls) + "的整数");
            out.pendingPolls = it->get<uint64_t>();
        }
        if (auto it = value.find("debit"); it != value.end()) {
            if (it->is_null()) {
                // Null must set the outer optional with an empty inner one. Assigning nullopt
                // would clear the outer instead, and the entry would look as if it had no debit
                // key.
                out.debit = std::optional<TScriptDebit>();
            } else {
                TScriptDebit d;
                if (!Debit(*it, where + ".debit", d)) return false;
                out.debit = d;
            }
        }
        if (auto it = value.find("summary"); it != value.end()) {
            if (!it->is_boolean()) return Fail(where + ".summary", "应为true或false");
            out.summary = it->get<bool>();
        }
        if (auto it = value.find("id_updates"); it != value.end()) {
            std::vector<TIdUpdate> list;
            if (!IdUpdates(*it, where + ".id_updates", list)) return false;
            out.idUpdates = std::move(list);
        }
        if (auto it = value.find("id_agent"); it != value.end()) {
            if (!Text(*it, where + ".id_agent", text)) return false;
            out.idAgent = text;
        }
        if (auto it = value.find("raw_members"); it != value.end()) {
            std::vector<TRawMember> list;
            if (!RawMembers(*it, where + ".raw_members", list)) return false;
            out.rawMembers = std::move(list);
        }
        if (auto it = value.find("void"); it != value.end()) {
            TScriptVoid answer;
            if (!Void(*it, where + ".void", answer)) return false;
            out.voidAnswer = answer;
        }
        return true;
    }

    // Accepts two shapes: the text silent, or an object whose two keys may both be missing. An
    // empty object therefore still sets voidAnswer, with nothing in it overridden.
    bool Void(const json& value, const std::string& where, TScriptVoid& out) {
        if (value.is_string()) {
            if (value.get<std::string>() != "silent") return Fail(where, "应为“silent”或对象");
            out.silent = true;
            return true;
        }
        if (!value.is_object()) return Fail(where, "应为“silent”或对象");
        if (!Keys(value, where, {"sfcg", "fkxx"})) return false;
        int n = 0;
        std::string text;
        if (auto it = value.find("sfcg"); it != value.end()) {
            if (!Integer(*it, where + ".sfcg", n)) return false;
            out.sfcg = n;
        }
        if (auto it = value.find("fkxx"); it != value.end()) {
            if (!Text(*it, where + ".fkxx", text)) return false;
            out.fkxx = text;
        }
        return true;
    }

private:
    std::string& error_;
};

}  // namespace

// Scans left to right without converting, so no rounding comes in. For -12.50 it skips the minus,
// counts 2 digits, steps over the point, counts 2 decimals and ends at the text's length: true. A
// plus sign, .5, 12. and the empty text fail, while leading zeros as in 007 pass.
bool IsDecimalText(const std::string& text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (digits == 0 || digits > 15) return false;
    if (i == text.size()) return true;
    if (text[i++] != '.') return false;
    size_t decimals = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++decimals;
    return i == text.size() && decimals > 0 && decimals <= 10;
}

// Replaces whole values and merges nothing inside them: if this entry's debit sets ykje and the
// other's sets just fkxx, the result has fkxx alone. A debit of null counts as set too, so it can
// cancel one from the "*" entry.
void TScriptEntry::Overlay(const TScriptEntry& other) {
    if (other.sfcg) sfcg = other.sfcg;
    if (other.fkxx) fkxx = other.fkxx;
    if (other.pendingPolls) pendingPolls = other.pendingPolls;
    if (other.debit) debit = other.debit;
    if (other.summary) summary = other.summary;
    if (other.idUpdates) idUpdates = other.idUpdates;
    if (other.idAgent) idAgent = other.idAgent;
    if (other.rawMembers) rawMembers = other.rawMembers;
    if (other.voidAnswer) voidAnswer = other.voidAnswer;
}

bool TFeedbackScript::Load(const std::string& path, std::string& error) {
    // Cleared before anything can fail, so a failed or absent file leaves no entries of an earlier
    // load.
    entries_.clear();
    // A script not written yet sets nothing: a test may start the authority
    // first and write the script when it needs it.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
    // Other stat errors are reported rather than taken for an absent script. Requiring a regular
    // file also keeps out a pipe, whose opening could block.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "无法读取测试脚本" + path;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "无法读取测试脚本" + path;
        return false;
    }
    // One byte more than the cap is asked for: a file of exactly 1048576 bytes passes, while a
    // longer one fills the extra byte and is refused without being read to its end.
    std::string text(kMaxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxBytes) {
        error = "测试脚本超过" + std::to_string(kMaxBytes >> 20) + " MB";
        return false;
    }
    if (!Parse(text, error)) {
        error = "测试脚本" + path + "无效：" + error;
        return false;
    }
    return true;
}

bool TFeedbackScript::Parse(const std::string& text, std::string& error) {
    entries_.clear();
    // With exceptions switched off the library returns a discarded value for bad text. An empty
    // file ends here too, so it is an error although a missing one isn't.
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        error = "不是JSON文本";
        return false;
    }
    if (!j.is_object()) {
        error = "应为JSON对象";
        return false;
    }
    if (j.size() > kMaxEntries) {
        error = "条目过多";
        return false;
    }
    TReader reader(error);
    for (auto it = j.begin(); it != j.end(); ++it) {
        TScriptEntry entry;
        if (!reader.Entry(it.value(), "[" + it.key() + "]", entry)) {
            // Entries before the bad one are already stored; they go too, so a script applies in
            // full or not at all.
            entries_.clear();
            return false;
        }
        entries_[it.key()] = std::move(entry);
    }
    return true;
}

// Order decides: the own entry goes on last and wins. With pending_polls 3 and sfcg 1 under "*"
// and sfcg 2 under the number, the result has pending_polls 3 and sfcg 2. With neither present,
// nothing is set.
TScriptEntry TFeedbackScript::For(const std::string& wysbh) const {
    TScriptEntry entry;
    if (auto it = entries_.find("*"); it != entries_.end()) entry.Overlay(it->second);
    if (auto it = entries_.find(wysbh); it != entries_.end()) entry.Overlay(it->second);
    return entry;
}

}  // namespace taxdecl::authority
