// annual import: head values and amounts of the year's reports from other
// sources, as CSV. A header row names the columns; each row is one
// taxpayer (ZZLX and ZZHM, or NSRID) and either head values only or, with
// NDSDXM, the amounts of that annual item, which replace what it held.
// All or nothing: one bad row stores nothing.
#include <map>
#include <set>

#include "cli/f_AnnualSupport.h"
#include "cli/f_CliContext.h"
#include "cli/f_Csv.h"
#include "cli/f_CsvTable.h"
#include "cli/f_InputFile.h"
#include "frame/f_Text.h"
#include "host/annual/f_12WPrepare.h"

namespace taxdecl::cli {
namespace {

// Amount columns of an item row and their index in T12WIncome (income
// total, tax to pay and to refund follow from them).
const std::map<std::string, size_t> kAmounts = {{"JNSDE", 0}, {"JWSDE", 1}, {"YNSSDE", 3}, {"YNSE", 4},
                                                {"YKJSE", 5}, {"DKSE", 6},  {"JMSE", 7}};
// Each name here needs its own assignment in the row loop of RunAnnualImport. A name added only to
// this set would be accepted in the header and its values silently dropped.
const std::set<std::string> kHeads = {"ZW",        "ZY",   "LXDH",     "GJ",        "NSRSBH", "JYDWNSRSBH",
                                      "JYDWNSRMC", "ZHTS", "JNYXLXDZ", "JNJZDYZBM", "BZ"};
// Columns that say what a row is about: the taxpayer, the annual item and that item's remark. They
// are never treated as head values.
const std::set<std::string> kKeys = {"NSRID", "ZZLX", "ZZHM", "NDSDXM", "XMBZ"};

// The cast to unsigned char is required: toupper is undefined for negative values, which the bytes
// of Chinese text can be where char is signed.
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Tells whether a code exists in a code table. The table name becomes part of the statement, so it
// must be a fixed name from this code, while the code from the file is bound as a parameter. A
// query that cannot be opened counts as not found.
bool known(IDBMechanism* db, const char* table, const std::string& code) {
    auto q = db->NewQuery(std::string("SELECT 1 FROM ") + table + " WHERE DM = :DM");
    q->SetParamText("DM", code);
    return q->Open() && !q->Eof();
}

}  // namespace

// Rows are applied to the report objects in memory while they are checked, and errors are
// collected over the whole file. The database is written only when no error remains, in one
// transaction.
int RunAnnualImport(TCliContext& ctx, const std::string& year, const std::string& file) {
    ctx.CurrentAgent();
    std::string text, readError;
    if (!ReadInputFile(file, MaxImportBytes, text, readError)) return ctx.Fail(1, readError);
    std::vector<TCsvRecord> records;
    TCsvError csvError;
    if (!ParseCsv(text, records, csvError))
        return ctx.Fail(1, file + " 第" + std::to_string(csvError.line) + "行：" + csvError.reason);
    if (records.empty()) return ctx.Fail(1, file + " 没有内容");

    // Column name in capitals to field position. Since the names are folded first, "bz" and "BZ"
    // in one header count as a repeated column.
    std::map<std::string, size_t> columns;
    for (size_t i = 0; i < records[0].fields.size(); ++i) {
        std::string name = upper(records[0].fields[i]);
        if (!kAmounts.count(name) && !kHeads.count(name) && !kKeys.count(name))
            return ctx.Fail(1, file + " 第1行：未知的列[" + records[0].fields[i] + "]");
        if (!columns.emplace(name, i).second) return ctx.Fail(1, file + " 第1行：列[" + name + "]重复");
    }
    if (!columns.count("NSRID") && !(columns.count("ZZLX") && columns.count("ZZHM")))
        return ctx.Fail(1, file + " 第1行：应有NSRID列，或ZZLX与ZZHM两列");

    auto& manager = AnnualManager(ctx);
    auto db = ctx.Host().DB();
    auto reports = AnnualReports(ctx, year, {});
    std::map<int32_t, host::T12WReport*> byNsrid;
    std::map<std::string, host::T12WReport*> byDocument;
    for (auto& r : reports->items) {
        auto* report = static_cast<host::T12WReport*>(r.get());
        byNsrid[report->nsrid] = report;
        // The separator keeps the two parts apart: without it, type "1" with number "23" and type
        // "12" with number "3" would give the same key. The plain pointers stay valid because
        // reports holds the list until the function ends.
        byDocument[report->zzlx + "\x1f" + report->zzhm] = report;
    }

    // A set, so a taxpayer with several rows, such as one for each item, is summed, stored and
    // shown once.
    std::set<host::T12WReport*> changed;
    std::vector<std::string> errors;
    for (size_t n = 1; n < records.size(); ++n) {
        const auto& rec = records[n];
        const std::string where = "第" + std::to_string(rec.line) + "行：";
        // A missing column and a row too short to reach the column both give an empty string,
        // which the code below treats as no value.
        auto value = [&](const std::string& name) {
            auto it = columns.find(name);
            return it == columns.end() || it->second >= rec.fields.size() ? std::string() : rec.fields[it->second];
        };
        // Every value may end up in a TaxML file: what it cannot carry is
        // refused here, by line and column.
        bool clean = true;
        for (const auto& [name, index] : columns) {
            if (index >= rec.fields.size()) continue;
            if (auto bad = FindForbiddenChar(rec.fields[index], name != "BZ" && name != "XMBZ")) {
                errors.push_back(where + "列[" + name + "]的值含有不允许的字符" + CharCodeText(bad->code));
                clean = false;
            }
        }
        // Only this row is given up; the next ones are still checked, so the user gets all errors
        // in one run.
        if (!clean) continue;
        host::T12WReport* r = nullptr;
        // A filled NSRID decides alone, and ZZLX and ZZHM are then not compared. The document pair
        // is used only when NSRID is absent or empty in this row.
        if (!value("NSRID").empty()) {
            auto it = byNsrid.find(std::atoi(value("NSRID").c_str()));
            r = it == byNsrid.end() ? nullptr : it->second;
        } else {
            auto it = byDocument.find(value("ZZLX") + "\x1f" + value("ZZHM"));
            r = it == byDocument.end() ? nullptr : it->second;
        }
        if (!r) {
            errors.push_back(where + "该纳税人没有" + year + "年度申报表，请先运行 taxdecl annual prepare --year " +
                             year);
            continue;
        }
        // Reports declared or accepted are locked; those not declared (0) or refused (3) may still
        // be completed.
        if (r->sbzt == 1 || r->sbzt == 2) {
            errors.push_back(where + "纳税人[" + r->xm + "]的申报表" + AnnualStateName(r->sbzt) + "，不能修改");
            continue;
        }
        bool ok = true;
        for (const auto& [name, index] : columns) {
            // An empty field leaves the stored head value as it is, so a file can complete some
            // values without clearing others.
            if (!kHeads.count(name) || index >= rec.fields.size() || rec.fields[index].empty()) continue;
            const std::string& v = rec.fields[index];
            const std::pair<const char*, const char*> coded[] = {{"ZW", "DM_ZW"}, {"ZY", "DM_ZY"}, {"GJ", "DM_GJ"}};
            for (const auto& [column, table] : coded)
                if (name == column && !known(db.get(), table, v)) {
                    errors.push_back(where + name + "[" + v + "]不是有效的代码");
                    ok = false;
                }
            if (name == "ZHTS") {
                char* end = nullptr;
                long days = std::strtol(v.c_str(), &end, 10);
                // The end pointer refuses trailing text such as "12a", and a number too large for
                // long comes back as the largest long and fails the range test. 366 passes, 367
                // does not.
                if (*end != '\0' || days < 0 || days > 366) {
                    errors.push_back(where + "ZHTS[" + v + "]应为0到366的整数");
                    ok = false;
                    continue;
                }
                r->zhts = static_cast<int32_t>(days);
            }
            // After a bad value the rest of the row is still checked for errors but no longer
            // copied.
            if (!ok) continue;
            if (name == "ZW") r->zw = v;
            if (name == "ZY") r->zy = v;
            if (name == "GJ") r->gj = v;
            if (name == "LXDH") r->lxdh = v;
            if (name == "NSRSBH") r->nsrsbh = v;
            if (name == "JYDWNSRSBH") r->jydwNsrsbh = v;
            if (name == "JYDWNSRMC") r->jydwNsrmc = v;
            if (name == "JNYXLXDZ") r->jnyxlxdz = v;
            if (name == "JNJZDYZBM") r->jnjzdyzbm = v;
            if (name == "BZ") r->totals->bz = v;
        }
        const std::string item = value("NDSDXM");
        // Without an item the row changes head values only, and any amounts in it are not read.
        if (!item.empty()) {
            if (!known(db.get(), "DM_NDSDXM", item)) {
                errors.push_back(where + "NDSDXM[" + item + "]不是有效的年所得项目");
                continue;
            }
            auto amounts = MakeCom<host::T12WIncome>();
            for (const auto& [name, index] : kAmounts) {
                const std::string v = value(name);
                if (v.empty()) continue;
                auto parsed = Currency::Parse(v);
                // Scaled() counts ten-thousandths, so two decimals leave no remainder: 12.34 is
                // 123400 and passes, 12.345 is 123450, leaves 50 and is refused.
                if (!parsed || parsed->Scaled() % 100 != 0) {
                    errors.push_back(where + name + "[" + v + "]不是两位小数以内的金额");
                    ok = false;
                    continue;
                }
                // Both limits are inclusive; the lower one is the same amount subtracted from
                // zero.
                if (*parsed > MaxImportAmount || *parsed < Currency() - MaxImportAmount) {
                    errors.push_back(where + name + "[" + v + "]超出允许的范围（绝对值不超过" +
                                     MaxImportAmount.ToFixed(2) + "）");
                    ok = false;
                    continue;
                }
                amounts->v[index] = *parsed;
            }
            amounts->bz = value("XMBZ");
            if (!ok) continue;
            // Has to come after the amounts are set and before SumItems, because the derived
            // fields of the item enter the totals.
            amounts->Complete();
            // Replaces the item as a whole: an amount left out of the row does not keep its
            // earlier value. Of two rows for the same taxpayer and item, the later one counts.
            r->items[item] = amounts;
        }
        changed.insert(r);
    }
    // Done after all rows, because one taxpayer's income may be spread over several: items of
    // 70,000 and 60,000 pass together as 130,000. An income of exactly 120,000.00 is refused.
    for (auto* r : changed) {
        r->SumItems();
        if (r->totals->v[2] <= host::k12WThreshold)
            errors.push_back("纳税人[" + r->xm + "]导入后年所得为" + r->totals->v[2].ToFixed(2) + "元，未超过12万元");
        r->fsbz = 1;
    }
    if (!errors.empty()) {
        std::string message = file + " 未导入：";
        for (size_t i = 0; i < errors.size(); ++i) message += (i ? "；" : "") + errors[i];
        return ctx.Fail(1, message, {{"errors", errors}});
    }
    if (db->StartTransaction() != 0) return ctx.Fail(1, db->LastError());
    // The first report that cannot be stored rolls back those stored before it.
    for (auto* r : changed) {
        if (manager.Store()->StoreReport(r, true) != 0) {
            db->Rollback();
            return ctx.Fail(1, manager.Store()->GetErrorInfo()->GetErrorMsg());
        }
    }
    if (db->Commit() != 0) {
        db->Rollback();
        return ctx.Fail(1, db->LastError());
    }
    nlohmann::json list = nlohmann::json::array();
    std::string out = "已导入 " + std::to_string(changed.size()) + " 份年度申报表\n";
    for (auto* r : changed) {
        list.push_back(AnnualReportJson(*r));
        out += AnnualReportLine(*r);
    }
    ctx.Print({{"ok", true}, {"reports", list}}, out);
    return ExitOk;
}

}  // namespace taxdecl::cli
