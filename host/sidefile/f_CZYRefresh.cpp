/*
 * Tests whether the operator table can be read and reports the result as 0 or -1 with a reason.
 * Both refresh methods share one helper and differ only in the statement they run.
 */
#include <exception>

#include "host/sidefile/f_CZYManager.h"

namespace taxdecl::host {
namespace {

int32_t readOperators(IGlobalAccess* global, IErrorInfo* error, const char* sql) {
    error->Clear();
    try {
        auto db = global ? global->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error->SetError(1, "没有可用的数据库。");
            return -1;
        }
        auto q = db->NewQuery(sql);
        // Opening the query is the whole test and its rows are not looked at, so having no current
        // operator still counts as success. If no query could be made, the reason comes from the
        // database instead.
        if (!q || !q->Open()) {
            error->SetError(1, "读取操作员信息失败：" + (q ? q->LastError() : db->LastError()));
            return -1;
        }
        return 0;
    } catch (const std::exception& e) {
        error->SetError(1, std::string("读取操作员信息失败：") + e.what());
        return -1;
    }
}

}  // namespace

int32_t TCZYManager::RefreshOperators() {
    return readOperators(global_.get(), error_.get(), "SELECT COUNT(*) FROM CZYXX");
}

int32_t TCZYManager::RefreshCurrentOperator() {
    return readOperators(global_.get(), error_.get(), "SELECT CZYID FROM CZYXX WHERE SFDQ = 1 ORDER BY CZYID LIMIT 1");
}

}  // namespace taxdecl::host
