/*
 * Loads a month of detail rows from a configured list of tables into a caller's list. For each
 * table it first reads the column layout, then streams the matching rows, turning each into an
 * item with its taxpayer and nationality name. The layout is built once per table and shared by
 * its items. Failures set the error record and return -1, and exceptions are turned into the same
 * answer.
 */
#include "host/report/f_TaxItemManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>

#include "host/base/f_Month.h"
#include "host/base/f_Names.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/report/f_DetailItemManager.h"
#include "host/report/f_TaxItem.h"

namespace taxdecl::host {
namespace {

// A real number as plain decimals, as short as reads back the same
// ("100000", "1234.5", "0.1"); never the exponent form.
std::string realText(double d) {
    // Infinity and NaN have no decimal form, so they are written as 0.
    if (!std::isfinite(d)) return "0";
    // Fixed notation can be long: the largest double takes 309 digits and the tiniest ones over
    // 320 characters, which still fit here.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

}  // namespace

TTaxItemManager::TTaxItemManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs,
                                 std::vector<std::string> tables)
    : global_(std::move(global)),
      taxNsrs_(std::move(taxNsrs)),
      tables_(std::move(tables)),
      error_(MakeCom<THostErrorInfo>()) {}

ComPtr<ITaxItemList> TTaxItemManager::NewTaxItemList() { return MakeCom<TTaxItemList>(); }

int32_t TTaxItemManager::fail(const std::string& message) {
    error_->SetError(1, message);
    return -1;
}

// Looks each code up at most once and remembers the answer, so a month of many rows costs one
// query per distinct nationality. A code without a name is remembered too, as empty text.
std::string TTaxItemManager::nationalityName(const std::string& gj) {
    if (gj.empty()) return {};
    if (auto it = gjNames_.find(gj); it != gjNames_.end()) return it->second;
    std::string name;
    auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
    if (auto q = db ? db->NewQuery("SELECT MC FROM DM_GJ WHERE DM = :DM ORDER BY rowid LIMIT 1") : ComPtr<IQuery>()) {
        q->SetParamText("DM", gj);
        if (q->Open() && !q->Eof() && !q->IsNull(0)) name = q->AsString(0);
    }
    gjNames_[gj] = name;
    return name;
}

int32_t TTaxItemManager::LoadTaxItems(ITaxItemList* list, const std::string& sdyf, IProgressView*) {
    try {
        error_->Clear();
        // The cast also turns a null list into null, so both a missing list and a foreign
        // implementation are refused here, before Add is needed.
        auto* target = dynamic_cast<TTaxItemList*>(list);
        if (!target) return fail("税目列表不是本系统的列表。");
        if (!IsValidMonth(sdyf)) return fail("所得月份[" + sdyf + "]无效。");
        ComPtr<IDBMechanism> db;
        int32_t kjywrid = 0;
        std::string why;
        if (!DetailDBAndAgent(global_.get(), db, kjywrid, why)) return fail(why);

        for (const auto& table : tables_) {
            // The name is joined into the SELECT below, where a table name cannot be a bound
            // parameter, so it has to be a plain identifier.
            if (!IsPlainSqlName(table)) return fail("明细表名[" + table + "]无效。");
            // Which columns hold real numbers: their text is written plain.
            auto info = db->NewQuery("SELECT name, type FROM pragma_table_info(:T)");
            if (!info) return fail("查询[" + table + "]结构失败：" + db->LastError());
            info->SetParamText("T", table);
            if (!info->Open()) return fail("查询[" + table + "]结构失败：" + info->LastError());
            std::vector<bool> real;
            // Held by shared pointer because the items refer to it long after this call has
            // returned.
            auto columns = std::make_shared<TTaxItemColumns>();
            for (; !info->Eof(); info->Next()) {
                std::string name = UpperAscii(info->AsString(0));
                // The number stored is the column's place in table order, which is also its place
                // in the SELECT * result and in values.
                columns->Index.emplace(name, static_cast<uint32_t>(columns->Names.size()));
                columns->Names.push_back(name);
                // Only columns declared exactly REAL, in either case, go through realText; the
                // others keep the text the query gives.
                real.push_back(UpperAscii(info->AsString(1)) == "REAL");
            }
            if (columns->Names.empty()) return fail("明细表[" + table + "]不存在。");
            auto nsridAt = columns->Index.find("NSRID");
            if (nsridAt == columns->Index.end()) return fail("明细表[" + table + "]没有NSRID列。");

            auto q = db->NewQuery("SELECT * FROM " + table +
                                  " WHERE KJYWRID = :KJYWRID AND SDYF = :SDYF AND CBBZ = 0 ORDER BY ID");
            if (!q) return fail("查询[" + table + "]数据失败：" + db->LastError());
            q->SetParamInteger("KJYWRID", kjywrid);
            q->SetParamText("SDYF", sdyf);
            if (!q->Open()) return fail("查询[" + table + "]数据失败：" + q->LastError());
            // Bounds the copy by both counts, so neither the query's fields nor values is indexed
            // past its end.
            const int32_t n = std::min<int32_t>(q->FieldCount(), static_cast<int32_t>(columns->Names.size()));
            // One buffer serves all rows, since each item packs its own copy. A null therefore has
            // to clear its slot, or the previous row's text would show through.
            std::vector<std::string> values(columns->Names.size());
            for (; !q->Eof(); q->Next()) {
                for (int32_t i = 0; i < n; ++i) {
                    if (q->IsNull(i))
                        values[i].clear();
                    else
                        values[i] = real[i] ? realText(q->AsFloat(i)) : q->AsString(i);
                }
                // A row whose taxpayer is not found is still added, with an empty taxpayer and no
                // nationality name.
                auto taxNsr = taxNsrs_ ? taxNsrs_->FindTaxNsr(values[nsridAt->second]) : ComPtr<ITaxNsr>();
                std::string gjmc = taxNsr ? nationalityName(taxNsr->GetGJ()) : std::string();
                // Rows enter the caller's list as they are read, so after a later failure the list
                // can already hold part of the month.
                target->Add(MakeCom<TTaxItem>(columns, values, taxNsr, std::move(gjmc)));
            }
            // Leaving the loop does not by itself prove that all rows were read; this tells a
            // query that failed midway from one that reached its end.
            if (!q->Success()) return fail("查询[" + table + "]数据失败：" + q->LastError());
        }
        return 0;
    } catch (const std::exception& e) {
        return fail(std::string("加载税目数据失败：") + e.what());
    }
}

}  // namespace taxdecl::host
