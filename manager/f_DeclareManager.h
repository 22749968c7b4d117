// The declaration manager: the service the host obtains for monthly
// declarations. Registered under the GUID of IDeclareManager. It hands out
// the generation, amendment and declaration/feedback services (each made
// on first use and kept), runs the generation of one record and turns its
// outcome into the text the user sees, and gives the record lists.
#pragma once

#include <memory>
#include <string>

#include "frame/f_BusinessObject.h"
#include "frame/f_LibraryIntf.h"
#include "frame/f_PrintIntf.h"
#include "manager/f_SBList.h"

namespace taxdecl {

class TDeclareManager : public TImplements<TBusinessObject, IDeclareManager> {
public:
    TDeclareManager();
    ~TDeclareManager() override;

    // Throws "创建生成申报数据服务失败！" when the new service's Init fails
    // (the service is then dropped and the next call tries again).
    ComPtr<IGenerateReportData> GetGenerateReportData() override;
    // This build has no amendment service yet: always throws
    // "创建更正服务失败！".
    ComPtr<IAmendDeclare> GetAmendDeclare() override;
    // The declaration/feedback service, made on first request and kept.
    ComPtr<IDeclareFeedback> GetDeclareFeedback() override;
    ComPtr<IErrorInfo> GetErrorInfo() override { return FErrorInfo; }
    int32_t Init() override;
    void Final() override;
    // view may be null: the host's default progress view is used. On
    // failure the record's state name is "生成失败" and its SCXX the result
    // text; exceptions are logged only.
    bool GenerateDeclareData(IDeclareInfo* info, IProgressView* view) override;
    std::string GetSuccessText() override;
    ComPtr<IDeclareInfoList> GetDeclareInfoList2() override;
    ComPtr<IDeclareInfoList> GetDeclareInfoList1() override;
    ComPtr<IDeclareInfoList> GetDeclareInfoList3() override;
    ComPtr<IDeclareInfoList> GetDeclareInfoList4() override;
    ComPtr<IDeclareInfoList> GetDeclareInfoList5() override;
    bool HasDeclare(const std::string& sdyf, const std::string& bblb) override;
    // In f_DeclarePrint.cpp.
    int32_t PrintDeclareInfos(IDeclareInfoList* list, IProgressView* view) override;

    std::string ClassName() const override { return "TDeclareManager"; }

protected:
    // One record, normal mode: verify (progress 0..50), then generate
    // (50..100).
    virtual bool DoGenerateReportData(IDeclareInfo* info, IProgressView* view);
    // BIMS mode: info stands for its month; the month's "SB0636", "SB0611"
    // and "SB0603" records are verified and generated in that order.
    virtual bool DoBIMSGenerateReportData(IDeclareInfo* info, IProgressView* view);
    // The text the user sees after a failed verification (with its two
    // lists) or a failed generation (no lists).
    virtual std::string BuildResultText(IDeclareInfo* info, ITaxNsrList* noIncome, IItemList* faulty);
    ComPtr<IDeclareInfoList> RecordList(int32_t which, const char* method);
    // Printing steps (f_DeclarePrint.cpp): the data set of the records
    // (none on failure), and the print parameters with the three file paths
    // (0 / -1).
    virtual ComPtr<IDataSet> DoCreatePrintDataSet(IDeclareInfoList* list, IProgressView* view);
    virtual int32_t DoSetPrintParams(IDeclareInfoList* list, INameValueList* params, IStringList* extra,
                                     std::string& layoutPath, std::string& definitionPath,
                                     std::string& printerSetPath);

    ComPtr<IGenerateReportData> FGenerateReportData;
    ComPtr<IAmendDeclare> FAmendDeclare;
    ComPtr<IDeclareFeedback> FDeclareFeedback;
    ComPtr<IErrorInfo> FErrorInfo;
    std::unique_ptr<TSBListProvider> FSBListProvider;
};

}  // namespace taxdecl
