// An annual batch the authority would refuse never leaves the host: the
// gate runs the authority's batch check on it, and its reasons name the
// taxpayer, the file, the line and what is wrong.
#include <algorithm>
#include <fstream>
#include <functional>
#include <utility>

#include "annual/f_12WGenerateReportFile.h"
#include "check/f_AnnualBatchCheck.h"
#include "check/f_PackageCheck.h"
#include "check/f_XmlScanner.h"
#include "host/base/f_BaseFuncsWrapper.h"
#include "host/base/f_TempFile.h"
#include "host/base/f_Zip.h"
#include "host/net/f_PackageGate.h"
#include "tests/annual/annual_fixture.h"

namespace taxdecl::test {
namespace {

// Notes one taxpayer's business file and the lines of its income total
// (allSdehj) and tax payable total (ynsehj) just before the file is zipped;
// with tamper, sets that tax payable total to 999.99.
class TTamperingBase final : public host::TBaseFuncsWrapper {
public:
    using TBaseFuncsWrapper::TBaseFuncsWrapper;
    // While this is empty no file is noted or changed.
    std::string whose;  // the taxpayer's document number (zzhm)
    bool tamper = false;
    // Remains empty when no matching file was seen or a tag was not found, so the test can tell
    // whether the hook took effect.
    std::string file;
    long incomeLine = 0, taxLine = 0;

    // The change is made in place before the base class zips the same paths, so the altered file
    // is what enters the archive.
    bool CompressFiles(const std::string& fileList, const std::string& zipPath) override {
        for (const auto& path : host::SplitFileList(fileList)) {
            const std::string name = host::BareFileName(path);
            if (!whose.empty() && name.find("_" + whose + "_") != std::string::npos) note(path, name);
        }
        return TBaseFuncsWrapper::CompressFiles(fileList, zipPath);
    }

private:
    static long lineOf(const std::string& text, size_t at) {
        return 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    }
    void note(const std::string& path, const std::string& name) {
        std::string text = ReadAll(path);
        size_t open = text.find("<ynsehj>"), close = text.find("</ynsehj>"), income = text.find("<allSdehj>");
        if (open == std::string::npos || close == std::string::npos || income == std::string::npos) return;
        file = name;
        // Both lines are taken before the edit and stay right after it, because the new value
        // brings in no newline.
        incomeLine = lineOf(text, income);
        taxLine = lineOf(text, open);
        if (!tamper) return;
        // Moves past the opening tag so that the replacement covers the value alone:
        // <ynsehj>0.00</ynsehj> becomes <ynsehj>999.99</ynsehj>.
        open += std::string_view("<ynsehj>").size();
        text.replace(open, close - open, "999.99");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
};

// The text of an envelope's body, its CDATA sections joined.
class TBodyText final : public check::TXmlHandler {
public:
    std::string text;
    // The root has depth 0, so its children are at depth 1. Any other child of the root clears the
    // flag, which is why OnEnd has nothing to do.
    void OnStart(check::TXmlScanner&, std::string_view name, std::string_view, int depth) override {
        if (depth == 1) inBody_ = name == "body";
    }
    void OnEnd(check::TXmlScanner&, std::string_view, int) override {}
    // Text may arrive in several pieces, hence the append. The depth test leaves out text inside
    // elements nested in the body.
    void OnText(check::TXmlScanner&, std::string_view piece, int depth) override {
        if (inBody_ && depth == 1) text.append(piece);
    }

private:
    bool inBody_ = false;
};

// Puts the noting wrapper around the host's base functions for the length of a test, so that files
// can be observed or changed while the real generator runs.
class AnnualBatchCheckTest : public AnnualTest {
protected:
    // The host must be set up first, since the wrapper is built around its current base functions.
    // The replaced ones are kept for TearDown.
    void SetUp() override {
        AnnualTest::SetUp();
        base_ = MakeCom<TTamperingBase>(host_.Host().Global()->GetBaseFuncs());
        previous_ = host_.Host().ReplaceBaseFuncs(base_);
    }
    // The former functions go back before the parent tears the host down, the reverse of SetUp.
    void TearDown() override {
        host_.Host().ReplaceBaseFuncs(previous_);
        AnnualTest::TearDown();
    }
    std::string Envelope(TMemList* list, const std::string& batch) {
        annual::TGenerateReportFile generator;
        std::string path;
        EXPECT_EQ(generator.DoGenerateReportFile(batch, 0, list, path, nullptr), 0)
            << generator.GetErrorInfo()->GetErrorMsg();
        return path;
    }
    // The batch request as the declaration manager hands it to the network
    // manager.
    static ComPtr<TAnnualRequest> Request(TMemList* list, const std::string& batch,
                                          const std::vector<std::string>& paths) {
        // The numbers are joined with commas in list order. The file goes in as B.zip whatever its
        // path, and that name is what the reasons quote.
        auto request = MakeCom<TAnnualRequest>("6012");
        std::string numbers;
        for (int32_t i = 0; i < list->Count(); ++i) numbers += (i ? "," : "") + list->Item(i)->GetWYSBH();
        request->head->wysbh = numbers;
        request->head->sbpch = batch;
        for (const auto& p : paths) request->files->Add("B.zip", p);
        return request;
    }
    // Writes the changed text to a new file and leaves the generated envelope as it was.
    std::string Rewrite(const std::string& path, const std::function<std::string(std::string)>& change) {
        const std::string out = path + ".changed.xml";
        std::ofstream(out, std::ios::binary) << change(ReadAll(path));
        return out;
    }

