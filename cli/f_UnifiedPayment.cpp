/*
 * Keeps the data of unified payment in two places. The monthly amounts per agent go into the table
 * TYFFXX, either as a share of what the agents' rows withhold or from a CSV file. Which
 * declarations were unified, and which one covered an agent in a month, is noted as text in the
 * configuration, where the Mark functions write what IsUnifiedDeclaration and CoveringDeclaration
 * later look up. Writes to the table run in one transaction, so a month is changed as a whole or
 * not at all.
 */
#include "cli/f_UnifiedPayment.h"

#include <map>
#include <vector>

#include "cli/f_CsvTable.h"

namespace taxdecl::cli {
namespace {

constexpr const char* kDeclaredKeyPrefix = "unified.declared.";
constexpr const char* kCoveredKeyPrefix = "unified.covered.";

// Agent 12 in month 202401 gives unified.covered.12.202401. Writer and reader both build the key
// here, so they cannot drift apart.
std::string coveredKey(int64_t kjywrid, const std::string& month) {
    return kCoveredKeyPrefix + std::to_string(kjywrid) + "." + month;
}

const TImportColumn kAmountColumns[] = {
    {"KJYWRID", TColumnKind::Integer},
    {"NSRSBH", TColumnKind::Text},
    {"DYYNSE", TColumnKind::Amount},
    {"DYYKJSE", TColumnKind::Amount},
};

// Accepts a null command, so callers can pass the result of NewCommand directly and get a failed
// preparation and a failed execution reported the same way.
bool run(ICommand* cmd, std::string& error) {
    if (cmd && cmd->Execute()) return true;
    error = cmd ? cmd->LastError() : "cannot prepare the statement";
    return false;
}

// The agents of the database: id by taxpayer number, and the ids.
struct TAgents {
    // When two agents share a taxpayer number, this map keeps the one read last. The other map is
    // keyed by id and serves to test whether an id exists.
    std::map<std::string, int64_t> byNsrsbh;
    std::map<int64_t, std::string> names;
    bool load(IDBMechanism* db, std::string& error) {
        auto q = db->NewQuery("SELECT KJYWRID, NSRSBH, KJYWRMC FROM KJYWRXX");
        if (!q || !q->Open()) {
            error = q ? q->LastError() : db->LastError();
            return false;
        }
        for (; !q->Eof(); q->Next()) {
            byNsrsbh[q->AsString(1)] = q->AsInteger(0);
            names[q->AsInteger(0)] = q->AsString(2);
        }
        return true;
    }
};

}  // namespace

bool IsUnifiedAgent(IKjywrInfo* agent) {
    if (!agent) return false;
    std::string text = agent->GetValue("TYJNBZ");
    size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    // A blank value is sorted out first, because substr would throw when given npos as its start.
    // With blanks around it, 1 still counts as yes; 0, an empty text and anything that does not
    // parse count as no.
    auto value = first == std::string::npos ? std::nullopt : ParseImportInteger(text.substr(first, last - first + 1));
    return value && *value != 0;
}

// Marks all agents as paying unified, then gives those with rows in the month the stated
// percentage of their withheld tax, the same figure in both amount columns. With 8000.00 withheld
// and 40 percent, each column gets 3200.00.
bool WriteSampleUnifiedPayment(IDBMechanism* db, const std::string& month, int32_t sharePercent,
                               std::string& error) {
    if (db->StartTransaction() != 0) {
        error = db->LastError();
        return false;
    }
    bool ok = run(db->NewCommand("UPDATE KJYWRXX SET TYJNBZ = 1").get(), error);
    if (ok) {
        // What each agent's rows of the month withhold (the tax payable
        // less the relief), CBBZ 0, as the verification sums it.
        auto cmd = db->NewCommand(
            "INSERT OR REPLACE INTO TYFFXX (KJYWRID, SDYF, CBBZ, DYYNSE, DYYKJSE) "
            "SELECT a.KJYWRID, :SDYF, 0, ROUND(t.W * :P / 100.0, 2), ROUND(t.W * :P / 100.0, 2) FROM KJYWRXX a, "
            "(SELECT x.KJYWRID AS ID, TOTAL(x.YNSE - x.JMSE) AS W FROM ("
            "SELECT KJYWRID, YNSE, JMSE FROM ZCGZXJMXB WHERE SDYF = :SDYF AND CBBZ = 0 UNION ALL "
            "SELECT KJYWRID, YNSE, JMSE FROM QNYCXSR WHERE SDYF = :SDYF AND CBBZ = 0) x GROUP BY x.KJYWRID) t "
            "WHERE t.ID = a.KJYWRID");
        if (cmd) {
            cmd->SetParamText("SDYF", month);
            cmd->SetParamInteger("P", sharePercent);
        }
        ok = run(cmd.get(), error);
    }
    // Commit is tried only if both statements ran. The next line therefore fetches an error text
    // only for a failed commit and otherwise keeps the one a statement left.
    if (!ok || db->Commit() != 0) {
        if (ok) error = db->LastError();
        db->Rollback();
        return false;
    }
    return true;
}

// Checks the whole file before writing and refuses it if there is a single issue. The agent may be
// given by id, by taxpayer number or by both, which must then agree.
TImportOutcome ImportUnifiedAmounts(IDBMechanism* db, const std::string& csvText, const std::string& month,
                                    TImportResult& result, std::string& error) {
    result = {};
    result.table = "TYFFXX";
    TImportTable table = ReadImportTable(csvText, kAmountColumns);
    if (table.columns.empty()) return RefuseImport(table, result);
    if (!table.has("DYYNSE")) table.issue(1, "表头缺少列[DYYNSE]");
    if (!table.has("KJYWRID") && !table.has("NSRSBH")) table.issue(1, "表头需要列[KJYWRID]或[NSRSBH]");
    // Loaded even if the header had issues, so those of the rows are reported in the same run.
    TAgents agents;
    if (!agents.load(db, error)) return ImportFailed;

    struct TRow {
        int64_t kjywrid;
        std::string ynse, ykjse;
    };
    std::vector<TRow> rows;
    std::map<int64_t, int32_t> seen;  // agent -> line
    for (const auto& row : table.rows) {
        std::string id = table.value(row, "KJYWRID"), nsrsbh = table.value(row, "NSRSBH");
        int64_t kjywrid = 0;
        if (!id.empty()) {
            kjywrid = *ParseImportInteger(id);
            if (!agents.names.count(kjywrid)) {
                table.issue(row.line, "没有扣缴义务人[" + id + "]");
                continue;
            }
            if (!nsrsbh.empty() && agents.byNsrsbh[nsrsbh] != kjywrid) {
                table.issue(row.line, "纳税人识别号[" + nsrsbh + "]不是扣缴义务人[" + id + "]的");
                continue;
            }
        } else if (auto it = agents.byNsrsbh.find(nsrsbh); !nsrsbh.empty() && it != agents.byNsrsbh.end()) {
            kjywrid = it->second;
        } else {
            table.issue(row.line, nsrsbh.empty() ? std::string("缺少扣缴义务人") : "没有纳税人识别号为[" + nsrsbh + "]的扣缴义务人");
            continue;
        }
        std::string ynse = table.value(row, "DYYNSE"), ykjse = table.value(row, "DYYKJSE");
        if (ynse.empty()) {
            table.issue(row.line, "缺少当月应纳税额[DYYNSE]");
            continue;
        }
        if (Currency::Parse(ynse).value_or(Currency()) < Currency() ||
            (!ykjse.empty() && Currency::Parse(ykjse).value_or(Currency()) < Currency())) {
            table.issue(row.line, "金额不能为负数");
            continue;
        }
        // Tested on the resolved id, so one row naming an agent by id and another naming it by
        // taxpayer number are recognised as duplicates.
        if (auto [it, added] = seen.emplace(kjywrid, row.line); !added) {
            table.issue(row.line, "扣缴义务人[" + std::to_string(kjywrid) + "]已在第" + std::to_string(it->second) +
                                      "行");
            continue;
        }
        // A missing DYYKJSE takes the amount of DYYNSE: 500 and an empty cell are stored as 500
        // and 500.
        rows.push_back({kjywrid, ynse, ykjse.empty() ? ynse : ykjse});
    }
    if (!table.issues.empty()) return RefuseImport(table, result);

    TImportOutcome outcome = ImportInTransaction(db, error, [&] {
        // INSERT OR REPLACE does not tell which of the two it did, so this query looks beforehand
        // to count the row as added or replaced.
        auto exists = db->NewQuery("SELECT 1 FROM TYFFXX WHERE KJYWRID = :KJYWRID AND SDYF = :SDYF AND CBBZ = 0");
        auto write = db->NewCommand(
            "INSERT OR REPLACE INTO TYFFXX (KJYWRID, SDYF, CBBZ, DYYNSE, DYYKJSE) "
            "VALUES (:KJYWRID, :SDYF, 0, :DYYNSE, :DYYKJSE)");
        if (!exists || !write) {
            error = db->LastError();
            return false;
        }
        for (const auto& r : rows) {
            exists->Close();
            exists->SetParamInteger("KJYWRID", r.kjywrid);
            exists->SetParamText("SDYF", month);
            if (!exists->Open()) {
                error = exists->LastError();
                return false;
            }
            // Must be read before the query is closed on the next line, which in turn happens
            // before the same row is written.
            bool replaced = !exists->Eof();
            exists->Close();
            write->SetParamInteger("KJYWRID", r.kjywrid);
            write->SetParamText("SDYF", month);
            write->SetParamCurrency("DYYNSE", *Currency::Parse(r.ynse));
            write->SetParamCurrency("DYYKJSE", *Currency::Parse(r.ykjse));
            if (!run(write.get(), error)) return false;
            ++(replaced ? result.replaced : result.added);
        }
        return true;
    });
    // The counters were raised inside the transaction, so after a failure they would report rows
    // that were not kept.
    if (outcome != ImportDone) result.added = result.replaced = 0;
    return outcome;
}

// SetText reports success with 0. An empty declaration number is refused because it would leave
// the bare prefix as the key.
bool MarkUnifiedDeclaration(ISysConfig* config, const std::string& wysbh) {
    return config && !wysbh.empty() && config->SetText(kDeclaredKeyPrefix + wysbh, "1") == 0;
}

bool IsUnifiedDeclaration(ISysConfig* config, const std::string& wysbh) {
    return config && !wysbh.empty() && config->GetText(kDeclaredKeyPrefix + wysbh, "") == "1";
}

// Notes the declaration number for each agent other than the payer that has report rows in
// KJSDSBGB for the month. Finding no such agent is a success, even without a configuration object.
bool MarkCoveredAgents(IDBMechanism* db, ISysConfig* config, const std::string& month, int32_t payer,
                       const std::string& wysbh, std::string& error) {
    auto q = db->NewQuery("SELECT DISTINCT KJYWRID FROM KJSDSBGB WHERE SDYF = :SDYF AND KJYWRID <> :KJYWRID");
    if (!q) {
        error = db->LastError();
        return false;
    }
    q->SetParamText("SDYF", month);
    q->SetParamInteger("KJYWRID", payer);
    if (!q->Open()) {
        error = q->LastError();
        return false;
    }
    // The ids are collected and the query closed before the first note is written, so no read is
    // open during the writes.
    std::vector<int64_t> agents;
    for (; !q->Eof(); q->Next()) agents.push_back(q->AsInteger(0));
    q->Close();
    for (int64_t id : agents)
        if (!config || config->SetText(coveredKey(id, month), wysbh) != 0) {
            error = "cannot note the agents the declaration carried";
            return false;
        }
    return true;
}

// An empty result means that no declaration is noted for this agent and month.
std::string CoveringDeclaration(ISysConfig* config, int32_t kjywrid, const std::string& month) {
    return config ? config->GetText(coveredKey(kjywrid, month), "") : std::string();
}

}  // namespace taxdecl::cli
