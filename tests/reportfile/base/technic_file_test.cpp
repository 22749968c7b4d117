// The pipeline of one run, the transmission envelope of a declaration and
// of a void request, and the media package.
#include "tests/reportfile/base/base_fixture.h"

namespace taxdecl::test {
namespace {

using Doc = TXmlDoc;

// The Base64 text between the envelope's "<ywbw><![CDATA[" and the split
// section end; empty when the envelope has no such part.
std::string YwbwText(const std::string& envelope) {
    const std::string open = "<ywbw><![CDATA[";
    size_t from = envelope.find(open);
    if (from == std::string::npos) return "";
    from += open.size();
    // The request inside the envelope's CDATA section has a CDATA section of its own. Its end mark
    // would close the outer section too early, so it is split over two outer sections, and this is
    // how the split looks in the raw bytes.
    size_t to = envelope.find("]]]]><![CDATA[>", from);
    return to == std::string::npos ? "" : envelope.substr(from, to - from);
}

// Replaces the first marker only. Text without the marker comes back unchanged, so a fixture that
// lost its marker shows up as a mismatch in the comparison.
std::string Replaced(std::string text, const std::string& marker, const std::string& value) {
    size_t at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), value);
    return text;
}

// Keeps the generator, the recording view and the package path as members, so a test can prepare
// gen_ before Run() and look at all three afterwards.
class DeclareRun : public ReportFileBase {
protected:
    // Returns the generator's own result, 0 for success. The zipped flag chooses between a plain
    // .xml copy of the envelope and an enciphered .zip. The need flag is passed because the call
    // takes it, and its final value is dropped.
    int32_t Run(bool zipped) {
        bool need = true;
        return gen_.DoGenerateReportFile(0, record_.get(), package_, view_.get(), zipped, need);
    }
    TTestGenerator gen_;
    ComPtr<TRecordingView> view_ = MakeCom<TRecordingView>();
    std::string package_;
};

// Every byte of the envelope is fixed by its template; the archive's Base64
// text (libzip's bytes, with file times) is taken from the archive the run
// left in the work directory and put in place of the fixture's marker.
TEST_F(DeclareRun, EnvelopeMatchesTheTemplateByteForByte) {
    ASSERT_EQ(Run(false), 0) << Error(gen_);
    std::string envelope = ReadFile(TechnicPath());
    std::string archive = workDir_ + kStamp + "_KJSDSBGB.zip";
    ASSERT_TRUE(Exists(archive));
    std::string encoded = Base64Encode(ReadFile(archive));
    ASSERT_FALSE(encoded.empty());
    // The Base64 part is compared by itself first, so a wrong archive can be told apart from a
    // wrong template when the whole envelope differs.
    EXPECT_EQ(YwbwText(envelope), encoded);
    EXPECT_EQ(envelope, Replaced(Fixture("technic_file_declare.xml"), "{ywbw}", encoded));
    EXPECT_EQ(base_->guids, 1);
}

