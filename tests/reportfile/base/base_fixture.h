// A reference host with one withholding agent and a declaration record,
// a generator whose business step writes two tiny files, and helpers that
// read envelopes (libxml2) and archives (libzip).
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/f_Clock.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_SysConfig.h"
#include "host/core/f_GlobalAccess.h"
#include "host/records/f_InvalidInfo.h"
#include "reportfile/f_Base64.h"
#include "reportfile/f_GenerateReportFile.h"
#include "tests/reportfile/reportfile_fixture.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

// NewRecord puts this identifier on the record under test. kVoidWysbh differs from it only in the
// third underscore-separated field, so a test can tell the two apart.
inline constexpr const char* kWysbh = "SB0603_91330100MA00000001_20261205103000000_0_01";
inline constexpr const char* kVoidWysbh = "SB0603_91330100MA00000001_20261130080000000_0_01";
// The instant SetUp freezes the clock at, 2026-12-05 10:30:15.123, written as digits without
// separators. The two must be changed together.
inline constexpr const char* kStamp = "20261205103015123";
// What TScriptedBaseFuncs::NewGuid returns on its first call: 5EED, then the counter 1 padded to
// 28 digits, 32 characters in all.
inline constexpr const char* kFirstGuid = "5EED0000000000000000000000000001";

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) {
    // The error_code overload does not throw on a file system error; such a path simply counts as
    // absent.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

inline std::string Fixture(const std::string& name) { return ReportFixture("base", name); }

inline std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The names of a folder's entries that start with prefix.
inline std::vector<std::string> EntriesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing or unreadable folder sets ec and leaves the result empty, and an error while
    // advancing ends the loop with the names found so far. The order of directory entries is
    // unspecified, so callers must not rely on it.
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test. An empty prefix accepts all names.
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
}

// Member name -> bytes of a zip archive; nullopt when it cannot be read.
inline std::optional<std::map<std::string, std::string>> ZipMembers(const std::string& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return std::nullopt;
    std::map<std::string, std::string> members;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            // The archive handle is owned here, so each return after a successful open has to
            // close it first.
            zip_close(archive);
            return std::nullopt;
        }
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        std::string bytes(static_cast<size_t>(st.size), '\0');
        // A member that cannot be opened leaves file null and the test stops before the read. A
        // short read also fails, so a truncated member is never returned as if whole; an empty
        // member passes, with 0 bytes read and 0 expected.
        bool ok = file && zip_fread(file, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
        if (file) zip_fclose(file);
        if (!ok) {
            zip_close(archive);
            return std::nullopt;
        }
        // Keyed by name, so the result is sorted rather than in archive order, and of two members
        // with the same name the later one stays.
        members[st.name] = bytes;
    }
    zip_close(archive);
    return members;
}

// A parsed XML document (no network, no entity expansion, no DTD).
class TXmlDoc {
public:
    // A parse failure leaves doc_ null and prints nothing; callers see it through WellFormed. The
    // option that substitutes entities and the one that loads an external DTD are left out on
    // purpose, since passing either would undo what the class promises above.
    explicit TXmlDoc(const std::string& text)
        : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
    ~TXmlDoc() {
        if (doc_) xmlFreeDoc(doc_);
    }
    // The destructor frees doc_, so a copy would free the same tree twice.
    TXmlDoc(const TXmlDoc&) = delete;
    TXmlDoc& operator=(const TXmlDoc&) = delete;

    bool WellFormed() const { return doc_ != nullptr; }
    // Nodes handed out belong to the document and are valid only while this object lives. The
    // static helpers below accept a null node, so lookups can be chained and a missing element
    // ends as an empty string or list.
    xmlNode* Root() const { return doc_ ? xmlDocGetRootElement(doc_) : nullptr; }

