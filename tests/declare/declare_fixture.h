// A reference host with one withholding agent and generated months, the
// library's declaration service, and scripted stand-ins for what the host
// cannot show on demand: the authority's answer codes (network manager),
// the medium (media service), the tax-reduction and health-insurance
// checks, the companion app and the desktop's file manager.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "declare/f_DeclareFeedback.h"
#include "frame/f_BusinessObject.h"
#include "frame/f_Clock.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_Gbk.h"
#include "frame/f_HostAccess.h"
#include "frame/f_QZPNAPPIntf.h"
#include "frame/f_SettingKeys.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/config/f_SysConfig.h"
#include "host/core/f_GlobalAccess.h"
#include "manager/f_DeclareManager.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

// Runs the declaration service on a reference host whose outside parties are replaced by scripted
// doubles. SetUp puts the doubles into the host's global access and service factory before it
// creates the manager, then takes the feedback service from that manager. A test queues answers in
// a double, calls the service, and reads what the double noted together with the stored records.
// The helpers seed rows by SQL, bring a month to state 3, build selections and conditions, and
// read the service's error record, where code 2 comes with the path of a result file in place of a
// message.
inline std::string ReadBytes(const std::string& path) {
    // Binary mode keeps the bytes as stored, which GBK text and zip files need. A path that cannot
    // be opened yields an empty string and no error, so a caller cannot tell a missing file from
    // an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each call makes a record of its own, so a double that keeps one in a field does not share its
// error with the others.
inline ComPtr<IErrorInfo> NewError() { return ComPtr<IErrorInfo>::Adopt(host::NewHostErrorInfo()); }

// One request as the network manager received it.
struct TSentRequest {
    // Copies of the head's texts at the time of Send, so later changes to the request do not reach
    // them. In voids the places follow the records asked for: "QQ-9,N,N" means that only the first
    // of three has a void request.
    std::string tranId, wysbh, fileName, params, refs, voids;
    std::vector<std::pair<std::string, std::string>> files;  // name, path
    std::string requestId;
};

// Plain storage: each setter overwrites one public field and checks nothing, so Send sees exactly
// what the sender wrote last. A field that was not set stays empty.
class TScriptedHead final : public TInterfaced<INetHead> {
public:
    std::string wysbh, fileName, params;
    std::string GetWYSBH() override { return wysbh; }
    void SetWYSBH(const std::string& v) override { wysbh = v; }
    std::string GetFileName() override { return fileName; }
    void SetFileName(const std::string& v) override { fileName = v; }
    std::string GetParams() override { return params; }
    void SetParams(const std::string& v) override { params = v; }
    std::string refs, voids;
    std::string GetFeedbackRefs() override { return refs; }
    void SetFeedbackRefs(const std::string& v) override { refs = v; }
    std::string GetVoidRequests() override { return voids; }
    void SetVoidRequests(const std::string& v) override { voids = v; }
    std::string sbpch, swjgdm;
    std::string GetSBPCH() override { return sbpch; }
    void SetSBPCH(const std::string& v) override { sbpch = v; }
    std::string GetSWJGDM() override { return swjgdm; }
    void SetSWJGDM(const std::string& v) override { swjgdm = v; }
    std::string requestId;
    std::string GetRequestId() override { return requestId; }
    void SetRequestId(const std::string& v) override { requestId = v; }
};

// Keeps the files in the order they were added. GetName and GetPath use at(), so an index out of
// range throws std::out_of_range; a negative one does too, because the cast to size_t makes it
// huge.
class TScriptedFiles final : public TInterfaced<INetFileList> {
public:
    std::vector<std::pair<std::string, std::string>> items;
    int32_t Count() override { return static_cast<int32_t>(items.size()); }
    std::string GetName(int32_t i) override { return items.at(static_cast<size_t>(i)).first; }
    std::string GetPath(int32_t i) override { return items.at(static_cast<size_t>(i)).second; }
    void Add(const std::string& name, const std::string& path) override { items.emplace_back(name, path); }
};

// Makes one head and one file list for its lifetime and hands out the same two objects on each
// call. What the sender writes through the interfaces is therefore what Send later reads from the
// concrete fields.
class TScriptedRequest final : public TInterfaced<INetRequest> {
public:
    explicit TScriptedRequest(std::string tranId) : tranId_(std::move(tranId)) {}
    std::string GetTranId() override { return tranId_; }
    ComPtr<INetHead> GetHead() override { return head; }
    ComPtr<INetFileList> GetFileList() override { return files; }
    ComPtr<TScriptedHead> head = MakeCom<TScriptedHead>();
    ComPtr<TScriptedFiles> files = MakeCom<TScriptedFiles>();

private:
    std::string tranId_;
};

// Answers each send with the next scripted code (0 when none is left); a
// failure code comes with the authority's message. A send also takes the
// next scripted list of answer files (none when none is left); the bytes
// of each request file are kept, since the sender may remove it.
class TScriptedNet final : public TInterfaced<INetManager> {
public:
    std::deque<int32_t> answers;
    std::deque<std::vector<std::string>> answerFiles;
    std::vector<TSentRequest> sent;
    // One flat list over all sends: after a first request with two files, the second request's
    // first file is at index 2.
    std::vector<std::string> sentBytes;
    ComPtr<IErrorInfo> error = NewError();

    ComPtr<IErrorInfo> GetErrorInfo() override { return error; }
    ComPtr<INetRequest> NewRequest(const std::string& tranId) override { return MakeCom<TScriptedRequest>(tranId); }
    // Takes one entry from each queue independently, so a refused send uses up a list of answer
    // files as well. With answers {5, 0} and one list queued, the first send returns 5 and takes
    // the list, and the second returns 0 with no files. A test that wants files after a refusal
    // has to queue an empty list for the refusal.
    int32_t Send(INetRequest* request) override {
        // The cast is unchecked, so the request must come from this class's NewRequest.
        auto* r = static_cast<TScriptedRequest*>(request);
        sent.push_back({r->GetTranId(), r->head->wysbh, r->head->fileName, r->head->params, r->head->refs,
                        r->head->voids, r->files->items, r->head->requestId});
        // A file that cannot be read still adds an entry, an empty one, which keeps the indexes in
        // step with the files sent.
        for (const auto& f : r->files->items) sentBytes.push_back(ReadBytes(f.second));
        // Without this, a send that finds no list left would repeat the files of the send before
        // it.
        files_.clear();
        if (!answerFiles.empty()) {
            files_ = answerFiles.front();
            answerFiles.pop_front();
        }
        int32_t code = 0;
        if (!answers.empty()) {
            code = answers.front();
            answers.pop_front();
        }
        // Cleared on each send, so that the message of an earlier refusal does not stand beside a
        // later success.
        error->Clear();
        if (code != 0) error->SetError(code, "局端拒绝：代码" + std::to_string(code));
        return code;
    }
    // Every path is followed by CR LF, the last one included, and no files give an empty text.
    // Reading does not use the files up; they stay until the next Send.
    std::string GetResponseFiles() override {
        std::string text;
        for (const auto& f : files_) text += f + "\r\n";
        return text;
    }

private:
    std::vector<std::string> files_;
};

// Takes the packages (their paths) and answers the scripted result; its
// check of exported packages likewise.
class TScriptedCA final : public TInterfaced<ICAManager, IMediaPackageCheck> {
public:
    // Returned for each save whatever the paths are, with message handed out beside it for a
    // failure as well as for a success. No package is read or copied; only its path is noted.
    int32_t result = 0;
    std::string message = "介质申报文件已保存。";
    std::vector<std::vector<std::string>> saves;
    int32_t checkResult = 0;
    std::string checkMessage;
    std::vector<std::vector<std::string>> checks;
    int32_t declareCount = -5, secondCount = -5;
    // Keeps each declare count that was set, in order, where declareCount holds just the last, so
    // a count set and then set back remains visible. The second count has no such history.
    std::vector<int32_t> countsSet;

    ComPtr<IErrorInfo> GetErrorInfo() override { return NewError(); }
    int32_t SaveSBFileToMedia(IStringList* paths, std::string& out) override {
        // The paths are copied out of the caller's list, so the note outlives any later change to
        // that list.
        std::vector<std::string> list;
        for (int32_t i = 0; i < paths->Count(); ++i) list.push_back(paths->Get(i));
        saves.push_back(list);
        out = message;
        return result;
    }
    int32_t CheckSBFiles(IStringList* paths, std::string& out) override {
        std::vector<std::string> list;
        for (int32_t i = 0; i < paths->Count(); ++i) list.push_back(paths->Get(i));
        checks.push_back(list);
        out = checkMessage;
        return checkResult;
    }
    int32_t GetDeclareCount() override { return declareCount; }
    void SetDeclareCount(int32_t v) override {
        declareCount = v;
        countsSet.push_back(v);
    }
    int32_t GetSecondCount() override { return secondCount; }
    void SetSecondCount(int32_t v) override { secondCount = v; }
};

// The tax-reduction manager: no reductions; the check answers as told and
// every call is noted.
class TScriptedJMXX final : public TInterfaced<IJMXXManager> {
public:
    bool pass = true;
    std::vector<std::string> loads;   // "sdyf|params"
    std::vector<std::string> checks;  // "sdyf|bblb"
    ComPtr<IErrorInfo> error = NewError();

    ComPtr<IErrorInfo> GetErrorInfo() override { return error; }
    int32_t LoadMonth(const std::string& sdyf, const std::string& params) override {
        loads.push_back(sdyf + "|" + params);
        return 0;
    }
    ComPtr<IJMXXEntryList> NewEntryList() override { return MakeCom<TEmpty>(); }
    int32_t GetJMMXList(const std::string&, const std::string&, IJMXXEntryList*) override { return 0; }
    int32_t GetSSXDMXList(const std::string&, const std::string&, IJMXXEntryList*) override { return 0; }
    int32_t GetJMHZList(const std::string&, const std::string&, IStringList*) override { return 0; }
    int32_t GetSSXDHZList(const std::string&, const std::string&, IStringList*) override { return 0; }
    int32_t GetSSXDHZListNew(const std::string&, const std::string&, IStringList*) override { return 0; }
    // The call is noted before the answer is given, so a refused check counts too. The error
    // record is written only on a refusal; a passing check leaves it as it was.
    bool CheckMonth(const std::string& sdyf, const std::string& bblb) override {
        checks.push_back(sdyf + "|" + bblb);
        if (!pass) error->SetError(2004001, "减免信息检查未通过：" + sdyf);
        return pass;
    }

private:
    // A list that stays empty: Count is 0, so a loop over it does not reach Item, which gives an
    // empty pointer for whatever index.
    struct TEmpty final : TInterfaced<IJMXXEntryList> {
        int32_t Count() override { return 0; }
        ComPtr<IJMXXEntry> Item(int32_t) override { return {}; }
    };
};

// The host's health-insurance manager with a scripted month check.
class TScriptedSYJKBX final : public TInterfaced<ISYJKBXManager> {
public:
    // The wrapped manager must not be null, since the forwarding calls use it unchecked; SetUp
    // asserts this before it builds the double.
    explicit TScriptedSYJKBX(ComPtr<ISYJKBXManager> real) : real_(std::move(real)) {}
    int32_t answer = 0;
    std::vector<std::string> checks;
    ComPtr<IErrorInfo> error = NewError();

    // The source of the error follows answer. With a scripted failure the double's own record is
    // returned; with 0 it is the real manager's, so errors of the forwarded calls still reach the
    // caller.
    ComPtr<IErrorInfo> GetErrorInfo() override { return answer != 0 ? error : real_->GetErrorInfo(); }
    void Reset() override { real_->Reset(); }
    ComPtr<ISYJKBXCondition> NewCondition(const std::string& s, const std::string& b) override {
        return real_->NewCondition(s, b);
    }
    ComPtr<ISYJKBXRowList> NewRowList() override { return real_->NewRowList(); }
    void SetSDYF(const std::string& s) override { real_->SetSDYF(s); }
    ComPtr<ISYJKBXKeyList> NewKeyList() override { return real_->NewKeyList(); }
    int32_t CollectVerifyEntries(ISYJKBXCondition* c, ISYJKBXKeyList* k, IProgressView* v,
                                 ISYJKBXKeyList* k2) override {
        return real_->CollectVerifyEntries(c, k, v, k2);
    }
    bool VerifyEntry(const std::string& e) override { return real_->VerifyEntry(e); }
    int32_t LoadRows(ISYJKBXCondition* c, ISYJKBXRowList* r, IProgressView* v) override {
        return real_->LoadRows(c, r, v);
    }
    // Does not ask the real manager. The return value is the scripted answer itself, while the
    // error code is fixed: with answer 3 the caller gets 3 and finds 2005001 in the record.
    int32_t CheckMonth(const std::string& sdyf) override {
        checks.push_back(sdyf);
        if (answer != 0) error->SetError(2005001, "商业健康保险检查未通过：" + sdyf);
        return answer;
    }

private:
    ComPtr<ISYJKBXManager> real_;
};

// Keeps each context text and reports success, so a test can count the notifications and search
// one for a fragment, as the feedback tests do with contexts[0].
class TRecordingApp final : public TInterfaced<IQZPNAPPManager> {
public:
    std::vector<std::string> contexts;
    ComPtr<IErrorInfo> GetErrorInfo() override { return NewError(); }
    int32_t SendSBInfo(const std::string& context) override {
        contexts.push_back(context);
        return 0;
    }
};

// The host's user interface, with the file manager's reveal noted.
class TRevealingUI final : public TInterfaced<IUserInterface> {
public:
    // Messages and the progress view go on to the host's interface, while RevealFile only notes
    // the path, so no window opens. ProcessMessages does nothing.
    explicit TRevealingUI(ComPtr<IUserInterface> real) : real_(std::move(real)) {}
    std::vector<std::string> revealed;
    ComPtr<IProgressView> GetDefaultProgressView() override { return real_->GetDefaultProgressView(); }
    void ProcessMessages() override {}
    void ShowMessage(const std::string& text) override { real_->ShowMessage(text); }
    void RevealFile(const std::string& path) override { revealed.push_back(path); }

private:
    ComPtr<IUserInterface> real_;
};

// Notes what an operation shows on its view.
class TRecordingView final : public TInterfaced<IProgressView> {
public:
    // begins holds "message|caption" for each Begin, without the maximum; ends counts the End
    // calls, so a test can compare it with begins.size().
    std::vector<std::string> begins, texts;
    int32_t ends = 0, position = 0;
    void Begin(const std::string& message, int32_t, const std::string& caption) override {
        begins.push_back(message + "|" + caption);
    }
    void SetText(const std::string& text) override { texts.push_back(text); }
    void SetMaximum(int32_t) override {}
    // The only call that moves the position. Step and the stage calls are ignored, and GetMaximum
    // stays at 100 whatever SetMaximum was given.
    void SetPosition(int32_t p) override { position = p; }
    void Step(int32_t) override {}
    void BeginStage(int32_t, int32_t) override {}
    void EndStage() override {}
    void End() override { ++ends; }
    int32_t GetPosition() override { return position; }
    int32_t GetMaximum() override { return 100; }
    std::string GetText() override { return texts.empty() ? "" : texts.back(); }
    bool IsActive() override { return true; }
};

// The records a caller selected, in its order.
class TSelection final : public TInterfaced<IDeclareInfoList> {
public:
    std::vector<ComPtr<IDeclareInfo>> items;
    int32_t Count() override { return static_cast<int32_t>(items.size()); }
    // An index out of range gives an empty pointer and does not throw, unlike the file list above.
    ComPtr<IDeclareInfo> Item(int32_t i) override {
        return i < 0 || i >= Count() ? ComPtr<IDeclareInfo>() : items[static_cast<size_t>(i)];
    }
    // The first record with the number wins when several carry it, and -1 means none does. The
    // items must not be null, as each one is asked for its number.
    int32_t IndexOfWYSBH(const std::string& wysbh) override {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->GetWYSBH() == wysbh) return static_cast<int32_t>(i);
        return -1;
    }
};

