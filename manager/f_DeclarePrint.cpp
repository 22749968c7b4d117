// Printing a list of declaration records through the host's report
// printer: a data set with one row per record and the heading parameters.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "frame/f_Clock.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_PrintIntf.h"
#include "frame/f_Registry.h"
#include "manager/f_DeclareManager.h"

namespace taxdecl {
namespace {

// Plain file names. DoSetPrintParams puts the host's application directory in front of each.
constexpr const char* kLayoutFile = "TaxDeclareReport.rav";
constexpr const char* kDefinitionFile = "rpt_declarefeedback.xml";
constexpr const char* kPrinterSetFile = "PrinterSet.xml";
// The time text of a record whose declaration time was never set.
constexpr const char* kUnsetTime = "0100-01-01 00:00";

// One column of the print data set. The size goes to AddField as it stands and is 0 for the float
// columns.
struct TPrintField {
    const char* name;
    TFieldType type;
    int32_t size;
};
// DoCreatePrintDataSet adds these columns and later fills them by name, so a name changed here
// must change in its SetText or SetFloat call too. NSRS is a count but travels as text.
constexpr TPrintField kPrintFields[] = {
    {"BBMC", ftString, 100}, {"SDYF", ftString, 100}, {"SBSJ", ftString, 100},   {"NSRS", ftString, 20},
    {"WJSE", ftFloat, 0},    {"SJYNSE", ftFloat, 0},  {"SBFKXX", ftString, 100}, {"KKFKXX", ftString, 100},
};

// The printer is asked for each print (printing is rare, nothing to cache);
// the host may hold one instance or make one per request.
ComPtr<IReportPrinter> ReportPrinter() {
    constexpr const char* failText = "创建报表打印服务接口失败！";
    auto root = RootFactory();
    if (!root) throw std::runtime_error(failText);
    // An instance the host already holds is preferred; CreateService is asked when FindService
    // gives none. A successful answer that leaves the instance empty still counts as a failure.
    ComPtr<IInterface> instance = root->FindService(IReportPrinter::IID);
    if (!instance && (!root->CreateService(IReportPrinter::IID.ToString(), instance) || !instance))
        throw std::runtime_error(failText);
    auto printer = instance.As<IReportPrinter>();
    if (!printer) throw std::runtime_error(failText);
    return printer;
}

// Guards the byte-wise cuts in MonthText. In UTF-8 two Chinese characters take six bytes, so a
// text like "本月" would pass the length test for "201107" and be split inside a character.
bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// "201107" -> "2011年07月", "1107" -> "11年07月"; any other text unchanged.
std::string MonthText(const std::string& sdyf) {
    if (!IsAscii(sdyf)) return sdyf;
    if (sdyf.size() == 6) return sdyf.substr(0, 4) + "年" + sdyf.substr(4, 2) + "月";
    if (sdyf.size() == 4) return sdyf.substr(0, 2) + "年" + sdyf.substr(2, 2) + "月";
    return sdyf;
}

// The comparison is made on the formatted text, so it works to the minute; an unset time prints as
// an empty cell.
std::string TimeText(TDateTime sbsj) {
    std::string text = sbsj.Format("yyyy-mm-dd hh:nn");
    return text == kUnsetTime ? std::string() : text;
}

// Turns a refused data set call into an exception with the data set's own error text. The argument
// ok is evaluated before the body runs, so LastError belongs to that call.
void Require(IDataSet* data, bool ok) {
    if (!ok) throw std::runtime_error(data->LastError());
}

}  // namespace

// Builds the data set first, then the parameters, then prints; the first step that fails ends the
// run with -1, and 0 means the printer accepted the report.
int32_t TDeclareManager::PrintDeclareInfos(IDeclareInfoList* list, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareManager.PrintDeclareInfos", -1, [&]() -> int32_t {
        // Without this, an error left from an earlier call could be taken for the outcome of this
        // one.
        if (FErrorInfo) FErrorInfo->Clear();
        if (!list || list->Count() == 0) {
            SetError(FErrorInfo.get(), ErrUserAction, MsgNothingToPrint);
            return -1;
        }
        auto lists = RootFactory()->GetListService();
        if (!lists) throw std::runtime_error("创建列表服务接口失败！");
        ComPtr<INameValueList> params = lists->NewNameValueList();
        ComPtr<IStringList> extra = lists->NewStringList();
        if (!params || !extra) throw std::runtime_error("创建列表失败！");

        ComPtr<IDataSet> data = DoCreatePrintDataSet(list, view);
        if (!data) {
            SetError(FErrorInfo.get(), ErrCreatePrintDataSet, MsgCreatePrintDataSet);
            return -1;
        }
        std::string layoutPath, definitionPath, printerSetPath;
        // That method runs under the same FErrorInfo, so its failure is not reported a second time
        // here.
        if (DoSetPrintParams(list, params.get(), extra.get(), layoutPath, definitionPath, printerSetPath) != 0)
            return -1;

        auto printer = ReportPrinter();
        std::string error;
        if (!printer->PrintReport(layoutPath, definitionPath, printerSetPath, 1, 0, ApplicationHandle(), data.get(),
                                  params.get(), error, extra.get())) {
            // The message is looked for in three places: the printer's returned text, then its
            // error record, then a fixed text, so the user does not get an empty one.
            if (error.empty())
                if (auto record = printer->GetErrorInfo()) error = record->GetErrorMsg();
            SetError(FErrorInfo.get(), ErrHostPrint, error.empty() ? "打印申报信息失败。" : error);
            return -1;
        }
        return 0;
    });
}