    // Gives the local name without any prefix; compare Namespace as well where two vocabularies
    // share a name.
    static std::string Name(xmlNode* node) { return node ? reinterpret_cast<const char*>(node->name) : ""; }
    static std::string Namespace(xmlNode* node) {
        return node && node->ns ? reinterpret_cast<const char*>(node->ns->href) : "";
    }
    static std::vector<xmlNode*> Children(xmlNode* node) {
        std::vector<xmlNode*> out;
        // Keeps elements only, so the whitespace text between tags of an indented document does
        // not shift the positions of children.
        for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) out.push_back(c);
        return out;
    }
    // Looks at direct children only and returns the first match; use Children when an element
    // repeats.
    static xmlNode* Child(xmlNode* node, const std::string& name) {
        for (xmlNode* c : Children(node))
            if (Name(c) == name) return c;
        return nullptr;
    }
    // The node's text, its CDATA sections joined.
    static std::string Text(xmlNode* node) {
        if (!node) return "";
        // The library returns a newly allocated copy that includes the text of nested elements, so
        // it is copied into a string and then released.
        xmlChar* content = xmlNodeGetContent(node);
        std::string out = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        return out;
    }
    static std::string Attribute(xmlNode* node, const std::string& name, const char* ns = nullptr) {
        const xmlChar* n = BAD_CAST name.c_str();
        // Without ns the attribute is matched by name regardless of namespace; with ns both must
        // match. An absent attribute and an empty one both come back as an empty string.
        xmlChar* v = ns ? xmlGetNsProp(node, n, BAD_CAST ns) : xmlGetProp(node, n);
        std::string out = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return out;
    }

private:
    xmlDoc* doc_;
};

// The host's base functions with scripted identifiers, and a chosen call
// that fails; every other call goes to the host's own.
class TScriptedBaseFuncs final : public TInterfaced<IBaseFuncs> {
public:
    // Holds a reference to the wrapped functions, so they outlive their replacement in the host.
    explicit TScriptedBaseFuncs(ComPtr<IBaseFuncs> inner) : inner_(std::move(inner)) {}

    // Number of identifiers given out so far. Tests can read it to see how many a run took, or set
    // it to choose the next one.
    int guids = 0;
    bool failCompressFiles2 = false;

    std::string NewGuid() override {
        char b[40];
        // The counter is raised before it is formatted, so the third call ends in 3. The result
        // takes 32 characters and a terminator, which fits the 40-byte buffer.
        std::snprintf(b, sizeof b, "5EED%028d", ++guids);
        return b;
    }
    bool CompressFiles2(const std::string& list, const std::string& zipPath) override {
        // When told to fail, it returns before reaching the wrapped functions, so this call leaves
        // no archive behind.
        return failCompressFiles2 ? false : inner_->CompressFiles2(list, zipPath);
    }

    std::string XmlEscape(const std::string& t) override { return inner_->XmlEscape(t); }
    std::string NewTempFileName(const std::string& e) override { return inner_->NewTempFileName(e); }
    std::string FirstDayOfMonth(const std::string& m) override { return inner_->FirstDayOfMonth(m); }
    std::string LastDayOfMonth(const std::string& m) override { return inner_->LastDayOfMonth(m); }
    std::string CurrentTimeText() override { return inner_->CurrentTimeText(); }
    std::string CurrentDateText() override { return inner_->CurrentDateText(); }
    std::string FormatDateTime(const std::string& p, TDateTime v) override { return inner_->FormatDateTime(p, v); }
    void AppendNameValue(std::string& p, const std::string& n, const std::string& v) override {
        inner_->AppendNameValue(p, n, v);
    }
    std::string BoolCodeText(bool v) override { return inner_->BoolCodeText(v); }
    bool CompressFiles(const std::string& l, const std::string& z) override { return inner_->CompressFiles(l, z); }
    bool ExtractZip(const std::string& z, const std::string& d, std::string& l) override {
        return inner_->ExtractZip(z, d, l);
    }
    bool BureauCipher(const std::string& s, const std::string& d, const std::string& p, int32_t m) override {
        return inner_->BureauCipher(s, d, p, m);
    }
    bool DecipherFile(const std::string& s, const std::string& d, const std::string& k) override {
        return inner_->DecipherFile(s, d, k);
    }
    bool EncipherFile(const std::string& s, const std::string& d, const std::string& k) override {
        return inner_->EncipherFile(s, d, k);
    }
    std::string ExtractField(const std::string& t, int32_t i, char s) override { return inner_->ExtractField(t, i, s); }
    std::string NormaliseText(const std::string& t, bool u) override { return inner_->NormaliseText(t, u); }

private:
    ComPtr<IBaseFuncs> inner_;
};

