// The host of the withholding-report tests with the rows of the two other
// categories: restricted-share transfers (XSGZRSDB) and specific-industry
// annual rows (TSHYGZXJB), put in with plain SQL, and generators whose
// protected state the tests may read and set.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/f_Log.h"
#include "reportfile/f_GenerateRptFileTDHY.h"
#include "reportfile/f_GenerateRptFileXSG.h"
#include "tests/reportfile/kjbgb/kjbgb_fixture.h"

namespace taxdecl::test {

inline std::string CategoryFixture(const std::string& name) { return ReportFixture("categories", name); }

// Opens the protected state of any generator class to the tests. The members are named through
// this-> because Base is a template parameter, and the compiler does not look up plain names in
// such a base.
template <class Base>
class TTestCategory : public Base {
public:
    // The ComPtr made here has to hold its own reference: CategoryHost::Generator passes the
    // pointer of a temporary that is released at the end of that statement.
    void SetRecord(IDeclareInfo* info) { this->FDeclareInfo = ComPtr<IDeclareInfo>(info); }
    void SetKind(int32_t kind) { this->FDeclareKind = kind; }
    std::unordered_set<std::string> NsrIds() const { return this->FNsrIdList.Texts(); }
    // A generator without an error object reads as code 0 with an empty message, so tests can ask
    // before anything has failed.
    int32_t ErrorCode() const { return this->FErrorInfo ? this->FErrorInfo->GetErrorCode() : 0; }
    std::string ErrorMsg() const { return this->FErrorInfo ? this->FErrorInfo->GetErrorMsg() : ""; }
};

// One specific-industry item of the attachment.
class TFakeTDHYItem : public TInterfaced<ITaxTDHYItem> {
public:
    std::string GH;
    // A test sets only the fields it is about; the others go into the attachment with these
    // values.
    int32_t QSYFQ = 1, QSYFZ = 12, FTYFS = 12;
    Currency QTFY, SYJKBX, TXF;
    std::string GetGH() override { return GH; }
    int32_t GetQSYFQ() override { return QSYFQ; }
    int32_t GetQSYFZ() override { return QSYFZ; }
    Currency GetQTFY() override { return QTFY; }
    Currency GetSYJKBX() override { return SYJKBX; }
    Currency GetTXF() override { return TXF; }
    int32_t GetFTYFS() override { return FTYFS; }
};

// An object of the list that is not an item of the attachment.
class TOtherObject : public TInterfaced<IErrorInfo> {
public:
    // IErrorInfo serves here only as an interface other than ITaxTDHYItem, so the bodies do
    // nothing.
    int32_t GetErrorCode() override { return 0; }
    std::string GetErrorMsg() override { return ""; }
    void SetError(int32_t, const std::string&) override {}
    void Clear() override {}
};

// A manager filled by hand. It does not implement ITDHYItemStream, so the generator has to load
// the items and fetch them by index. The items are plain interfaces, which lets a test mix in
// objects of another kind.
class TFakeTDHYManager : public TInterfaced<ITaxTDHYManager> {
public:
    std::vector<ComPtr<IInterface>> Items;
    int32_t LoadResult = 0;
    int32_t Loads = 0;
    ComPtr<IErrorInfo> Error = NewErrorInfo();
    ComPtr<IErrorInfo> GetErrorInfo() override { return Error; }
    int32_t LoadTDHYItems(const std::string&) override {
        // Counted before the result is given, so failed loads count too.
        ++Loads;
        return LoadResult;
    }
    int32_t GetTDHYCount() override { return static_cast<int32_t>(Items.size()); }
    // at() throws on an index outside the list, so a wrong index from the generator fails the test
    // and does not read past the end.
    ComPtr<IInterface> GetTDHYItem(int32_t index) override { return Items.at(static_cast<size_t>(index)); }
};

// Lets a test choose where the attachment's items come from and how many rows make up a block. A
// small block makes a month of four rows cross block boundaries.
class TTestTDHY : public TTestCategory<TGenerateRptFileTDHY> {
public:
    ComPtr<TFakeTDHYManager> Fake;    // used instead of the host's when set
    ComPtr<ITaxTDHYManager> Manager;  // the same, of any kind
    void SetBlockEntries(size_t n) { FBlockEntries = n; }
    // The qualified call goes past the override below and reaches the host's manager, so a test
    // can wrap it and put the wrapper into Manager.
    ComPtr<ITaxTDHYManager> HostTDHYManager() { return TGenerateRptFileTDHY::TDHYManager(); }

protected:
    // Manager comes before Fake, and the host's manager is used when neither is set.
    ComPtr<ITaxTDHYManager> TDHYManager() override {
        if (Manager) return Manager;
        return Fake ? ComPtr<ITaxTDHYManager>(Fake.get()) : TGenerateRptFileTDHY::TDHYManager();
    }
};

using TTestXSG = TTestCategory<TGenerateRptFileXSG>;

// Column values of one row (SQL literals) over the table's defaults.
using TRowValues = std::vector<std::pair<std::string, std::string>>;

class CategoryHost : public KjbgbHost {
public:
    // Adds a row for one person. Values go into the statement as they are written, so a text needs
    // its own quotes: "'0101'" for a text, "10" for a number.
    void AddRow(const std::string& table, int64_t nsrid, const TRowValues& values) {
        std::map<std::string, std::string> row = {{"KJYWRID", std::to_string(Kjywrid())},
                                                  {"NSRID", std::to_string(nsrid)},
                                                  {"SDYF", std::string("'") + kMonth + "'"},
                                                  {"QSRQ", "'2026-11-01'"},
                                                  {"ZZRQ", "'2026-11-30'"}};
        // The defaults are in the map already and are replaced here, so a column named in values
        // still appears once in the INSERT.
        for (const auto& [column, literal] : values) row[column] = literal;
        std::string columns, literals;
        // Both lists are built in one pass over the map, which keeps each literal at the position
        // of its column.
        for (const auto& [column, literal] : row) {
            columns += (columns.empty() ? "" : ", ") + column;
            literals += (literals.empty() ? "" : ", ") + literal;
        }
        Exec("INSERT INTO " + table + " (" + columns + ") VALUES (" + literals + ")");
    }
    ComPtr<IDeclareInfo> Record(const std::string& bblb) {
        auto service = Host().Global()->GetDeclareInfoService();
        auto info = service->GetOrCreateDeclareInfo(kMonth, bblb);
        // A failure is noted with the service's message, but the empty pointer is still returned,
        // so the test goes on.
        EXPECT_TRUE(info) << service->GetErrorInfo()->GetErrorMsg();
        return info;
    }
    template <class Gen>
    std::unique_ptr<Gen> Generator(const std::string& bblb) {
        // Gen must offer SetRecord, as TTestCategory does. The record is set here because the
        // generator gets it in no other way in these tests.
        auto gen = std::make_unique<Gen>();
        gen->SetRecord(Record(bblb).get());
        return gen;
    }
};

}  // namespace taxdecl::test
