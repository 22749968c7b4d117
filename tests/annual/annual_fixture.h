// Annual reports kept in memory in place of the host's annual report
// manager, a network manager that answers as scripted with response files
// the test writes, and a reference host with one agent and the annual
// dictionaries.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "annual/f_12WDeclareFeedBackMgrImpl.h"
#include "frame/f_12WReportIntf.h"
#include "frame/f_BusinessObject.h"
#include "frame/f_Clock.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/core/f_GlobalAccess.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

// Supplies what the annual declaration tests need around the service under test: report objects, a
// report manager, a network manager and a host with an agent. The fixture puts the network manager
// and the report manager into the host and then creates the service, so calls the service makes
// through them land in these classes. Tests script the outcome beforehand, through the answers,
// response files and failing store numbers, and afterwards read the recorded sends and stores. The
// classes keep their data in public members, so a test can set up or inspect a value without going
// through the interface.
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Called once per network manager and once per store, so an error set on the one does not show up
// on the other.
inline ComPtr<IErrorInfo> NewHostError() { return ComPtr<IErrorInfo>::Adopt(host::NewHostErrorInfo()); }

// A getter and its setter share one index into the array, so the order of the amounts is fixed in
// both lists; a new amount needs the same index in each. Tests also write the array directly, as
// the fixture's Report does with 0 and 2.
class TMemIncome final : public TInterfaced<I12WIncome> {
public:
    // Jnsde, Jwsde, Sdehj, Ynssde, Ynse, Ykjse, Dkse, Jmse, Ybse, Ytse.
    Currency v[10];
    std::string bz;
    Currency GetJnsde() override { return v[0]; }
    Currency GetJwsde() override { return v[1]; }
    Currency GetSdehj() override { return v[2]; }
    Currency GetYnssde() override { return v[3]; }
    Currency GetYnse() override { return v[4]; }
    Currency GetYkjse() override { return v[5]; }
    Currency GetDkse() override { return v[6]; }
    Currency GetJmse() override { return v[7]; }
    Currency GetYbse() override { return v[8]; }
    Currency GetYtse() override { return v[9]; }
    std::string GetBz() override { return bz; }
    void SetJnsde(Currency x) override { v[0] = x; }
    void SetJwsde(Currency x) override { v[1] = x; }
    void SetSdehj(Currency x) override { v[2] = x; }
    void SetYnssde(Currency x) override { v[3] = x; }
    void SetYnse(Currency x) override { v[4] = x; }
    void SetYkjse(Currency x) override { v[5] = x; }
    void SetDkse(Currency x) override { v[6] = x; }
    void SetJmse(Currency x) override { v[7] = x; }
    void SetYbse(Currency x) override { v[8] = x; }
    void SetYtse(Currency x) override { v[9] = x; }
    void SetBz(const std::string& x) override { bz = x; }
};

// Starts out as a filled-in report, so a test sets only the fields it is about. The interface has
// setters just for the declaration state, the number and the feedback fields; personal data is
// changed through the members.
class TMemReport final : public TInterfaced<I12WReport> {
public:
    // The defaults describe a first declaration: state 0, type 0 and count 1.
    int32_t nsrid = 1, zhts = 365, sbzt = 0, sblx = 0, sbcs = 1, fkbz = 0, fsbz = 1;
    // The number and the feedback text, last in this list, start empty. A report made without the
    // fixture's Report has no number until one is set, and several such reports cannot be told
    // apart by it.
    std::string sdnf = "2026", nsrxm = "张三", zzlx = "201", zzhm = "110101199001010011", nsrsbh = "110101199001010011",
                gj = "156", zw = "1", zy = "20000", lxdh = "13800000000", jydwNsrsbh = "91330100MA00000001",
                jydwNsrmc = "测试扣缴单位", jnyxlxdz = "杭州市西湖路1号", jnjzdyzbm = "310000", wysbh, sbfkxx;
    // Created with the report, so a test can write amounts at once, and no two reports share their
    // totals.
    ComPtr<TMemIncome> totals = MakeCom<TMemIncome>();
    std::map<std::string, ComPtr<TMemIncome>> items;  // by item code