// Records what a run shows (a scripted double: the host's views are a
// terminal bar or silent).
class TRecordingView final : public TInterfaced<IProgressView> {
public:
    // Values in the order they were reported, so a test can check the whole course of the progress
    // and not just its end.
    std::vector<int32_t> positions;
    std::vector<int32_t> maxima;

    void Begin(const std::string&, int32_t, const std::string&) override {}
    void SetText(const std::string&) override {}
    void SetMaximum(int32_t m) override { maxima.push_back(m); }
    void SetPosition(int32_t p) override { positions.push_back(p); }
    void Step(int32_t) override {}
    void BeginStage(int32_t, int32_t) override {}
    void EndStage() override {}
    void End() override {}
    // Answers with the last value set, or 0 before the first, so code that reads its position back
    // sees what it wrote.
    int32_t GetPosition() override { return positions.empty() ? 0 : positions.back(); }
    int32_t GetMaximum() override { return maxima.empty() ? 0 : maxima.back(); }
    std::string GetText() override { return ""; }
    bool IsActive() override { return true; }
};

// A generator whose business step writes two tiny files and whose
// certificate step only counts its calls.
class TTestGenerator final : public TGenerateReportFile {
public:
    // Written in this order by the business step; tests may replace the list before a run. The
    // first text holds a character beyond the basic plane, four bytes in UTF-8, which makes damage
    // from a narrower encoding visible.
    std::vector<std::pair<std::string, std::string>> files = {
        {"TaxMLBd_BDA0610135.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><xm>张𠀀</xm></taxML>"},
        {"TaxMLBd_BDA0610752.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><jmse>0.00</jmse></taxML>"}};
    bool failBusiness = false;
    int businessCalls = 0;
    int certificateCalls = 0;

    std::string GetStatSQL() override { return ""; }
    std::string GetReportCode() override { return "BDA0610135"; }
    std::string GetBusinessName() override { return "KJSDSBGB"; }
    int32_t GenerateBusinessReportFile(bool& needNsrFiles, IProgressView* view) override {
        ++businessCalls;
        // The call is counted before the failure is returned, and nothing has been written yet, so
        // a failed run still shows one call and no business files.
        if (failBusiness) return -1;
        // Stops at the first file that cannot be written; the ones before it stay on disk and in
        // the list.
        for (const auto& [name, text] : files)
            if (WriteBusinessFile(name, text) != 0) return -1;
        return 0;
    }
    int32_t GenerateCertificateFile(IProgressView* view) override {
        ++certificateCalls;
        return 0;
    }
    // First and last day of November 2026, the same period NewRecord asks for as 202611.
    std::string GetSSRQ(bool start) override { return start ? "2026-11-01" : "2026-11-30"; }

    // Returns the base's own list by reference, so a test can add or remove paths that later steps
    // will then see.
    std::vector<std::string>& Files() { return FFileList; }
    int32_t Write(const std::string& name, const std::string& text) { return WriteBusinessFile(name, text); }
    // A reference too: setting it to 0 starts the placeholder numbering again, as a writer does
    // for its next row.
    int32_t& PlaceholderCount() { return FPlaceholderCount; }
};

