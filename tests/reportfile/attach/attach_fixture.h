// The withholding report's host fixture (one agent, fixed clock) with a
// generator whose protected state the attachment tests set: the main
// report's row numbers, the taxpayers of the month and the registration
// list. Detail rows are put in with plain SQL.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/reportfile/kjbgb/kjbgb_fixture.h"

namespace taxdecl::test {

inline std::string AttachFixture(const std::string& name) { return ReportFixture("attach", name); }

class TAttachGenerator : public TGenerateRptFileKJBGB {
public:
    void SetRecord(IDeclareInfo* info) { FDeclareInfo = ComPtr<IDeclareInfo>(info); }
    void SetKind(int32_t kind) { FDeclareKind = kind; }
    void SetRow(const std::string& nsrid, const std::string& sdxm, int32_t xh) {
        FMxIndex.Put(nsrid, kMonth, sdxm, xh);
        FNsrIdList.insert(nsrid);
    }
    void SetTaxNsrs(ComPtr<ITaxNsrList> list) { FDSBNsrItems = std::move(list); }
    // As the registration form leaves it when it read the host in blocks:
    // the list (here an empty one) is not to be read whole.
    void SetDeferredTaxNsrs(ComPtr<ITaxNsrList> unread) {
        FDSBNsrItems = std::move(unread);
        FDSBNsrDeferred = true;
    }
    bool HasTaxNsrs() const { return static_cast<bool>(FDSBNsrItems); }
    void SetBlockEntries(size_t n) { FBlockEntries = n; }
    // The host's category streams left unused: the items are loaded.
    bool LoadItems = false;
    std::vector<ComPtr<IItemStream>> AttachmentStreams() override {
        return LoadItems ? std::vector<ComPtr<IItemStream>>() : TGenerateRptFileKJBGB::AttachmentStreams();
    }
    int32_t ErrorCode() const { return FErrorInfo ? FErrorInfo->GetErrorCode() : 0; }
    std::string ErrorMsg() const { return FErrorInfo ? FErrorInfo->GetErrorMsg() : ""; }
};

class AttachHost : public KjbgbHost {
public:
    std::unique_ptr<TAttachGenerator> Generator(bool cztf = false) {
        auto gen = std::make_unique<TAttachGenerator>();
        gen->FIsCZTF = cztf;
        gen->SetRecord(Record().get());
        return gen;
    }
    // A detail row of the month: column -> SQL literal. Returns its ID.
    int64_t AddDetail(const std::string& table, int64_t nsrid, const std::string& sdxm,
                      const std::vector<std::pair<std::string, std::string>>& values = {}, int64_t kjywrid = 0,
                      const std::string& sdyf = kMonth) {
        std::string columns = "KJYWRID, NSRID, SDYF, SDXM", literals = std::to_string(kjywrid ? kjywrid : Kjywrid()) +
                                                                       ", " + std::to_string(nsrid) + ", '" + sdyf +
                                                                       "', '" + sdxm + "'";
        for (const auto& [column, literal] : values) {
            columns += ", " + column;
            literals += ", " + literal;
        }
        Exec("INSERT INTO " + table + " (" + columns + ") VALUES (" + literals + ")");
        auto q = DB()->NewQuery("SELECT MAX(ID) FROM " + table);
        return q && q->Open() ? q->AsInteger(0) : 0;
    }
    std::string AttachmentPath() { return WorkDir() + "TaxMLBd_kjbgbfjxxcj_v1.0.xml"; }
    std::string PersonPath() { return WorkDir() + "TaxMLBd_zrrxxdjbkjcj_v1.0.xml"; }
};

// The rows (kjgrsdsbgbFjxxMx) of an attachment text, in order.
inline std::vector<std::string> AttachmentRows(const std::string& text) {
    std::vector<std::string> rows;
    const std::string open = "<kjgrsdsbgbFjxxMx>", close = "</kjgrsdsbgbFjxxMx>";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        size_t end = text.find(close, at);
        if (end == std::string::npos) break;
        rows.push_back(text.substr(at, end + close.size() - at));
    }
    return rows;
}

}  // namespace taxdecl::test
