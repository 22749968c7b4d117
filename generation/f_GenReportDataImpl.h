// Declaration-data generation: verifies a month's income records and
// rebuilds the month's report rows and the declaration record's summary.
// The declaration manager creates one instance (CreateGenerateReportData)
// and calls VerifyReportData, then GenerateReportData, per record.
#pragma once

#include <string>

#include "config/f_GenReportDataConfig.h"
#include "frame/f_BusinessObject.h"
#include "frame/f_LibraryIntf.h"

namespace taxdecl {

class TGenerateReportData : public TImplements<TBusinessObject, IGenerateReportData> {
public:
    TGenerateReportData();
    std::string ClassName() const override { return "TGenerateReportData"; }

    // --- IGenerateReportData ---
    ComPtr<IErrorInfo> GetErrorInfo() override { return FErrorInfo; }
    // Reads the GenReportDataConfig file (deciphered into a private
    // temporary copy that is removed before returning). 0 / -1.
    int32_t Init() override;
    int32_t VerifyReportData(IDeclareInfo* info, IProgressView* view, ComPtr<ITaxNsrList>& noIncome,
                             ComPtr<IItemList>& faulty) override;
    int32_t GenerateReportData(IDeclareInfo* info, IProgressView* view) override;
    int32_t ChangeHZInfo(IDeclareInfo* info, IProgressView* view) override;

    bool Initialized() const { return FInitialized; }
    bool Verified() const { return FVerified; }
    // The bound configuration (empty before a successful Init).
    ComPtr<IXMLGenReportDatasType> GenReportDatas() const { return FGenReportDatas; }

protected:
    // Category steps, in slot order. Each returns 0 or -1 with the reason
    // in the error record. view is never null here.
    virtual int32_t DoVerifyKJSDSBGB(IDeclareInfo* info, IProgressView* view, ComPtr<ITaxNsrList>& noIncome,
                                     ComPtr<IItemList>& faulty);
    virtual int32_t DoVerifyTDHY(IDeclareInfo* info, IProgressView* view, ComPtr<ITaxNsrList>& noIncome,
                                 ComPtr<IItemList>& faulty);
    virtual int32_t DoVerifyXSG(IDeclareInfo* info, IProgressView* view, ComPtr<ITaxNsrList>& noIncome,
                                ComPtr<IItemList>& faulty);
    virtual int32_t DoDeleteXSGNullData(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoDeleteTDHYNullData(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoGenerateKJSDSBGB(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoGenerateXSG(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoGenerateTDHY(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoGenerateSHGXHL(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoGenerateHZInfo(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoVerifyReportData(IDeclareInfo* info, IProgressView* view, ComPtr<ITaxNsrList>& noIncome,
                                       ComPtr<IItemList>& faulty);
    virtual int32_t DoGenerateReportData(IDeclareInfo* info, IProgressView* view);

    // Whether the record's month has detail rows (only "SB0603" asks the
    // database; other categories always have data). 0 / -1.
    int32_t DoVerifyExistData(IDeclareInfo* info, IProgressView* view, bool& hasData);
    // The unified-payment tax must be covered by the withheld tax of the
    // normal-wage and annual-bonus lists. 0 / -1.
    int32_t CheckCZTF(const std::string& sdyf, IItemList* zcgzList, IItemList* qnycList, int32_t cbbz);
    // Recomputes the record's totals (tax, income, rows, taxpayers). 0 / -1.
    int32_t DoChangeHZInfo(IDeclareInfo* info, IProgressView* view);

    ComPtr<IErrorInfo> FErrorInfo;
    ComPtr<IXMLGenReportDatasType> FGenReportDatas;
    bool FInitialized = false;
    bool FVerified = false;
    // The last verification's item loads found rows of the month in force
    // (then the count queries of DoVerifyExistData are not needed).
    bool FRowsLoaded = false;

private:
    // The shared body of DoVerifyXSG and DoVerifyTDHY.
    int32_t VerifyCategoryItems(IDeclareInfo* info, IProgressView* view, ComPtr<ITaxNsrList>& noIncome,
                                ComPtr<IItemList>& faulty, bool tdhy);
    int32_t DeleteNullData(IDeclareInfo* info, IProgressView* view, bool tdhy);
    int32_t GenerateCategory(IDeclareInfo* info, IProgressView* view, bool tdhy);
    // The record's overall state allows verification and generation (data
    // entered or nothing entered); false with the reason recorded.
    bool MayGenerate(IDeclareInfo* info);
    // The month's detail rows into KJSDSBGB (f_GenReportDataCopy.cpp). 0 / -1.
    int32_t CopyDetailRows(IDeclareInfo* info, IProgressView* view, int32_t cbbz);
    void ClearError();
    // Every text the record's package will carry (envelope settings, the
    // agent, the month's rows and their taxpayers) is one XML 1.0 can hold
    // (f_VerifyValues.cpp). 0, or -1 naming the value and the character.
    int32_t CheckDeclareValues(IDeclareInfo* info);
};

// A new generation service, for the declaration manager.
ComPtr<IGenerateReportData> CreateGenerateReportData();

}  // namespace taxdecl