TEST_F(DeclareRun, EnvelopeIsWellFormedAndCarriesTheBusinessFiles) {
    ASSERT_EQ(Run(false), 0) << Error(gen_);
    Doc envelope(ReadFile(TechnicPath()));
    ASSERT_TRUE(envelope.WellFormed());
    xmlNode* service = envelope.Root();
    EXPECT_EQ(Doc::Name(service), "service");
    EXPECT_EQ(Doc::Namespace(service), "http://www.taxauthority.example/spec/");
    auto parts = Doc::Children(service);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(Doc::Name(parts[0]), "head");
    EXPECT_EQ(Doc::Name(parts[1]), "body");

    // Plain head elements become "name=text", while an expand element carries its name and value
    // in two children and becomes "name=value". Bringing both forms into one list lets a single
    // comparison check the values and their order.
    std::vector<std::string> head;
    for (xmlNode* n : Doc::Children(parts[0]))
        head.push_back(Doc::Name(n) == "expand"
                           ? Doc::Text(Doc::Child(n, "name")) + "=" + Doc::Text(Doc::Child(n, "value"))
                           : Doc::Name(n) + "=" + Doc::Text(n));
    EXPECT_EQ(head, (std::vector<std::string>{"tran_id=6012", "channel_id=TAXDECL",
                                               std::string("tran_seq=") + kFirstGuid, "tran_date=20261205",
                                               "tran_time=103015123", "dzqjbs=584630192874", "Password=5038",
                                               std::string("jywysbh=") + kWysbh, "nsrsbh=91330100MA00000001",
                                               "swjgdm=13301060000", "version=v1.1", "btfdwbh=BTF330100001",
                                               "dzbszhh=DZBS330100001", "ProdouctVersion=1.0.0"}));

    // The body's text, its two CDATA sections joined, is the request.
    Doc request(Doc::Text(parts[1]));
    ASSERT_TRUE(request.WellFormed()) << Doc::Text(parts[1]);
    xmlNode* taxML = request.Root();
    EXPECT_EQ(Doc::Name(taxML), "taxML");
    EXPECT_EQ(Doc::Namespace(taxML), "http://www.taxauthority.example/dataspec/");
    // The attribute is looked up by its namespace, so the check does not depend on the prefix the
    // template uses for it.
    EXPECT_EQ(Doc::Attribute(taxML, "type", "http://www.w3.org/2001/XMLSchema-instance"), "sbxxbcrequest");
    std::vector<std::string> children;
    for (xmlNode* n : Doc::Children(taxML)) children.push_back(Doc::Name(n));
    EXPECT_EQ(children, (std::vector<std::string>{"jywysbh", "yzpzzlDm", "djxh", "sblxDm", "version", "ywbw"}));

    // Undoes the packing step by step: Base64 text to bytes, bytes to a file because ZipMembers
    // reads from a path, and the archive to a map from member name to content.
    auto archive = Base64Decode(Doc::Text(Doc::Child(taxML, "ywbw")));
    ASSERT_TRUE(archive);
    std::string zipPath = host_.Dir() + "decoded.zip";
    WriteFile(zipPath, *archive);
    auto members = ZipMembers(zipPath);
    ASSERT_TRUE(members);
    std::map<std::string, std::string> expected;
    // Keyed by the bare file name, so the comparison also requires that members are stored without
    // their folder.
    for (const auto& path : gen_.FileList()) expected[BaseName(path)] = ReadFile(path);
    // Guards the comparison below: two empty maps would be equal, and two files of the same name
    // would fall together into one entry.
    EXPECT_EQ(expected.size(), 2u);
    EXPECT_EQ(*members, expected);
}

// Head values are written as they are; only "&", "<" and ">" are escaped,
// so that no configured value can break the envelope.
TEST_F(DeclareRun, HeadValuesKeepTheirBytesUnlessTheyCouldBreakTheEnvelope) {
    ASSERT_EQ(Host().Config()->SetText("DeclareChannelId", "O'K \"1\""), 0);
    // This value holds all three characters that have to be escaped, while the channel id above
    // has quotes and an apostrophe that must pass through unchanged.
    ASSERT_EQ(Host().Config()->SetText("DeclareTranId", "6012&<1>"), 0);
    ASSERT_EQ(Run(false), 0) << Error(gen_);
    std::string envelope = ReadFile(TechnicPath());
    // The text searched for includes the line ends and the indent, so the escaped values must
    // stand in their places in the template, one directly after the other.
    EXPECT_NE(envelope.find("\r\n  <tran_id>6012&amp;&lt;1&gt;</tran_id>\r\n  <channel_id>O'K \"1\"</channel_id>\r\n"),
              std::string::npos);
    EXPECT_TRUE(Doc(envelope).WellFormed());
}

TEST_F(DeclareRun, PlainPackageIsACopyNamedAfterTheDeclarationNumber) {
    ASSERT_EQ(Run(false), 0) << Error(gen_);
    EXPECT_EQ(package_, workDir_ + kWysbh + ".xml");
    EXPECT_EQ(ReadFile(package_), ReadFile(TechnicPath()));
    // The view gets its maximum once. The positions begin at 70 because they come after the
    // business step: when that step fails, the view sees none of them.
    EXPECT_EQ(view_->maxima, (std::vector<int32_t>{100}));
    EXPECT_EQ(view_->positions, (std::vector<int32_t>{70, 80, 90, 100}));
    EXPECT_EQ(gen_.FileList(),
              (std::vector<std::string>{workDir_ + "TaxMLBd_BDA0610135.xml", workDir_ + "TaxMLBd_BDA0610752.xml"}));
}

TEST_F(DeclareRun, PlainPackageOverwritesAnOlderOne) {
    // The older file has other content, so the comparison below fails if the run keeps it or
    // appends to it.
    WriteFile(workDir_ + kWysbh + ".xml", "older package");
    ASSERT_EQ(Run(false), 0) << Error(gen_);
    EXPECT_EQ(ReadFile(package_), ReadFile(TechnicPath()));
}