    // A fixed value that does not follow the agent the fixture adds to the host.
    int32_t GetKJYWRID() override { return 1; }
    int32_t GetNSRID() override { return nsrid; }
    std::string GetSDNF() override { return sdnf; }
    std::string GetNSRXM() override { return nsrxm; }
    std::string GetZZLX() override { return zzlx; }
    std::string GetZZHM() override { return zzhm; }
    std::string GetNSRSBH() override { return nsrsbh; }
    std::string GetGJ() override { return gj; }
    std::string GetZW() override { return zw; }
    std::string GetZY() override { return zy; }
    std::string GetLXDH() override { return lxdh; }
    std::string GetJYDWNSRSBH() override { return jydwNsrsbh; }
    std::string GetJYDWNSRMC() override { return jydwNsrmc; }
    int32_t GetZHTS() override { return zhts; }
    std::string GetJNYXLXDZ() override { return jnyxlxdz; }
    std::string GetJNJZDYZBM() override { return jnjzdyzbm; }
    // Hands out the report's own object, so a change made through it shows in the report.
    ComPtr<I12WIncome> GetHJSD() override { return totals; }
    int32_t GetSBZT() override { return sbzt; }
    void SetSBZT(int32_t v) override { sbzt = v; }
    int32_t GetSBLX() override { return sblx; }
    void SetSBLX(int32_t v) override { sblx = v; }
    int32_t GetSBCS() override { return sbcs; }
    void SetSBCS(int32_t v) override { sbcs = v; }
    std::string GetWYSBH() override { return wysbh; }
    void SetWYSBH(const std::string& v) override { wysbh = v; }
    int32_t GetFKBZ() override { return fkbz; }
    void SetFKBZ(int32_t v) override { fkbz = v; }
    int32_t GetFSBZ() override { return fsbz; }
    void SetFSBZ(int32_t v) override { fsbz = v; }
    std::string GetSBFKXX() override { return sbfkxx; }
    void SetSBFKXX(const std::string& v) override { sbfkxx = v; }
};

class TMemList final : public TInterfaced<I12WReportList> {
public:
    std::vector<ComPtr<I12WReport>> items;
    int32_t Count() override { return static_cast<int32_t>(items.size()); }
    // An index outside the list gives a null pointer instead of failing, so a caller that does not
    // check the range has to check the result.
    ComPtr<I12WReport> Item(int32_t i) override {
        return i < 0 || i >= Count() ? ComPtr<I12WReport>() : items[static_cast<size_t>(i)];
    }
    // The list holds its own reference, so the report stays alive after the caller lets go of its
    // pointer.
    void Add(I12WReport* r) override { items.emplace_back(r); }
    // With duplicate numbers the first one wins, and -1 means not found. The numbers are read at
    // the time of the call, so a report renumbered after it was added is found under its new
    // number.
    int32_t IndexOfWYSBH(const std::string& w) override {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->GetWYSBH() == w) return static_cast<int32_t>(i);
        return -1;
    }
};

// Notes each store as "number:state:count"; the stores numbered in
// failing (from 1) answer -1.
class TMemStore final : public TInterfaced<I12WReportDBManager> {
public:
    std::vector<std::string> stored;
    // With {2} and three stores, the first and third are noted, the second answers -1, and calls
    // ends at 3 with two entries in stored.
    std::vector<int> failing;
    int calls = 0;
    ComPtr<IErrorInfo> error = NewHostError();
    ComPtr<IErrorInfo> GetErrorInfo() override { return error; }
    int32_t StoreReport(I12WReport* r, bool) override {
        // Counted before the check, so the numbering starts at 1 and failed stores count as well.
        ++calls;
        for (int f : failing)
            if (f == calls) return -1;
        // The values are written out as text at the moment of the store, so an entry keeps the
        // state and count of that time even if the report changes later.
        stored.push_back(r->GetWYSBH() + ":" + std::to_string(r->GetSBZT()) + ":" + std::to_string(r->GetSBCS()));
        return 0;
    }
};