// Gives each test its own host holding one agent and one record, with the clock and identifiers
// fixed so that generated names and contents can be compared literally. Test bodies build their
// generator after SetUp, when these replacements are already in place.
class ReportFileBase : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        kjywrid_ = host::AddKjywr(Host().DB().get(),
                                  {{"KJYWRMC", "测试扣缴单位"},
                                   {"NSRSBH", "91330100MA00000001"},
                                   {"DJXH", "10113301000000000001"},
                                   {"SWJGDM", "13301060000"},
                                   {"BTFDWBH", "BTF330100001"},
                                   {"DZBSZHH", "DZBS330100001"}},
                                  error);
        // A fatal failure in SetUp keeps the test body from running, so tests can rely on a valid
        // agent id.
        ASSERT_GT(kjywrid_, 0) << error;
        auto* global = static_cast<host::THostGlobalAccess*>(Host().Global().get());
        // Wraps the host's current functions before they are replaced; the wrapper needs the
        // originals to forward to.
        base_ = MakeCom<TScriptedBaseFuncs>(global->baseFuncs);
        global->baseFuncs = base_;
        // Set before the record is created, so whatever reads this clock from here on sees the
        // same instant.
        clock::SetFixedNow(TDateTime::FromParts(2026, 12, 5, 10, 30, 15, 123));
        record_ = NewRecord("SB0603");
        ASSERT_TRUE(record_);
        workDir_ = HostApplication()->GetWorkDirectory();
    }
    // The fixed time is set through a free function and not through the host, so it would
    // otherwise carry over into the next test.
    void TearDown() override { clock::SetFixedNow(std::nullopt); }

    host::THost& Host() { return host_.Host(); }
    // Gets or creates the declaration for one report category in period 202611 and gives it the
    // standard identifier. The result is null when the service has none to give, which SetUp
    // checks before going on.
    ComPtr<IDeclareInfo> NewRecord(const std::string& bblb) {
        auto info = Host().Global()->GetDeclareInfoService()->GetOrCreateDeclareInfo("202611", bblb);
        if (info) {
            info->SetWYSBH(kWysbh);
            info->SetSBLX(0);
        }
        return info;
    }
    void AddVoidRequest(IDeclareInfo* info, const std::string& wysbh) {
        // The interface is cast to the host's own list type to reach Add.
        auto* list = dynamic_cast<host::TInvalidInfoList*>(info->GetInvalidInfos().get());
        // A fatal assertion only leaves this helper, not the calling test, which goes on without
        // the request.
        ASSERT_NE(list, nullptr);
        auto request = MakeCom<host::TInvalidInfo>();
        request->SetWYSBH(wysbh);
        request->SetState(2);
        list->Add(request);
    }
    // Joins code and message with a space, for example "1000001 ..." with the message after it, so
    // one comparison covers both. The fallback text keeps a missing record from being
    // dereferenced.
    std::string Error(TGenerateReportFile& gen) {
        auto e = gen.GetErrorInfo();
        return e ? std::to_string(e->GetErrorCode()) + " " + e->GetErrorMsg() : "<no error record>";
    }
    // Looks for an exact match of the whole line, not a part of it, among the texts of both error
    // channels.
    bool Logged(const std::string& text) {
        for (const auto& t : host_.Debugger().Texts(TRecordingDebugger::Error))
            if (t == text) return true;
        for (const auto& t : host_.Debugger().Texts(TRecordingDebugger::ErrorW))
            if (t == text) return true;
        return false;
    }
    std::string TechnicPath() const { return workDir_ + "technic_file_KJSDSBGB.xml"; }

    // Declared first and therefore destroyed last, after the pointers below have let go of the
    // host's objects.
    ScopedHost host_;
    int32_t kjywrid_ = 0;
    ComPtr<TScriptedBaseFuncs> base_;
    ComPtr<IDeclareInfo> record_;
    // Tests append bare file names to this, so it has to end with a separator.
    std::string workDir_;
};

}  // namespace taxdecl::test