TEST_F(DeclareRun, FailedCopyOfThePlainPackageIsNotReported) {
    // A folder of the package's name cannot be overwritten by a file, which makes the copy fail.
    // The result, the package path and the error code stay as they are after a successful run.
    std::filesystem::create_directories(workDir_ + kWysbh + ".xml");
    ASSERT_EQ(Run(false), 0) << Error(gen_);
    EXPECT_EQ(package_, workDir_ + kWysbh + ".xml");
    EXPECT_EQ(gen_.GetErrorInfo()->GetErrorCode(), 0);
}

TEST_F(DeclareRun, ZippedPackageDeciphersToAnArchiveOfTheEnvelope) {
    ASSERT_EQ(Run(true), 0) << Error(gen_);
    // The zipped package has its own suffix after the declaration number, so it does not share a
    // name with the plain .xml copy.
    EXPECT_EQ(package_, workDir_ + kWysbh + "00040.zip");
    std::string plain = host_.Dir() + "deciphered.zip";
    // Turns the package back with the cipher parameter of the host. With 0 as the last argument
    // the call deciphers, and its output must open as an ordinary archive.
    ASSERT_TRUE(HostBaseFuncs()->BureauCipher(package_, plain, GlobalAccess()->GetBureauCipherParam(), 0));
    auto members = ZipMembers(plain);
    ASSERT_TRUE(members);
    // The archive holds the envelope as its single member, under the name the envelope has in the
    // work directory.
    EXPECT_EQ(*members, (std::map<std::string, std::string>{{"technic_file_KJSDSBGB.xml", ReadFile(TechnicPath())}}));
    // The intermediate archive of the cipher step is not left behind.
    EXPECT_TRUE(EntriesStartingWith(workDir_, "CompressedFile_").empty());
    EXPECT_EQ(view_->positions, (std::vector<int32_t>{70, 80, 90, 100}));
}

// One category with what must follow from it. bblb selects the category of the record, sblx is set
// on the record and must come back as the request's sblxDm, and version and certificateCalls are
// the expected results.
struct TCategoryCase {
    const char* bblb;
    int32_t sblx;
    const char* version;
    int certificateCalls;
};

// Makes its own record and generator for each case, because the category is fixed when the record
// is created.
class CategoryRun : public ReportFileBase, public ::testing::WithParamInterface<TCategoryCase> {};

TEST_P(CategoryRun, RequestVersionAndCertificateFollowTheCategory) {
    const auto& c = GetParam();
    auto record = NewRecord(c.bblb);
    ASSERT_TRUE(record);
    record->SetSBLX(c.sblx);
    TTestGenerator gen;
    std::string package;
    bool need = true;
    ASSERT_EQ(gen.DoGenerateReportFile(1, record.get(), package, SilentProgressView().get(), false, need), 0)
        << Error(gen);
    // The test generator counts the certificate steps, so a category without a certificate must
    // show 0 here although the run succeeds.
    EXPECT_EQ(gen.certificateCalls, c.certificateCalls);
    Doc envelope(ReadFile(TechnicPath()));
    ASSERT_TRUE(envelope.WellFormed());
    xmlNode* head = Doc::Child(envelope.Root(), "head");
    std::string headVersion;
    // The head's version sits in an expand element and is found by the name beside it. It stays
    // v1.1 in all three cases; only the version element of the request follows the category.
    for (xmlNode* n : Doc::Children(head))
        if (Doc::Text(Doc::Child(n, "name")) == "version") headVersion = Doc::Text(Doc::Child(n, "value"));
    EXPECT_EQ(headVersion, "v1.1");
    Doc request(Doc::Text(Doc::Child(envelope.Root(), "body")));
    ASSERT_TRUE(request.WellFormed());
    EXPECT_EQ(Doc::Text(Doc::Child(request.Root(), "version")), c.version);
    EXPECT_EQ(Doc::Text(Doc::Child(request.Root(), "sblxDm")), std::to_string(c.sblx));
}

// The cases cover both request versions, both values of sblx and a category that makes no
// certificate. SB0636 and SB0639 share v1.0 but differ in the certificate, so neither result can
// be derived from the other.
INSTANTIATE_TEST_SUITE_P(Categories, CategoryRun,
                         ::testing::Values(TCategoryCase{"SB0603", 0, "v1.1", 1}, TCategoryCase{"SB0636", 1, "v1.0", 1},
                                           TCategoryCase{"SB0639", 0, "v1.0", 0}));