class TMemManager final : public TInterfaced<I12WDLReportManager> {
public:
    ComPtr<TMemStore> store = MakeCom<TMemStore>();
    // Manager and store share one error object, so a message set on either is seen through both.
    ComPtr<IErrorInfo> GetErrorInfo() override { return store->error; }
    ComPtr<I12WIncome> GetIncome(I12WReport* report, const std::string& code) override {
        // Works only for reports of the in-memory class; a report from the host's own manager must
        // not be passed in.
        auto* r = static_cast<TMemReport*>(report);
        auto it = r->items.find(code);
        // A code the report lacks gives a new income object, never null. That object is not added
        // to the report, so anything written to it is lost.
        return it != r->items.end() ? ComPtr<I12WIncome>(it->second) : ComPtr<I12WIncome>(MakeCom<TMemIncome>());
    }
    ComPtr<I12WReportList> NewReportList() override { return MakeCom<TMemList>(); }
    ComPtr<I12WReportDBManager> GetReportDBManager() override { return store; }
    // Always ready, and Prepare does nothing, as there are no backup tables behind this manager.
    bool IsReady() override { return true; }
    int32_t Prepare() override { return 0; }
    std::string GetReportTableName() override { return "NDSBB"; }
    std::string GetItemTableName() override { return "NDSBMXB"; }
    // From here on the methods only satisfy the interface: no number is made, no report is found
    // and a reload changes nothing. Tests that amend or void register the host's manager instead.
    std::string NewWYSBH(int32_t, int32_t, const std::string&) override { return {}; }
    ComPtr<I12WReportList> GetReports(const std::string&) override { return MakeCom<TMemList>(); }
    int32_t ReloadReports(I12WReportList*) override { return 0; }
};

// A copy of what a request held when it was sent, so later changes to the request do not alter the
// record. Parameters, feedback references, void requests and the request id are not kept here.
struct TSent {
    std::string tranId, wysbh, fileName, sbpch, swjgdm;
    std::vector<std::pair<std::string, std::string>> files;
};

// Plain storage for the head fields: values come back just as they were set, with no checks and no
// link between the fields.
class TAnnualHead final : public TInterfaced<INetHead> {
public:
    std::string wysbh, fileName, params, refs, voids, sbpch, swjgdm;
    std::string GetWYSBH() override { return wysbh; }
    void SetWYSBH(const std::string& v) override { wysbh = v; }
    std::string GetFileName() override { return fileName; }
    void SetFileName(const std::string& v) override { fileName = v; }
    std::string GetParams() override { return params; }
    void SetParams(const std::string& v) override { params = v; }
    std::string GetFeedbackRefs() override { return refs; }
    void SetFeedbackRefs(const std::string& v) override { refs = v; }
    std::string GetVoidRequests() override { return voids; }
    void SetVoidRequests(const std::string& v) override { voids = v; }
    std::string GetSBPCH() override { return sbpch; }
    void SetSBPCH(const std::string& v) override { sbpch = v; }
    std::string GetSWJGDM() override { return swjgdm; }
    void SetSWJGDM(const std::string& v) override { swjgdm = v; }
    std::string requestId;
    std::string GetRequestId() override { return requestId; }
    void SetRequestId(const std::string& v) override { requestId = v; }
};

class TAnnualFiles final : public TInterfaced<INetFileList> {
public:
    std::vector<std::pair<std::string, std::string>> items;
    int32_t Count() override { return static_cast<int32_t>(items.size()); }
    // A bad index throws std::out_of_range here, unlike the report list above, which returns a
    // null pointer.
    std::string GetName(int32_t i) override { return items.at(static_cast<size_t>(i)).first; }
    std::string GetPath(int32_t i) override { return items.at(static_cast<size_t>(i)).second; }
    void Add(const std::string& name, const std::string& path) override { items.emplace_back(name, path); }
};