    ComPtr<TTamperingBase> base_;
    ComPtr<IBaseFuncs> previous_;
};

TEST_F(AnnualBatchCheckTest, TheHostRefusesWhatTheAuthorityWouldWithFileLineAndReason) {
    struct TCase {
        const char* what;
        std::function<void(TMemReport&)> change;       // of the second report
        bool tamper;                                   // his business file's ynsehj
        std::function<std::string(std::string)> edit;  // of the envelope
        int files;
        // "<B>" stands for the second report's number, "<F>" for his
        // business file, "<L>" and "<I>" for the lines of its ynsehj and
        // allSdehj.
        std::vector<std::string> reasons;
    } cases[] = {
        {"untampered", nullptr, false, nullptr, 1, {}},
        {"a total changed in the business file", nullptr, true, nullptr, 1,
         {"纳税人申报[<B>]：业务报文[<F>]第<L>行：合计ynsehj为999.99，各项之和为0.00"}},
        {"exactly 120,000.00",
         [](TMemReport& r) {
             // The limit itself does not count as exceeding it. Item and totals are changed
             // together so that the sums still agree and the threshold is the one reason left.
             r.items["01"]->v[0] = r.items["01"]->v[2] = r.totals->v[0] = r.totals->v[2] = Currency::FromYuan(120000);
         },
         false, nullptr, 1, {"纳税人申报[<B>]：业务报文[<F>]第<I>行：年所得未超过12万元"}},
        {"another tran_seq", nullptr, false,
         [](std::string e) { return e.replace(e.find("<tran_seq>B</tran_seq>"), 22, "<tran_seq>C</tran_seq>"); }, 1,
         {"批次报文[B.zip]：tran_seq[C]与批次号[B]不符"}},
        {"a taxpayer's document left out", nullptr, false,
         [](std::string e) {
             // Searching from offset 10 skips the envelope's own XML declaration and finds that of
             // the first document. Adding 10, the length of </service>, puts first just behind
             // that document, and the erased span is the whole second one.
             size_t first = e.find("</service>", e.find("<?xml", 10)) + 10;
             size_t end = e.find("</service>", first) + 10;
             return e.erase(first, end - first);
         },
         1, {"批次报文中没有申报序号[<B>]的纳税人申报"}},
        {"padding inside his ywbw", nullptr, false,
         [](std::string e) {
             // Finds the second ywbw, that of the second taxpayer, and inserts at its start. The
             // "=" is then followed by more data, while Base64 allows padding at the end only.
             const std::string open = "<ywbw><![CDATA[";
             size_t second = e.find(open, e.find(open) + 1) + open.size();
             return e.insert(second, "AB=A");
         },
         1, {"纳税人申报[<B>]：ywbw不是有效的Base64文本"}},
        {"two files", nullptr, false, nullptr, 2, {"批次申报应带一个报文，却有2个文件"}},
    };
    for (const auto& c : cases) {
        auto a = Report(1, 130000), b = Report(2, 150000);
        if (c.change) c.change(*b);
        // Must be set before Envelope runs, because the file is noted and changed during
        // generation. Clearing the name keeps an earlier case from satisfying the check below.
        base_->whose = b->zzhm;
        base_->tamper = c.tamper;
        base_->file.clear();
        auto list = ListOf({a, b});
        std::string path = Envelope(list.get(), "B");
        if (c.edit) path = Rewrite(path, c.edit);
        auto request = Request(list.get(), "B", std::vector<std::string>(static_cast<size_t>(c.files), path));
        auto reasons = host::CheckDeclarationRequest(request.get());

        ASSERT_FALSE(base_->file.empty()) << c.what;
        std::vector<std::string> want = c.reasons;
        // The number, file name and lines are known only once the envelope has been generated, so
        // the placeholders are filled in here. The inner loop repeats until none of that key is
        // left.
        for (auto& w : want)
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"<B>", b->wysbh},
                                             {"<F>", base_->file},
                                             {"<L>", std::to_string(base_->taxLine)},
                                             {"<I>", std::to_string(base_->incomeLine)}})
                for (size_t at; (at = w.find(key)) != std::string::npos;) w.replace(at, key.size(), value);
        // The lists must be equal, so one surplus reason fails a case, and the untampered batch
        // must yield none.
        EXPECT_EQ(reasons, want) << c.what << ": " << check::JoinReasons(reasons);
    }
}