TEST_F(DeclareRun, FailedBusinessStepEndsTheRun) {
    // The business step comes before the certificate, the package path, the envelope and the
    // progress calls, so its failure must leave no trace of any of them.
    gen_.failBusiness = true;
    EXPECT_EQ(Run(false), -1);
    EXPECT_EQ(gen_.certificateCalls, 0);
    EXPECT_TRUE(package_.empty());
    EXPECT_FALSE(Exists(TechnicPath()));
    EXPECT_TRUE(view_->positions.empty());
}

TEST_F(DeclareRun, DeclarationNumberThatNamesAnotherFolderIsRefused) {
    // The number becomes part of the package's file name, so a path step in it would put the
    // package outside the work directory.
    record_->SetWYSBH("../escaped");
    EXPECT_EQ(Run(false), -1);
    EXPECT_EQ(Error(gen_), "1000001 组织申报文件失败。原因：申报唯一编号[../escaped]不能用作文件名。");
    // The number is checked before the business step runs, so a refused run has not written any
    // business file.
    EXPECT_EQ(gen_.businessCalls, 0);
    EXPECT_FALSE(Exists(TechnicPath()));
    // This is the place the package would have gone to if the number had been used as it is.
    EXPECT_FALSE(Exists(workDir_ + "../escaped.xml"));
}

TEST_F(ReportFileBase, VoidEnvelopeCarriesTheWholeVoidRequest) {
    AddVoidRequest(record_.get(), kVoidWysbh);
    TTestGenerator gen;
    // The entry stands for the list of a former run on the same generator. The void run has to
    // drop it, or the file list checked below would have two entries.
    gen.Files().push_back("left over from an earlier run");
    std::string path;
    ASSERT_EQ(gen.DoGenerateInvalidFile(path, record_.get()), 0) << Error(gen);
    EXPECT_EQ(path, TechnicPath());
    EXPECT_EQ(gen.FileList(), (std::vector<std::string>{workDir_ + "sh_cxsb_request.xml"}));
    EXPECT_EQ(ReadFile(workDir_ + "sh_cxsb_request.xml"), Fixture("sh_cxsb_request.xml"));
    // The void envelope can be compared without a marker, unlike the declaration's, which carries
    // an archive whose bytes include file times.
    EXPECT_EQ(ReadFile(path), Fixture("technic_file_void.xml"));
    EXPECT_EQ(gen.businessCalls, 0);
    // The temporary copies the body was read from are gone.
    EXPECT_TRUE(EntriesStartingWith(host_.Dir() + "tmp/", "").empty());

    Doc envelope(ReadFile(path));
    ASSERT_TRUE(envelope.WellFormed());
    Doc request(Doc::Text(Doc::Child(envelope.Root(), "body")));
    ASSERT_TRUE(request.WellFormed());
    EXPECT_EQ(Doc::Attribute(request.Root(), "type", "http://www.w3.org/2001/XMLSchema-instance"), "sbbzftjrequest");
    // The request must name the number that was given to AddVoidRequest.
    EXPECT_EQ(Doc::Text(Doc::Child(request.Root(), "jywysbh")), kVoidWysbh);
}

TEST_F(ReportFileBase, VoidEnvelopeNeedsACurrentVoidRequest) {
    TTestGenerator gen;
    std::string path;
    // No void request was added to the record, so the call must fail before it writes an envelope.
    EXPECT_EQ(gen.DoGenerateInvalidFile(path, record_.get()), -1);
    EXPECT_EQ(Error(gen), "1000001 组织作废申请文件失败。原因：申报记录没有当前的作废申请。");
    EXPECT_FALSE(Exists(TechnicPath()));
}

// --- failures of the envelope and the package --------------------------------

TEST_F(ReportFileBase, EnvelopeWithoutBusinessFilesIsRefused) {
    TTestGenerator gen;
    std::string path;
    // Called directly on a new generator, so no step has put a file in the list. An empty list is
    // an error and does not give an envelope with an empty body.
    EXPECT_EQ(gen.GenerateTechnicFile(path, 0, nullptr), -1);
    EXPECT_EQ(Error(gen), "1000001 组织申报文件失败。原因：没有业务报文。");
    EXPECT_TRUE(Logged("组织申报文件失败。原因：没有业务报文。"));
    EXPECT_FALSE(Exists(TechnicPath()));
}

