// The unified-payment apportioning of the withholding report's payment
// certificate: the tax the paying unit already paid for the agent is
// spread over the certificate rows as tax already paid.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/f_Convert.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SettingKeys.h"
#include "reportfile/f_GenerateRptFileKJBGB.h"

namespace taxdecl {
namespace {

// The agent's unified-payment indicator: any non-zero whole number is on.
bool UnifiedPaymentOn(IKjywrInfo* agent) {
    std::string text = TrimText(agent ? agent->GetValue("TYJNBZ") : std::string());
    if (text.empty()) return false;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0' && value != 0;
}

}  // namespace

int32_t TGenerateRptFileKJBGB::ApportionCZTF(std::vector<TCertificateRow>& rows) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.ApportionCZTF", -1, [&]() -> int32_t {
        if (!UnifiedPaymentOn(HostKjywrInfo().get())) return 0;
        if (!FDeclareInfo) throw std::runtime_error("没有申报记录。");
        auto cztf = ReportManagement()->GetCZTFManager();
        if (!cztf) throw std::runtime_error("没有财政统发管理接口。");
        const std::string sdyf = FDeclareInfo->GetSDYF();
        Currency remainder = cztf->GetCurMonthYNSE(sdyf, 0);  // amount A
        bool full = false;
        if (HostSysConfig()->GetBoolean(setting::CZTFApportion, false)) {
            if (remainder > Currency())
                full = true;
            else
                remainder = cztf->GetCurMonthYKJSE(sdyf, 0);  // amount B
        }
        if (full) {
            for (auto& row : rows) {
                row.YJSE = row.YNSE - row.SJYNSE - row.JMSE;
                row.SJYNSE += row.YJSE;
            }
            return 0;
        }
        for (auto& row : rows) {
            if (row.SJYNSE > remainder) {
                row.YJSE = remainder;
                break;
            }
            row.YJSE = row.SJYNSE;
            remainder -= row.SJYNSE;
        }
        return 0;
    });
}

}  // namespace taxdecl
