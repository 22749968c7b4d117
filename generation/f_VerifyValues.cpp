// What a month's package will carry must be text an XML 1.0 document can
// hold. The settings that go into the envelope and the agent's values are
// checked here; the month's rows and their taxpayers by the item managers
// as they load them (a bad one is a faulty record). Found before the
// generation, a bad character keeps the month from ever being locked as
// sent only for the authority to refuse its package.
#include "generation/f_GenReportDataImpl.h"

#include <string>
#include <vector>

#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_SettingKeys.h"
#include "frame/f_SqlFormat.h"
#include "frame/f_Text.h"

namespace taxdecl {

namespace {

constexpr const char* kMsgBadChar = "所得月份[%s]的申报数据含有XML不允许的字符%s：%s，请修改后再生成申报数据。";
constexpr const char* kMsgBadColumns = "检查[%s]表的数据时出错，原因：%s";

// Settings written into the envelope or the request of a declaration.
constexpr const char* kEnvelopeSettings[] = {
    setting::DeclareTranId,   setting::DeclareChannelId, setting::FeedbackTranId,   setting::VoidTranId,
    setting::VoidChannelId,   setting::TaxMLNamespace,   setting::ServiceNamespace, setting::EnvelopeDzqjbs,
    setting::EnvelopePassword};

// The characters below U+0020 other than tab and line breaks, and the two
// non-characters XML forbids, as a GLOB class. NUL cannot stand in a
// pattern: it is looked for in the value's bytes.
const std::string kBadPattern = "*[\x01-\x08\x0B\x0C\x0E-\x1F\xEF\xBF\xBE\xEF\xBF\xBF]*";

// The text columns of a table, in table order.
std::vector<std::string> TextColumns(IDBMechanism* db, const std::string& table, std::string& error) {
    std::vector<std::string> columns;
    auto q = db->NewQuery(FormatSql("SELECT name, upper(type) FROM pragma_table_info(%q)", table));
    if (!q || !q->Open()) {
        error = q ? q->LastError() : db->LastError();
        return columns;
    }
    for (; !q->Eof(); q->Next()) {
        const std::string type = q->AsString(1);
        if (type.empty() || type.find("TEXT") != std::string::npos || type.find("CHAR") != std::string::npos)
            columns.push_back(q->AsString(0));
    }
    return columns;
}

// One flag per column (1 when its value holds a forbidden character) and
// their disjunction. An empty value is passed over before any pattern.
void BadConditions(const std::vector<std::string>& columns, std::string& flags, std::string& any) {
    for (const auto& c : columns) {
        const std::string test =
            FormatSql("(%s > '' AND (%s GLOB :BAD OR instr(CAST(%s AS BLOB), x'00') > 0))", c, c, c);
        flags += ", " + test;
        any += (any.empty() ? "" : " OR ") + test;
    }
}

// Runs a query whose fields are a key and then one flag per column, and
// names the first offending column of its first row, with the character
// (valueSql gives the statement of that column's values for :KEY). False
// when the query fails; column stays empty when no row offends.
template <class F>
bool FirstBadValue(IDBMechanism* db, const std::string& sql, const std::vector<std::string>& columns, F valueSql,
                   std::string& column, std::string& character, int64_t& key, std::string& error) {
    auto q = db->NewQuery(sql);
    if (!q) {
        error = db->LastError();
        return false;
    }
    q->SetParamText("BAD", kBadPattern);
    if (!q->Open()) {
        error = q->LastError();
        return false;
    }
    if (q->Eof()) return true;
    key = q->AsInteger(0);
    for (size_t i = 0; i < columns.size(); ++i) {
        if (q->AsInteger(static_cast<int32_t>(i) + 1) == 0) continue;
        column = columns[i];
        // A NUL is the one character the pattern does not show.
        character = CharCodeText(0);
        auto v = db->NewQuery(valueSql(column));
        if (!v) return true;
        v->SetParamInteger("KEY", key);
        if (!v->Open()) return true;
        for (; !v->Eof(); v->Next())
            if (auto bad = FindForbiddenChar(v->AsString(0), false)) {
                character = CharCodeText(bad->code);
                break;
            }
        return true;
    }
    return true;
}

}  // namespace

int32_t TGenerateReportData::CheckDeclareValues(IDeclareInfo* info) {
    const std::string sdyf = info->GetSDYF();
    auto fail = [&](const std::string& character, const std::string& where) {
        SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgBadChar, {sdyf, character, where}));
        return -1;
    };
    // One-line settings: no control character at all.
    auto config = HostSysConfig();
    for (const char* key : kEnvelopeSettings)
        if (auto bad = FindForbiddenChar(config->GetText(key, ""), true))
            return fail(CharCodeText(bad->code), std::string("设置项[") + key + "]");

    auto db = HostDB();
    const int32_t kjywrid = HostKjywrInfo()->GetKJYWRID();
    auto columnsOf = [&](const std::string& table, std::vector<std::string>& columns) {
        std::string error;
        columns = TextColumns(db.get(), table, error);
        if (!error.empty()) {
            SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgBadColumns, {table, error}));
            return false;
        }
        return true;
    };
    std::string column, character, error;
    int64_t key = 0;
    auto queryFailed = [&](const std::string& table) {
        SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgBadColumns, {table, error}));
        return -1;
    };

    std::vector<std::string> columns;
    if (!columnsOf("KJYWRXX", columns)) return -1;
    if (!columns.empty()) {
        std::string flags, any;
        BadConditions(columns, flags, any);
        const std::string sql =
            "SELECT KJYWRID" + flags + FormatSql(" FROM KJYWRXX WHERE KJYWRID=%d AND (", kjywrid) + any + ")";
        auto values = [](const std::string& c) { return FormatSql("SELECT %s FROM KJYWRXX WHERE KJYWRID=:KEY", c); };
        if (!FirstBadValue(db.get(), sql, columns, values, column, character, key, error))
            return queryFailed("KJYWRXX");
        if (!column.empty()) return fail(character, "扣缴义务人信息[" + column + "]");
    }

    return 0;
}

}  // namespace taxdecl