TEST_F(ReportFileBase, ArchiveOfAMissingBusinessFileFails) {
    TTestGenerator gen;
    ASSERT_EQ(gen.Write("TaxMLBd_BDA0610135.xml", "<a/>"), 0) << Error(gen);
    // Write() has put the file on disk and its path in the list. Removing only the file leaves a
    // path that leads nowhere, so the run gets past the check for an empty list and fails in the
    // archive step.
    std::filesystem::remove(gen.FileList()[0]);
    std::string path;
    EXPECT_EQ(gen.GenerateTechnicFile(path, 0, nullptr), -1);
    EXPECT_EQ(Error(gen), "1000001 组织申报文件失败。原因：压缩业务报文时失败。");
    EXPECT_TRUE(Logged("组织申报文件失败。原因：压缩业务报文时失败。"));
    EXPECT_FALSE(Exists(TechnicPath()));
}

// One way for EncryptReportFile to fail. Each case turns on a single switch, so the message shows
// which step stopped the run; name becomes the suffix of the test's name.
struct TEncryptCase {
    const char* name;
    bool sourceMissing;
    bool failCompress;
    bool emptyCipherParam;
    const char* message;
};

// Calls the encryption step alone, without a declaration run, so that its source file can be left
// out.
class EncryptFailure : public ReportFileBase, public ::testing::WithParamInterface<TEncryptCase> {};

TEST_P(EncryptFailure, IsRecordedAndLeavesNoPackage) {
    const auto& c = GetParam();
    std::string source = workDir_ + "technic_file_KJSDSBGB.xml";
    // The source is present in the other cases, so that they get past the first check and reach
    // compression or the cipher.
    if (!c.sourceMissing) WriteFile(source, "<service/>");
    base_->failCompressFiles2 = c.failCompress;
    if (c.emptyCipherParam) {
        ASSERT_EQ(Host().Config()->SetText("BureauCipherParam", ""), 0);
    }
    std::string dest = workDir_ + "package00040.zip";
    TTestGenerator gen;
    EXPECT_EQ(gen.EncryptReportFile(source, dest, nullptr), -1);
    EXPECT_EQ(Error(gen), std::string("1000001 ") + c.message);
    // The log holds the bare message, while Error() puts the error code in front of it.
    EXPECT_TRUE(Logged(c.message));
    EXPECT_FALSE(Exists(dest));
    // Matters most for the cipher case: compression has succeeded by then, and its intermediate
    // archive must be removed on failure as well.
    EXPECT_TRUE(EntriesStartingWith(workDir_, "CompressedFile_").empty());
}

// The three flags stand in the order of the struct: source missing, compression fails, cipher
// parameter emptied.
INSTANTIATE_TEST_SUITE_P(
    Steps, EncryptFailure,
    ::testing::Values(TEncryptCase{"SourceMissing", true, false, false, "组织申报文件失败。原因：加密源文件不存在。"},
                      TEncryptCase{"CompressFails", false, true, false, "组织申报文件失败。原因：压缩失败。"},
                      TEncryptCase{"CipherFails", false, false, true, "组织申报文件失败。原因：总局加密失败。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeclareRun, FailedEncryptionEndsTheRunWithThePackagePathSet) {
    ASSERT_EQ(Host().Config()->SetText("BureauCipherParam", ""), 0);
    EXPECT_EQ(Run(true), -1);
    EXPECT_EQ(Error(gen_), "1000001 组织申报文件失败。原因：总局加密失败。");
    // The path is set before the cipher step, so a caller gets a path from a failed run too and
    // has to go by the result. Position 100 is missing below because it is reported only after the
    // package is made.
    EXPECT_EQ(package_, workDir_ + kWysbh + "00040.zip");
    EXPECT_EQ(view_->positions, (std::vector<int32_t>{70, 80, 90}));
}

TEST_F(ReportFileBase, SecretsOfTheEnvelopeAreNotLogged) {
    TTestGenerator gen;
    std::string package;
    bool need = true;
    // The zipped run is used because it passes through the envelope, the compression and the
    // cipher, and each of them may write to the log.
    ASSERT_EQ(gen.DoGenerateReportFile(0, record_.get(), package, SilentProgressView().get(), true, need), 0)
        << Error(gen);
    for (const auto& e : host_.Debugger().entries) {
        // The two texts are values the envelope's head carries as dzqjbs and Password. Each log
        // entry is searched for them, whatever step it came from.
        EXPECT_EQ(e.text.find("584630192874"), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find("5038"), std::string::npos) << e.text;
    }
}

}  // namespace
}  // namespace taxdecl::test
