/*
 * Builds one year's annual reports for the current agent inside a single database transaction. It
 * first lists the months with generated records, then adds the matching rows of three monthly
 * tables into one in-memory T12WReport per taxpayer. Those sums are completed, totalled and
 * compared with k12WThreshold, and the stored reports are then created, rebuilt, kept or deleted
 * accordingly. Helpers signal a failed step by throwing TStepFailure, which rolls the transaction
 * back. The order matters: the months must be known before rows are filtered, and the selected
 * taxpayers before leftover reports are removed.
 */
#include "host/annual/f_12WPrepare.h"

#include <map>
#include <set>

namespace taxdecl::host {
namespace {

// A failed statement, as an exception the preparation turns into its error.
struct TStepFailure {
    // The type does not derive from std::exception, so it needs the separate handler at the end of
    // Prepare12WReports.
    std::string message;
};

// :K the agent, :Y (when given) the months of the year.
ComPtr<IQuery> open(IDBMechanism* db, const std::string& sql, int32_t kjywrid, const std::string& sdnf = "") {
    auto q = db->NewQuery(sql);
    if (!q) throw TStepFailure{db->LastError()};
    q->SetParamInteger("K", kjywrid);
    // The year becomes a prefix pattern: "2023" binds "2023%", which matches a month such as
    // "202301". Without sdnf nothing is bound, so the SQL must then not contain :Y.
    if (!sdnf.empty()) q->SetParamText("Y", sdnf + "%");
    if (!q->Open()) throw TStepFailure{q->LastError()};
    return q;
}

// One row of a month's report: income, taxable income, tax payable, its
// reduction and the tax withheld.
void addRow(T12WIncome& item, IQuery* q) {
    // The indexes follow k12WAmountColumns. Indexes 2, 8 and 9 are derived and left to
    // T12WIncome::Complete. Adding scaled integers keeps the sums exact.
    const Currency sre = q->AsCurrencyByName("SRE");
    item.v[0] = Currency::FromScaled(item.v[0].Scaled() + sre.Scaled());
    item.v[3] = Currency::FromScaled(item.v[3].Scaled() + q->AsCurrencyByName("YNSSDE").Scaled());
    item.v[4] = Currency::FromScaled(item.v[4].Scaled() + q->AsCurrencyByName("YNSE").Scaled());
    item.v[5] = Currency::FromScaled(item.v[5].Scaled() + q->AsCurrencyByName("SJYNSE").Scaled());
    item.v[7] = Currency::FromScaled(item.v[7].Scaled() + q->AsCurrencyByName("JMSE").Scaled());
}

// Items no month of the agent fills: kept as imported.
bool imported(const std::string& code) { return code == "02" || code == "03" || code == "11"; }

}  // namespace

bool Prepare12WReports(T12WDLReportManager& manager, IDBMechanism* db, const std::string& sdnf,
                       T12WPrepareResult& result, std::string& error) {
    // Clears the counts and lists of an earlier run. They are filled as the work proceeds, so they
    // describe the outcome only when true is returned.
    result = {};
    const int32_t kjywrid = manager.CurrentAgent();
    if (kjywrid <= 0) {
        error = "没有当前扣缴义务人。";
        return false;
    }
    // The checks above return before the transaction opens; from here on each failure path has to
    // roll back.
    if (db->StartTransaction() != 0) {
        error = db->LastError();
        return false;
    }
    try {
        // The generated months of the year (a voided or never generated
        // record does not count); one not accepted is still used.
        auto months = open(db,
                           "SELECT SDYF, BBLB, MIN(SBZT = 3) AS ALLACCEPTED, MAX(SBZT = 3) AS ANYACCEPTED FROM SBZB "
                           "WHERE KJYWRID = :K AND SDYF LIKE :Y AND BBLB IN ('SB0603', 'SB0611', 'SB0636') AND SBBZ IN "
                           "(1, 2) GROUP BY SDYF, BBLB ORDER BY SDYF, BBLB",
                           kjywrid, sdnf);
        std::set<std::string> used;  // "category/yyyymm"
        for (; !months->Eof(); months->Next()) {
            const std::string month = months->AsStringByName("SDYF"), bblb = months->AsStringByName("BBLB");
            used.insert(bblb + "/" + month);
            result.months.push_back(month + "/" + bblb);
            // A month may have several records of one category. With states 3 and 1 the maximum of
            // (SBZT = 3) is 1, so one accepted record is enough to keep it off this list.
            if (months->AsIntegerByName("ANYACCEPTED") == 0) result.unaccepted.push_back(month + "/" + bblb);
        }
        months->Close();

        std::map<int32_t, ComPtr<T12WReport>> sums;
        // Creates a taxpayer's report at the first row that counts, so a taxpayer without such
        // rows has no entry in sums.
        auto sumOf = [&](int32_t nsrid) -> T12WReport& {
            auto& r = sums[nsrid];
            if (!r) r = MakeCom<T12WReport>();
            return *r;
        };
        // The key order is category first, as in used, and the reverse of the strings in result.
        // The inner brackets make "/" + month a std::string first, since two plain C strings
        // cannot be added.
        auto monthUsed = [&](const char* bblb, const std::string& month) { return used.count(bblb + ("/" + month)); };

        // The item code comes from a subquery limited to one row. A plain join would repeat a
        // report row for each duplicate DM in DM_SDXM and count its amounts more than once.
        auto rows = open(db,
                         "SELECT r.NSRID, r.SDYF, r.SRE, r.YNSSDE, r.YNSE, r.JMSE, r.SJYNSE, COALESCE((SELECT d.NDSDXM "
                         "FROM DM_SDXM d WHERE d.DM = r.SDXM ORDER BY d.rowid LIMIT 1), '') AS NDSDXM FROM KJSDSBGB r "
                         "WHERE r.KJYWRID = :K AND r.SDYF LIKE :Y",
                         kjywrid, sdnf);
        for (; !rows->Eof(); rows->Next()) {
            if (!monthUsed("SB0603", rows->AsStringByName("SDYF"))) continue;
            std::string code = rows->AsStringByName("NDSDXM");
            // Income whose SDXM has no annual item goes to item "13", so its amount still counts
            // towards the total.
            if (code.empty()) code = "13";
            addRow(*sumOf(static_cast<int32_t>(rows->AsIntegerByName("NSRID"))).Item(code), rows.get());
        }
        rows->Close();

        // Restricted shares are share transfers.
        auto shares = open(db,
                           "SELECT NSRID, SDYF, SRE, YNSSDE, YNSE, JMSE, SJYNSE FROM XSGZRSDB WHERE KJYWRID = :K AND "
                           "SDYF LIKE :Y",
                           kjywrid, sdnf);
        for (; !shares->Eof(); shares->Next()) {
            if (!monthUsed("SB0636", shares->AsStringByName("SDYF"))) continue;
            addRow(*sumOf(static_cast<int32_t>(shares->AsIntegerByName("NSRID"))).Item("10"), shares.get());
        }
        shares->Close();

        // The specific-industry rows hold annual amounts that every month
        // repeats: the latest generated month counts, once.
        auto industry = open(db,
                             "SELECT NSRID, SDYF, SRE, YNSSDE, YNSE, JMSE, SJYNSE FROM TSHYGZXJB WHERE KJYWRID = :K "
                             "AND SDYF LIKE :Y ORDER BY NSRID, SDYF DESC, ID",
                             kjywrid, sdnf);
        std::set<int32_t> counted;
        std::map<int32_t, std::string> latest;
        for (; !industry->Eof(); industry->Next()) {
            const std::string month = industry->AsStringByName("SDYF");
            if (!monthUsed("SB0611", month)) continue;
            const int32_t nsrid = static_cast<int32_t>(industry->AsIntegerByName("NSRID"));
            // Months come newest first for each taxpayer, so the first generated one is
            // remembered. With two rows for 202312 and one for 202311, both December rows are
            // added and the November row is skipped. Months not generated are passed over earlier
            // and cannot become the latest.
            auto [it, first] = latest.emplace(nsrid, month);
            if (!first && it->second != month) continue;
            addRow(*sumOf(nsrid).Item("01"), industry.get());
        }
        industry->Close();

        auto agent = manager.Global()->GetKjywrInfo();
        auto taxpayers =
            open(db, "SELECT NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ, LXDH FROM NSRJCXXZB WHERE KJYWRID = :K ORDER BY NSRID",
                 kjywrid);
        // The position in each vector matters: name, document type, document number, NSRSBH, GJ
        // and LXDH are read back by index 0 to 5 when a new report is made.
        std::map<int32_t, std::vector<std::string>> heads;
        for (; !taxpayers->Eof(); taxpayers->Next())
            heads[static_cast<int32_t>(taxpayers->AsIntegerByName("NSRID"))] = {
                taxpayers->AsStringByName("XM"),   taxpayers->AsStringByName("ZZLX"),
                taxpayers->AsStringByName("ZZHM"), taxpayers->AsStringByName("NSRSBH"),
                taxpayers->AsStringByName("GJ"),   taxpayers->AsStringByName("LXDH")};
        taxpayers->Close();

        auto existing = manager.GetReports(sdnf);
        // Going on after a failed read could miss stored reports and create second ones for the
        // same taxpayers.
        if (manager.GetErrorInfo()->GetErrorCode() != 0) throw TStepFailure{manager.GetErrorInfo()->GetErrorMsg()};
        // These are plain pointers into the reports of existing, which must stay in scope until
        // the last loop is done.
        std::map<int32_t, T12WReport*> stored;
        for (int32_t i = 0; i < existing->Count(); ++i) {
            auto* r = dynamic_cast<T12WReport*>(existing->Item(i).get());
            if (r) stored[r->nsrid] = r;
        }
        // The Gregorian rule: 2024 gives 366, 1900 gives 365 and 2000 gives 366. A year that is
        // not a number makes std::stoi throw, which ends in the rollback below.
        const int days =
            (std::stoi(sdnf) % 4 == 0 && (std::stoi(sdnf) % 100 != 0 || std::stoi(sdnf) % 400 == 0)) ? 366 : 365;
        auto store = manager.Store();
        std::set<int32_t> selected;
        for (auto& [nsrid, sum] : sums) {
            auto found = stored.find(nsrid);
            T12WReport* old = found != stored.end() ? found->second : nullptr;
            // Only reports in state 0 or 3 are rebuilt. Marking the others as selected stops the
            // last loop from counting them in kept a second time.
            if (old && old->sbzt != 0 && old->sbzt != 3) {
                ++result.kept;
                selected.insert(nsrid);
                continue;
            }
            // Items no month fills keep what was imported into them.
            if (old)
                for (const auto& [code, item] : old->items)
                    if (imported(code)) sum->items[code] = item;
            // Complete must run on each item before SumItems, because the total tested next is the
            // sum of the items' own v[2].
            for (auto& [code, item] : sum->items) item->Complete();
            sum->SumItems();
            // The total must exceed the line: exactly 120,000.00 gives no report. The taxpayer
            // stays unselected, so a stored report in state 0 is deleted below.
            if (sum->totals->v[2] <= k12WThreshold) continue;
            selected.insert(nsrid);
            T12WReport& r = *sum;
            if (old) {
                // AssignFrom overwrites the items and totals as well, so the fresh ones are held
                // here and put back. The other fields, including the state and wysbh, come from
                // the stored report, as does the remark on the totals.
                ComPtr<T12WIncome> totals = r.totals;
                auto items = r.items;
                r.AssignFrom(*old);
                r.items = items;
                r.totals = totals;
                r.totals->bz = old->totals->bz;
                r.fsbz = 1;
                ++result.updated;
            } else {
                // A taxpayer missing from NSRJCXXZB gets an empty vector here; the size check then
                // leaves the personal fields unset, but the report is still created.
                const auto& head = heads[nsrid];
                r.kjywrid = kjywrid;
                r.sdnf = sdnf;
                r.nsrid = nsrid;
                if (head.size() == 6) {
                    r.xm = head[0], r.zzlx = head[1], r.zzhm = head[2], r.gj = head[4], r.lxdh = head[5];
                    // The document number stands in when the taxpayer has no NSRSBH.
                    r.nsrsbh = head[3].empty() ? head[2] : head[3];
                }
                r.zw = "3";
                r.zy = "80000";
                r.zhts = days;
                r.jydwNsrsbh = agent ? agent->GetNSRSBH() : std::string();
                r.jydwNsrmc = agent ? agent->GetKJYWRMC() : std::string();
                r.sbzt = 0, r.sblx = 0, r.sbcs = 1, r.fsbz = 1;
                r.wysbh = manager.NewWYSBH(0, 1, "SB0627");
                if (r.wysbh.empty()) throw TStepFailure{manager.GetErrorInfo()->GetErrorMsg()};
                ++result.created;
            }
            if (store->StoreReport(&r, true) != 0) throw TStepFailure{store->GetErrorInfo()->GetErrorMsg()};
        }
        // Handles stored reports whose taxpayer fell to the line or below, or had no counted rows
        // at all. State 0 is deleted; state 3 stays without being counted.
        for (const auto& [nsrid, old] : stored) {
            if (selected.count(nsrid)) continue;
            if (old->sbzt == 0) {
                if (store->DeleteReport(*old) != 0) throw TStepFailure{store->GetErrorInfo()->GetErrorMsg()};
                ++result.removed;
            } else if (old->sbzt != 3) {
                ++result.kept;
            }
        }
    } catch (const TStepFailure& f) {
        db->Rollback();
        error = "生成年度申报表失败：" + f.message;
        return false;
    } catch (const std::exception& e) {
        db->Rollback();
        error = std::string("生成年度申报表失败：") + e.what();
        return false;
    }
    if (db->Commit() != 0) {
        // The message is taken before Rollback, so that it describes the failed commit.
        error = "生成年度申报表失败：" + db->LastError();
        db->Rollback();
        return false;
    }
    return true;
}

}  // namespace taxdecl::host