ComPtr<IDataSet> TDeclareManager::DoCreatePrintDataSet(IDeclareInfoList* list, IProgressView* view) {
    // A failure is logged only; the caller reports the missing data set.
    return RunMethod<ComPtr<IDataSet>>(nullptr, "TDeclareManager.DoCreatePrintDataSet", {}, [&] {
        ComPtr<IDataSet> data = ReportPrinter()->NewDataSet();
        if (!data) throw std::runtime_error(MsgCreatePrintDataSet);
        for (const TPrintField& f : kPrintFields) Require(data.get(), data->AddField(f.name, f.type, f.size, false));

        // A missing list counts as no records and gives an open data set without rows.
        int32_t count = list ? list->Count() : 0;
        // Ended, with the host's messages processed, also when a row fails.
        TProgressScope progress(view, "", count);
        Require(data.get(), data->Open());
        // i counts from 1 for the text, while Position and Item count from 0. With three records
        // the first pass shows [1/3] at position 0 and reads Item(0).
        for (int32_t i = 1; i <= count; ++i) {
            progress.Position(i - 1);
            char text[128];
            std::snprintf(text, sizeof text, "正在准备打印数据[%d/%d]，请稍等", i, count);
            progress.Text(text);
            auto info = list->Item(i - 1);
            // A gap in the list fails the whole data set, so no printout goes out with a record
            // silently left out.
            if (!info) throw std::runtime_error("申报信息列表第" + std::to_string(i) + "项不存在");
            // Append opens the row and Post completes it; the values in between belong to that
            // row.
            Require(data.get(), data->Append());
            Require(data.get(), data->SetText("BBMC", info->GetBBMC()));
            Require(data.get(), data->SetText("SDYF", MonthText(info->GetSDYF())));
            Require(data.get(), data->SetText("SBSJ", TimeText(info->GetSBSJ())));
            Require(data.get(), data->SetText("NSRS", std::to_string(info->GetNSRS())));
            // The record's unpaid tax is a real number of yuan already.
            Require(data.get(), data->SetFloat("WJSE", info->GetWJSE()));
            // This amount is a Currency, unlike WJSE, and is converted for the float column.
            Require(data.get(), data->SetFloat("SJYNSE", info->GetYKKJE().ToDouble()));
            Require(data.get(), data->SetText("SBFKXX", info->GetSBFKXX()));
            Require(data.get(), data->SetText("KKFKXX", info->GetKKFKXX()));
            Require(data.get(), data->Post());
        }
        return data;
    });
}

int32_t TDeclareManager::DoSetPrintParams(IDeclareInfoList* list, INameValueList* params, IStringList* extra,
                                          std::string& layoutPath, std::string& definitionPath,
                                          std::string& printerSetPath) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareManager.DoSetPrintParams", -1, [&] {
        auto agent = HostKjywrInfo();
        params->SetValue("nsrmc", agent->GetKJYWRMC());
        params->SetValue("nsrsbh", agent->GetNSRSBH());
        params->SetValue("ZGSWJGMC", agent->GetValue("SWJGMC"));
        params->SetValue("PrintTime", HostBaseFuncs()->FormatDateTime("yyyy年mm月dd日", clock::Now()));
        // The names are joined on without a separator, so the directory must come with its
        // trailing one.
        std::string folder = HostApplication()->GetAppDirectory();
        layoutPath = folder + kLayoutFile;
        definitionPath = folder + kDefinitionFile;
        printerSetPath = folder + kPrinterSetFile;
        return 0;
    });
}

}  // namespace taxdecl
