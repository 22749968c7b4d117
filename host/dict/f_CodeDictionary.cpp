/*
 * Answers code table lookups from the database and keeps successful answers in one map. Keys join
 * their parts with the control character 1F, and keys of special lookups start with 1E so that
 * they stay apart from ordinary ones. Public lookups clear the error first, so after an empty
 * result error_ tells a failure from a missing or empty value. Failures are not kept, and the next
 * call tries again.
 */
#include "host/dict/f_CodeDictionary.h"

#include <cctype>

#include "host/base/f_Names.h"
#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {
namespace {

// The dictionaries there are and their tables.
struct TDictionary {
    const char* Name;
    const char* Table;
};
const TDictionary dictionaries[] = {
    {"ZZLX", "DM_ZZLX"},     {"SDXM", "DM_SDXM"},         {"GJ", "DM_GJ"},           {"SKFDFS", "DM_SKFDFS"},
    {"YXLZJZBL", "DM_YXLZJZBL"}, {"GPQQSRLB", "DM_GPQQSRLB"}, {"JMSX", "DM_JMSX"}, {"JMXZ", "DM_JMXZ"},
    {"SDLX", "DM_SDLX"},     {"SSXD", "DM_SSXD"}};

// The name matches in any ASCII case, and null means an unknown dictionary. Cache keys use the
// caller's spelling, so "sdxm" and "SDXM" read the same table but are kept as separate entries.
const char* tableOf(const std::string& dictionary) {
    const std::string name = UpperAscii(dictionary);
    for (const auto& d : dictionaries)
        if (name == d.Name) return d.Table;
    return nullptr;
}

}  // namespace

TCodeDictionary::TCodeDictionary(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

std::string TCodeDictionary::GetValue(const std::string& dictionary, const std::string& code,
                                      const std::string& column) {
    error_->Clear();
    // A column name reaches the statement text: letters, digits and "_" only.
    bool plain = !column.empty() && column.size() <= 32;
    // The characters are taken as unsigned because isalnum is undefined for negative values, which
    // bytes of UTF-8 text can be.
    for (unsigned char c : column) plain = plain && (std::isalnum(c) || c == '_');
    if (!plain) {
        error_->SetError(1, "未知的编码字典列[" + column + "]。");
        return {};
    }
    // Asked once per report row: answered from what was read before.
    if (auto it = cache_.find(dictionary + '\x1f' + code + '\x1f' + column); it != cache_.end()) return it->second;
    const char* table = tableOf(dictionary);
    // An unknown dictionary skips the column check and is reported by lookup.
    if (table) {
        // Whether a table has a column is asked once and kept as "1" or "0". The literal is split
        // because C is a hex digit and would otherwise be read as part of the escape.
        std::string columnKey = std::string("\x1e" "COL\x1f") + table + '\x1f' + column;
        auto known = cache_.find(columnKey);
        if (known == cache_.end()) {
            auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
            // Nothing is stored about the column here, so a missing database is not remembered as
            // a missing column. The lookup asks for the database again and sets the error if there
            // is still none.
            if (!db) return lookup(dictionary, code, column.c_str());
            known = cache_.emplace(columnKey, db->HasColumn(table, column) ? "1" : "0").first;
        }
        if (known->second != "1") {
            error_->SetError(1, "编码字典[" + dictionary + "]没有列[" + column + "]。");
            return {};
        }
    }
    return lookup(dictionary, code, column.c_str());
}

// GetValue must have checked the column before this call, because it goes into the statement text
// as it stands.
std::string TCodeDictionary::lookup(const std::string& dictionary, const std::string& code, const char* column) {
    error_->Clear();
    std::string key = dictionary + '\x1f' + code + '\x1f' + column;
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    const char* table = tableOf(dictionary);
    if (!table) {
        error_->SetError(1, "未知的编码字典[" + dictionary + "]。");
        return {};
    }
    // Table and column come from the fixed lists above; the code is bound.
    // Of several rows of a code the first stored one answers.
    return cached(key, std::string("SELECT ") + column + " FROM " + table + " WHERE DM = :DM ORDER BY rowid LIMIT 1",
                  [&](IDBParams& p) { p.SetParamText("DM", code); });
}

// Runs the query and stores its answer under key. Without a separator the first row counts, and no
// row or NULL gives an empty text. With one, all rows are joined and each is followed by the
// separator: "01" and "02" with "\r\n" give "01\r\n02\r\n".
std::string TCodeDictionary::cached(const std::string& key, const std::string& sql, const TBindParams& bind,
                                    const char* separator) {
    std::string value, message;
    auto read = [&](IQuery& q) {
        if (!separator) {
            value = q.Eof() || q.IsNull(0) ? std::string() : q.AsString(0);
            return;
        }
        for (; !q.Eof(); q.Next()) value += q.AsString(0) + separator;
    };
    if (!ReadHostDB(global_.get(), sql, bind, read, "读取编码字典失败：", message)) {
        error_->SetError(1, message);
        return {};
    }
    // Reached only after a successful read. An empty answer is stored too, so a row added later
    // goes unseen while the entry remains.
    cache_[key] = value;
    return value;
}

// Both read a small table once and keep the answer, like the lookups.
std::string TCodeDictionary::GetDesignatedCode(const std::string& dictionary, const std::string& role) {
    error_->Clear();
    std::string key = std::string("\x1eTDDM\x1f") + dictionary + '\x1f' + role;
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    // The dictionary name is bound as a value here and does not pass through tableOf, so an
    // unknown name gives an empty answer without an error.
    return cached(key, "SELECT DM FROM DM_TDDM WHERE ZD = :ZD AND JS = :JS", [&](IDBParams& p) {
        p.SetParamText("ZD", dictionary);
        p.SetParamText("JS", role);
    });
}

std::string TCodeDictionary::GetPreRegisterZZLX() {
    error_->Clear();
    const std::string key = "\x1eYDJ";
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    // The separator makes this a list of codes in stored order, with a line break after the last
    // one as well.
    return cached(key, "SELECT DM FROM DM_ZZLX WHERE YDJ = 1 ORDER BY rowid", nullptr, "\r\n");
}

// Finds the code a dictionary holds for one SWJGDM value; of several matching rows the first
// stored one answers. The table name comes from the fixed list, and the value is bound.
std::string TCodeDictionary::GetLocalCode(const std::string& dictionary, const std::string& swjgdm) {
    error_->Clear();
    std::string key = std::string("\x1eLOCAL\x1f") + dictionary + '\x1f' + swjgdm;
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    const char* table = tableOf(dictionary);
    if (!table) {
        error_->SetError(1, "未知的编码字典[" + dictionary + "]。");
        return {};
    }
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error_->SetError(1, "没有可用的数据库。");
            return {};
        }
        auto q = db->NewQuery(std::string("SELECT DM FROM ") + table + " WHERE SWJGDM = :SWJGDM ORDER BY rowid LIMIT 1");
        if (!q) {
            error_->SetError(1, "读取编码字典失败：" + db->LastError());
            return {};
        }
        q->SetParamText("SWJGDM", swjgdm);
        if (!q->Open()) {
            error_->SetError(1, "读取编码字典失败：" + q->LastError());
            return {};
        }
        // The end is tested first, so the column is read only when there is a row. No row and a
        // NULL code both give an empty text, which is cached like a found code.
        std::string value = q->Eof() || q->IsNull(0) ? std::string() : q->AsString(0);
        cache_[key] = value;
        return value;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("读取编码字典失败：") + e.what());
        return {};
    }
}

}  // namespace taxdecl::host
