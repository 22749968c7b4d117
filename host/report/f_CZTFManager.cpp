/*
 * Looks up a single amount in TYFFXX by agent, month and partition; both public getters run
 * through amount and differ only in the column. The error record is shared and cleared by each
 * call, so it must be read before the next one.
 */
#include "host/report/f_CZTFManager.h"

#include "host/config/f_HostErrorInfo.h"
#include "host/db/f_Statements.h"

namespace taxdecl::host {

TCZTFManager::TCZTFManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

Currency TCZTFManager::amount(const char* column, const std::string& sdyf, int32_t cbbz) {
    error_->Clear();
    auto bind = [&](IDBParams& p) {
        auto agent = global_->GetKjywrInfo();
        // With no current agent the query still runs, for agent id 0.
        p.SetParamInteger("KJYWRID", agent ? agent->GetKJYWRID() : 0);
        p.SetParamText("SDYF", sdyf);
        p.SetParamInteger("CBBZ", cbbz);
    };
    // column is one of this class's two fixed names.
    const std::string sql =
        std::string("SELECT ") + column + " FROM TYFFXX WHERE KJYWRID = :KJYWRID AND SDYF = :SDYF AND CBBZ = :CBBZ";
    Currency value;
    std::string message;
    auto read = [&](IQuery& q) { value = q.Eof() ? Currency() : q.AsCurrency(0); };
    if (ReadHostDB(global_.get(), sql, bind, read, "读取财政统发数据失败：", message)) return value;
    error_->SetError(1, message);
    return {};
}

}  // namespace taxdecl::host