// Called directly, the check keeps its reasons under the declaration they belong to and gives no
// line. The host's form of the same reason adds the taxpayer's number and the line.
TEST_F(AnnualBatchCheckTest, TheAuthorityKeepsItsOwnFormOfTheReasons) {
    auto a = Report(1, 130000), b = Report(2, 120000);
    base_->whose = b->zzhm;
    base_->tamper = true;
    auto list = ListOf({a, b});
    const std::string path = Envelope(list.get(), "B");
    check::TAnnualBatch batch;
    check::CheckAnnualBatch(path, "B.zip", "B", {a->wysbh, b->wysbh}, check::TArchiveLimits(), batch);
    // Faults in one taxpayer's file do not count against the batch, and the other declaration
    // remains without reasons.
    EXPECT_TRUE(batch.reasons.empty());
    ASSERT_EQ(batch.declarations.size(), 2u);
    EXPECT_TRUE(batch.declarations[a->wysbh].reasons.empty());
    EXPECT_EQ(batch.declarations[a->wysbh].year, "2026");
    EXPECT_NE(batch.declarations[a->wysbh].document.find(a->wysbh), std::string::npos);
    EXPECT_EQ(batch.declarations[b->wysbh].reasons,
              (std::vector<std::string>{"业务报文[" + base_->file + "]：合计ynsehj为999.99，各项之和为0.00",
                                        "年所得未超过12万元"}));
}

TEST_F(AnnualBatchCheckTest, MarksThatStraddleTheEnvelopesPiecesAreCutAsInTheWholeBody) {
    auto a = Report(1, 130000), b = Report(2, 150000), c = Report(3, 140000);
    auto list = ListOf({a, b, c});
    // Inside the second document, some hundred kilobytes of CDATA sections
    // and comments that hold the end the cut looks for: they come in many
    // pieces, and a section whose start is cut in two and missed would end
    // the document early. In the envelope, the sections' ends are split.
    const std::string unit = "<![CDATA[</service>]]><!--</service>-->";
    std::string noise;
    // One turn adds 34 + 100 * 17 = 1734 bytes, so 178 turns pass 300 * 1024.
    while (noise.size() < 300 * 1024) {
        // A CDATA section cannot contain "]]>", so it is closed after "]]" and a new one begins
        // with ">". Joined, the two give the unit's "]]>".
        noise += "<![CDATA[</service>]]]]><![CDATA[>";
        for (int i = 0; i < 100; ++i) noise += "<!--</service>-->";
    }
    const std::string path = Rewrite(Envelope(list.get(), "B"), [&](std::string e) {
        // Goes past the end of the first document, then past the opening service tag of the
        // second, so the noise becomes content of the second.
        size_t first = e.find("</service>", e.find("<?xml", 10)) + 10;
        return e.insert(e.find('>', e.find("<service", first)) + 1, noise);
    });
    check::TAnnualBatch batch;
    check::CheckAnnualBatch(path, "B.zip", "B", {a->wysbh, b->wysbh, c->wysbh}, check::TArchiveLimits(), batch);
    EXPECT_EQ(batch.reasons, std::vector<std::string>{});
    ASSERT_EQ(batch.declarations.size(), 3u);
    for (const auto& [number, declaration] : batch.declarations)
        EXPECT_EQ(declaration.reasons, std::vector<std::string>{}) << number;

    // The same body cut whole.
    TBodyText body;
    check::TXmlScanner scanner(body);
    scanner.Feed(ReadAll(path));
    ASSERT_TRUE(scanner.Finish()) << scanner.Error();
    std::vector<std::string> documents;
    ASSERT_TRUE(check::SplitServiceDocuments(body.text, documents));
    ASSERT_EQ(documents.size(), 3u);
    // Shows that the split section ends were joined again and that the second document was not cut
    // at one of the false ends. Without this, both ways of cutting could agree on the same wrong
    // result.
    EXPECT_NE(documents[1].find(unit), std::string::npos);
    EXPECT_EQ(batch.declarations[a->wysbh].document, documents[0]);
    EXPECT_EQ(batch.declarations[b->wysbh].document, documents[1]);
    EXPECT_EQ(batch.declarations[c->wysbh].document, documents[2]);
}

}  // namespace
}  // namespace taxdecl::test