// Head and file list are made with the request and stay the same objects for its lifetime, so what
// the service fills in through the interface is what Send reads from the members.
class TAnnualRequest final : public TInterfaced<INetRequest> {
public:
    explicit TAnnualRequest(std::string tranId) : tranId_(std::move(tranId)) {}
    std::string GetTranId() override { return tranId_; }
    ComPtr<INetHead> GetHead() override { return head; }
    ComPtr<INetFileList> GetFileList() override { return files; }
    ComPtr<TAnnualHead> head = MakeCom<TAnnualHead>();
    ComPtr<TAnnualFiles> files = MakeCom<TAnnualFiles>();

private:
    std::string tranId_;
};

// Answers each send with the next scripted code (0 when none is left) and
// the response files set for it.
class TAnnualNet final : public TInterfaced<INetManager> {
public:
    // Used up from the front, one per send. With {0, 5} the first send succeeds, the second
    // answers 5, and a third answers 0 again.
    std::deque<int32_t> answers;
    // Not used up by a send: the same files are offered after each one until the test changes the
    // list.
    std::vector<std::string> responseFiles;
    std::vector<TSent> sent;
    ComPtr<IErrorInfo> error = NewHostError();
    ComPtr<IErrorInfo> GetErrorInfo() override { return error; }
    ComPtr<INetRequest> NewRequest(const std::string& tranId) override { return MakeCom<TAnnualRequest>(tranId); }
    int32_t Send(INetRequest* request) override {
        // Relies on the request coming from NewRequest above, since the members of that class are
        // read directly.
        auto* r = static_cast<TAnnualRequest*>(request);
        // Recorded before the answer is looked up, so refused sends are in the list too.
        sent.push_back(
            {r->GetTranId(), r->head->wysbh, r->head->fileName, r->head->sbpch, r->head->swjgdm, r->files->items});
        int32_t code = answers.empty() ? 0 : answers.front();
        if (!answers.empty()) answers.pop_front();
        // Cleared on each send, so the message of an earlier refusal does not linger after a
        // success.
        error->Clear();
        if (code != 0) error->SetError(code, "局端拒绝：代码" + std::to_string(code));
        return code;
    }
    std::string GetResponseFiles() override {
        std::string out;
        // Each path, including the last, ends with a line break, and an empty list gives an empty
        // string.
        for (const auto& f : responseFiles) out += f + "\r\n";
        return out;
    }
};

// The same number is the employer number in the in-memory report and the second part of the
// declaration numbers, so reports and agent belong together.
inline constexpr const char* kAgentNsrsbh = "91330100MA00000001";

