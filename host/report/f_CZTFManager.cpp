#include "host/report/f_CZTFManager.h"

#include <exception>

#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {

TCZTFManager::TCZTFManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

Currency TCZTFManager::amount(const char* column, const std::string& sdyf, int32_t cbbz) {
    error_->Clear();
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error_->SetError(1, "没有可用的数据库。");
            return {};
        }
        auto agent = global_->GetKjywrInfo();
        // column is one of this class's two fixed names.
        auto q = db->NewQuery(std::string("SELECT ") + column +
                              " FROM TYFFXX WHERE KJYWRID = :KJYWRID AND SDYF = :SDYF AND CBBZ = :CBBZ");
        if (!q) {
            error_->SetError(1, "读取财政统发数据失败：" + db->LastError());
            return {};
        }
        q->SetParamInteger("KJYWRID", agent ? agent->GetKJYWRID() : 0);
        q->SetParamText("SDYF", sdyf);
        q->SetParamInteger("CBBZ", cbbz);
        if (!q->Open()) {
            error_->SetError(1, "读取财政统发数据失败：" + q->LastError());
            return {};
        }
        return q->Eof() ? Currency() : q->AsCurrency(0);
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("读取财政统发数据失败：") + e.what());
        return {};
    }
}

}  // namespace taxdecl::host