// Used for the agent's NSRSBH and inside the numbers that GeneratedMonth writes, so the two agree:
// a month 202611 gets SB0603_91330100MA00000001_20261215100000000_202611. The month at the end
// keeps the numbers distinct although the time part is fixed.
inline constexpr const char* kAgentSbh = "91330100MA00000001";

// manager_ is made here directly and is not the host's declaration manager. A test whose path
// reaches the manager through the host has to register manager_ with the factory first.
class DeclareTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed start that advances by a millisecond at each reading, so
        // that time texts taken one after another differ.
        setenv("TAXDECL_FIXED_CLOCK", "2026-12-15 10:00:00.000", 1);
        // The same instant as the environment text, kept so that a test can derive other times
        // from it: start_.AddMs(3600000) is 11:00.
        start_ = *TDateTime::FromParts(2026, 12, 15, 10, 0, 0);
        clock::SetFixedNow(start_);
        std::string error;
        // The id returned goes into the seeding statements of the fixture and the tests; a value
        // of 0 or less is a failure with its reason in error.
        agentId_ = host::AddKjywr(host_.Host().DB().get(),
                                  {{"KJYWRMC", "测试扣缴单位"}, {"NSRSBH", kAgentSbh}, {"DJXH", "10113301000000000001"},
                                   {"SWJGDM", "13301000000"}},
                                  error);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without an
        // agent.
        ASSERT_GT(agentId_, 0) << error;
        // The bureau's initialisation data that a media package of kind 1
        // carries.
        Exec("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (" + std::to_string(agentId_) +
             ", '01', '0123456789ABCDEF0123456789ABCDEF')");

        // The cast reaches the concrete class, where the services are plain fields that can be
        // replaced. This happens before the manager is created below, so that it cannot pick up
        // the host's own services at its creation.
        auto* global = static_cast<host::THostGlobalAccess*>(host_.Host().Global().get());
        global->net = net_;
        global->ca = ca_;
        // The present interface has to be read before the field is overwritten, since the double
        // keeps it to forward to.
        ui_ = MakeCom<TRevealingUI>(global->ui);
        global->ui = ui_;
        auto* factory = host_.Host().Factory();
        // The cast selects the pointer of the very interface that the IID names.
        factory->RegisterService(IJMXXManager::IID, static_cast<IJMXXManager*>(jmxx_.get()));
        factory->RegisterService(IQZPNAPPManager::IID, static_cast<IQZPNAPPManager*>(app_.get()));
        // Uses the manager already registered or, if there is none, has the factory create one;
        // the double needs it for all calls but the month check.
        ComPtr<IInterface> made = factory->FindService(ISYJKBXManager::IID);
        if (!made) factory->CreateService(ISYJKBXManager::IID.ToString(), made);
        auto real = made.As<ISYJKBXManager>();
        ASSERT_TRUE(real) << "the host registers no health-insurance manager";
        syjkbx_ = MakeCom<TScriptedSYJKBX>(real);
        // Has to follow the lookup above: once the double is registered under this IID, the real
        // manager could no longer be found there to be wrapped.
        factory->RegisterService(ISYJKBXManager::IID, static_cast<ISYJKBXManager*>(syjkbx_.get()));

        manager_ = CreateBusinessObject<TDeclareManager>();
        ASSERT_TRUE(manager_);
        service_ = manager_->GetDeclareFeedback();
        ASSERT_TRUE(service_);
    }
    // The clock and the environment belong to the whole process, so both are put back; a later
    // test would otherwise run on this test's time.
    void TearDown() override {
        clock::SetFixedNow(std::nullopt);
        unsetenv("TAXDECL_FIXED_CLOCK");
    }

    // A failing ASSERT leaves only this helper. The test is marked as failed but goes on with its
    // next statement, so a later failure may just follow from a statement that did not run.
    void Exec(const std::string& sql) {
        auto cmd = host_.Host().DB()->NewCommand(sql);
        ASSERT_TRUE(cmd) << sql;
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    // SetText answers 0 on success. As in Exec, a failure marks the test without stopping it.
    void Set(const std::string& key, const std::string& value) {
        ASSERT_EQ(host_.Host().Config()->SetText(key, value), 0) << key;
    }
    ComPtr<IDeclareInfoService> Records() { return host_.Host().Global()->GetDeclareInfoService(); }
    std::string WorkDir() { return HostApplication()->GetWorkDirectory(); }

    // A month of the agent's two employees' wages, generated into its
    // SB0603 record (state 3). djbz: their registration indicator.
    ComPtr<IDeclareInfo> GeneratedMonth(const std::string& sdyf, int32_t djbz = 0) {
        for (int nsrid = 1; nsrid <= 2; ++nsrid) {
            std::string id = std::to_string(nsrid);
            // OR IGNORE lets a second month reuse the two employees. The UPDATE after it sets DJBZ
            // on rows that already exist too, so the djbz of the latest call holds for both of
            // them, whatever month they were first made for.
            Exec("INSERT OR IGNORE INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, GJ, SFGY) VALUES (" +
                 std::to_string(agentId_) + ", " + id + ", '员工" + id + "', '201', '11010119900101000" + id +
                 "', '156', 1)");
            Exec("UPDATE NSRJCXXZB SET DJBZ = " + std::to_string(djbz) + " WHERE NSRID = " + id);
            // The figures agree with each other: 8000 less 5000 leaves 3000, and 90 is 3 percent
            // of that. Two employees make 16000 of income and 180 of tax for the month, the totals
            // that the export and feedback tests count on.
            Exec("INSERT INTO ZCGZXJMXB (KJYWRID, NSRID, SDYF, SDXM, CBBZ, SRE, FYKCBZ, YNSSDE, YNSE, SJYNSE) "
                 "VALUES (" +
                 std::to_string(agentId_) + ", " + id + ", '" + sdyf + "', '0101', 0, 8000, 5000, 3000, 90, 90)");
        }
        auto info = Records()->GetOrCreateDeclareInfo(sdyf, "SB0603");
        // ASSERT cannot be used in a function that returns a value, so the check is an EXPECT
        // followed by an early return. Callers get an empty pointer and have to test for it.
        EXPECT_TRUE(info);
        if (!info) return {};
        EXPECT_TRUE(manager_->GenerateDeclareData(info.get(), nullptr)) << info->GetSCXX();
        // The number the authority will know the declaration by.
        Exec("UPDATE SBZB SET WYSBH = 'SB0603_" + std::string(kAgentSbh) + "_20261215100000000_" + sdyf +
             "' WHERE SDYF = '" + sdyf + "' AND WYSBH = ''");
        // The statement above went straight to the table after info was read, so the record is
        // looked up again and that one is returned.
        auto stored = Stored(sdyf);
        EXPECT_TRUE(stored && stored->GetZTZT() == 3) << sdyf;
        return stored;
    }
    ComPtr<IDeclareInfo> Stored(const std::string& sdyf, int32_t xzcs = 0) {
        return Records()->FindDeclareInfo(sdyf, "SB0603", xzcs);
    }
    // Keeps the order of the arguments. The list lives as long as the returned pointer, so
    // Select({rec}).get() may be passed to a call: the temporary lasts until the full expression
    // ends.
    ComPtr<TSelection> Select(std::initializer_list<ComPtr<IDeclareInfo>> records) {
        auto list = MakeCom<TSelection>();
        for (const auto& r : records) list->items.push_back(r);
        return list;
    }
    // The tests pair 0 with Declare and 1 with MediaDeclare_DSF.
    ComPtr<IDecFBCondition> Condition(int32_t sbqd) {
        auto c = service_->CreateCondition();
        EXPECT_TRUE(c);
        if (c) c->SetSBQD(sbqd);
        return c;
    }
    // Shows what was last written to the service's record. A call that leaves the record alone, as
    // FeedBack does when nothing awaits it, leaves the older code and message to be read here.
    int32_t Code() { return service_->GetErrorInfo()->GetErrorCode(); }
    std::string Message() { return service_->GetErrorInfo()->GetErrorMsg(); }
    // The text of the result file that code 2 names, back in UTF-8.
    std::string ResultText() {
        // Only with code 2 is the message a path. With another code the expectation fails and the
        // message is still tried as a path, which normally ends in an empty text.
        EXPECT_EQ(Code(), 2) << Message();
        auto utf8 = GbkToUtf8(ReadBytes(Message()));
        EXPECT_TRUE(utf8.has_value());
        return utf8.value_or("");
    }
    // Every error the debugger received, one per line (for failure output).
    std::string Errors() {
        std::string all;
        // Grouped by kind: all Error texts come first and then all ErrorW texts, so the lines are
        // not in order of time.
        for (auto kind : {TRecordingDebugger::Error, TRecordingDebugger::ErrorW})
            for (const auto& t : host_.Debugger().Texts(kind)) all += t + "\n";
        return all;
    }
    // Compares whole texts, so a fragment of a logged message does not count as found.
    bool Logged(const std::string& text) {
        for (auto kind : {TRecordingDebugger::Error, TRecordingDebugger::ErrorW})
            for (const auto& t : host_.Debugger().Texts(kind))
                if (t == text) return true;
        return false;
    }

    // Declared first and so destroyed last: the service, the manager and the doubles below let go
    // of their references while the host still stands.
    ScopedHost host_;
    TDateTime start_;
    int32_t agentId_ = 0;
    ComPtr<TScriptedNet> net_ = MakeCom<TScriptedNet>();
    ComPtr<TScriptedCA> ca_ = MakeCom<TScriptedCA>();
    ComPtr<TScriptedJMXX> jmxx_ = MakeCom<TScriptedJMXX>();
    ComPtr<TRecordingApp> app_ = MakeCom<TRecordingApp>();
    // This double and ui_ stay empty until SetUp, because each wraps an object that has to be
    // taken from the running host first.
    ComPtr<TScriptedSYJKBX> syjkbx_;
    ComPtr<TRevealingUI> ui_;
    ComPtr<IDeclareManager> manager_;
    ComPtr<IDeclareFeedback> service_;
};

}  // namespace taxdecl::test