class AnnualTest : public ::testing::Test {
protected:
    // The order matters: the clock is fixed first, then the agent is added, then the network
    // manager and the report manager are put in place, and the service is created last, when
    // everything it may look up is there.
    void SetUp() override {
        // The environment variable and the call below set the same moment, nine o'clock on 1 March
        // 2027, which falls in the year after the reports' tax year 2026. TearDown has to undo
        // both.
        setenv("TAXDECL_FIXED_CLOCK", "2027-03-01 09:00:00.000", 1);
        clock::SetFixedNow(*TDateTime::FromParts(2027, 3, 1, 9, 0, 0));
        std::string error;
        agentId_ = host::AddKjywr(host_.Host().DB().get(),
                                  {{"KJYWRMC", "测试&扣缴单位"},
                                   {"NSRSBH", kAgentNsrsbh},
                                   {"SWDJZH", "330100000000001"},
                                   {"DJXH", "10113301000000000001"},
                                   {"SWJGDM", "13301000000"},
                                   {"SLSWJGDM", "13301060000"},
                                   {"SLSWJGMC", "西湖区税务局<一分局>"},
                                   {"HYDM", "6510"},
                                   {"HYMC", "软件开发"},
                                   {"LXR", "李&四"}},
                                  error);
        // Without an agent nothing further makes sense; the message returned by the host is shown
        // with the failure.
        ASSERT_GT(agentId_, 0) << error;
        auto* global = static_cast<host::THostGlobalAccess*>(host_.Host().Global().get());
        global->net = net_;
        host_.Host().Factory()->RegisterService(I12WDLReportManager::IID,
                                                static_cast<I12WDLReportManager*>(manager_.get()));
        service_ = CreateBusinessObject<T12WDeclareFeedMgr>();
    }
    void TearDown() override {
        // Clock and environment belong to the whole process, so without this step the fixed time
        // would carry over into tests that run later.
        clock::SetFixedNow(std::nullopt);
        unsetenv("TAXDECL_FIXED_CLOCK");
    }
    void Exec(const std::string& sql) {
        // For statements that return no rows. A failed assertion ends only this helper and not the
        // calling test, which goes on with the data unchanged.
        auto cmd = host_.Host().DB()->NewCommand(sql);
        ASSERT_TRUE(cmd) << sql;
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    // A report with wages of the given yuan; number "SB0627_<agent>_<stamp>_0_01".
    ComPtr<TMemReport> Report(int32_t nsrid, int64_t wages) {
        auto r = MakeCom<TMemReport>();
        r->nsrid = nsrid;
        r->nsrxm = "纳税人" + std::to_string(nsrid);
        // Adding 1000 keeps the last part at four digits: taxpayer 1 gets 110101199001011001, 18
        // characters long.
        r->zzhm = "11010119900101" + std::to_string(1000 + nsrid);
        // Only the last digit of the id goes into the stamp, which keeps it at 17 digits, for
        // example 20270301090000001 for taxpayer 1. Ids that differ by ten, such as 1 and 11, get
        // the same number, so they should not share a list.
        r->wysbh = "SB0627_" + std::string(kAgentNsrsbh) + "_2027030109000000" + std::to_string(nsrid % 10) + "_0_01";
        auto w = MakeCom<TMemIncome>();
        w->v[0] = w->v[2] = Currency::FromYuan(wages);
        r->items["01"] = w;
        // The totals repeat the single wage item. A test that adds another item has to raise them
        // itself if the two are to agree.
        r->totals->v[0] = r->totals->v[2] = Currency::FromYuan(wages);
        return r;
    }
    ComPtr<TMemList> ListOf(std::initializer_list<ComPtr<TMemReport>> reports) {
        auto list = MakeCom<TMemList>();
        // The list points to the very same reports, so what the service changes in the list can be
        // read through the test's own pointers.
        for (const auto& r : reports) list->items.emplace_back(r.get());
        return list;
    }
    ComPtr<IDecFBCondition> Condition(int32_t sbqd, int32_t fkqd = 0) {
        // Made by the service, so this can be used only after SetUp has created it.
        auto c = service_->CreateCondition();
        c->SetSBQD(sbqd);
        c->SetFKQD(fkqd);
        return c;
    }
    // Only builds the path; the folder is not created. The work directory has to end with a
    // separator, since none is added here.
    std::string AnnualDir() { return host_.Host().Global()->GetApplication()->GetWorkDirectory() + "annual/"; }

    // Declared before the other members and therefore destroyed after them, so the host is still
    // there while the service and the managers are released.
    ScopedHost host_;
    int32_t agentId_ = 0;
    // Made with the fixture and handed to the host in SetUp, so answers set here in a test reach
    // the manager the host holds.
    ComPtr<TAnnualNet> net_ = MakeCom<TAnnualNet>();
    ComPtr<TMemManager> manager_ = MakeCom<TMemManager>();
    ComPtr<T12WDeclareFeedMgr> service_;
};

}  // namespace taxdecl::test
