// What the report writers of every category share: the checks of a row
// and of a total, and the conditions of the taxpayer and operator files.
#include "frame/f_Convert.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_TaxNsrBlockIntf.h"
#include "reportfile/f_GenerateReportFile.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

// Arguments: name, document type's authority code, document number.
constexpr const char* kLogEmptyPerson = "姓名[%s]、证照类型[%s]、证照号码[%s]为空！";
constexpr const char* kMsgAbnormalData = "存在异常数据，请联系服务商。";
constexpr const char* kMsgRate100 =
    "系统检测到您本次申报数据中存在税率为100%的异常数据，无法完成申报。请联系服务商40093-58210处理。";

}  // namespace

bool TGenerateReportFile::AnyTaxNsrToRegister() {
    auto taxNsrs = TaxNsrManager();
    if (!taxNsrs) return false;
    // One taxpayer of the block read answers it; a read that cannot start
    // or fails asks the whole list, as a host without block reads does.
    if (auto blocks = taxNsrs.As<ITaxNsrBlocks>()) {
        auto reader = blocks->OpenRegistrations(FIsCZTF);
        auto first = taxNsrs->NewTaxNsrList();
        if (reader && first) {
            const int32_t n = reader->ReadBlock(first.get(), 1);
            if (n >= 0) return n > 0;
        }
    }
    auto list = FIsCZTF ? taxNsrs->GetAllCompanyTaxNsr() : taxNsrs->GetAllTaxNsr();
    if (!list) return false;
    const int32_t count = list->Count();
    for (int32_t i = 0; i < count; ++i)
        if (auto nsr = list->Item(i); nsr && nsr->GetDJBZ() == 1) return true;
    return false;
}

bool TGenerateReportFile::OperatorFileWanted() {
    auto operators = CZYManager();
    return operators && operators->GetMode() == 1 && !operators->GetCurName().empty();
}

bool TGenerateReportFile::CheckPerson(const std::string& xm, const std::string& zzlxdm, const std::string& zzhm) {
    if (!TrimText(xm).empty() && !TrimText(zzlxdm).empty() && !TrimText(zzhm).empty()) return true;
    LogError(FormatMessageText(kLogEmptyPerson, {xm, zzlxdm, zzhm}));
    SetError(FErrorInfo.get(), ErrUserAction, kMsgAbnormalData);
    return false;
}

bool TGenerateReportFile::CheckRate(Currency sl) {
    if (sl < Currency::FromYuan(100)) return true;
    SetError(FErrorInfo.get(), ErrUserAction, kMsgRate100);
    return false;
}

bool TGenerateReportFile::CheckTotalLimit(Currency total, const char* format, const char* itemName) {
    // 9999999999999.9999 is the largest total that can be declared.
    if (total < Currency::FromYuan(10000000000000LL)) return true;
    SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(format, {itemName}));
    return false;
}

// The name goes through the placeholder test; a name holding "&", "<" or
// ">" reaches the file escaped (kept value too), so it cannot break the
// document, and any other name keeps its bytes.
std::string TGenerateReportFile::NameValue(const std::string& name) {
    int32_t before = FPlaceholderCount;
    std::string value = GetXmlTextValue(name);
    if (FPlaceholderCount == before) return EscapeTaxMLText(value);
    size_t at = static_cast<size_t>(before);
    if (at < FPlaceholders.size()) FPlaceholders[at] = EscapeTaxMLText(FPlaceholders[at]);
    return value;
}

}  // namespace taxdecl
