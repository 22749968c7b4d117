#include "frame/f_MessageText.h"
#include "reportfile/f_GenerateRptFileKJBGB.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SettingKeys.h"
#include "frame/f_SqlFormat.h"

namespace taxdecl {
namespace {

constexpr const char* kStandardFile = "TaxMLBd_BDA0610135.xml";
constexpr const char* kExtendedFile = "TaxMLBd_BDA0619908.xml";
constexpr const char* kSchemaInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kExtendedFillMode = "4400";
constexpr const char* kCRLF = "\r\n";

constexpr const char* kMsgNoData = "未查询到申报数据！";
// Argument: the item's name.
constexpr const char* kMsgTotalLimit =
    "当前月份【扣缴所得税报告表】【%s项】合计值超上限，本系统暂不支持申报，请至税局办税大厅处理。";
// Arguments: name, document type's authority code, document number.
constexpr const char* kLogEmptyPerson = "姓名[%s]、证照类型[%s]、证照号码[%s]为空！";
constexpr const char* kMsgAbnormalData = "存在异常数据，请联系服务商。";
constexpr const char* kMsgRate100 =
    "系统检测到您本次申报数据中存在税率为100%的异常数据，无法完成申报。请联系服务商40093-58210处理。";
constexpr const char* kMsgNoTaxItemManager = "获取扣缴报告表税目管理接口失败。";
// Argument: the file's full path.
constexpr const char* kMsgOpenFile = "组织申报文件失败。原因：写入文件[%s]时失败。";

// The identity-document code the dictionary keeps for summary lines; the
// dictionary's authority code of it is used when it has one.
constexpr const char* kZzlxSummaryLine = "999";
constexpr const char* kSummaryPrefixOther = "NCXYS0000000000";

// Amounts of 10^13 yuan or more cannot be declared (scaled by 10000).
constexpr int64_t kTotalLimitScaled = 10000000000000LL * Currency::Scale;

// The 17 summed columns in check order; the 16th total (YKJSEHJ, the tax
// to withhold) is YNSE - JMSE and stands between JMSE and YSBSE.
#define KJ_SUM(c)                                                                                  \
    "SUM(" #c ")+0.00 AS " #c "HJ, TOTAL(CAST(" #c " AS INTEGER)) AS " #c "_W, TOTAL(ROUND((" #c \
    " - CAST(" #c " AS INTEGER)) * 10000)) AS " #c "_F, "
#define KJ_TOTALS_SELECT                                                                                       \
    "SELECT COUNT(*) AS count1, MIN(QSRQ) AS qsrq1, MAX(ZZRQ) AS zzrq1, " KJ_SUM(SRE) KJ_SUM(MSSD) KJ_SUM(YLBX) \
        KJ_SUM(YLOBX) KJ_SUM(SYBX) KJ_SUM(ZFGJJ) KJ_SUM(CCYZ) KJ_SUM(YXKCSF) KJ_SUM(QT) KJ_SUM(SQKCXMHJ)       \
            KJ_SUM(FYKCBZ) KJ_SUM(ZYKCJZE) KJ_SUM(YNSSDE) KJ_SUM(YNSE) KJ_SUM(JMSE) KJ_SUM(YSBSE)              \
                KJ_SUM(SJYNSE) "SUM(YNSE)-SUM(JMSE)+0.00 AS YKJSEHJ FROM KJSDSBGB "

// Totals of the month's report rows: SDYF, KJYWRID (or SDYF alone in
// unified-payment mode, where every agent's rows are declared). Besides
// the real sums the file shows, each column's sum is split into whole
// yuan and scaled fraction so that the limit is checked on exact values.
constexpr const char* kSqlTotals = KJ_TOTALS_SELECT "WHERE SDYF=%q AND KJYWRID=%d";
constexpr const char* kSqlTotalsCZTF = KJ_TOTALS_SELECT "WHERE SDYF=%q";
#undef KJ_TOTALS_SELECT
#undef KJ_SUM

// Detail rows, by position as the writer reads them. Rows of one month
// come in the order they were stored.
#define KJ_DETAIL_SELECT                                                                                          \
    "SELECT n.XM, n.ZZLX, n.ZZHM, k.SDXM, k.QSRQ, k.ZZRQ, k.SRE, k.MSSD, k.YLBX, k.YLOBX, k.SYBX, k.ZFGJJ, k.CCYZ, " \
    "k.YXKCSF, k.QT, k.SQKCXMHJ, k.FYKCBZ, k.ZYKCJZE, k.YNSSDE, k.SL, k.SSKCS, k.YNSE, k.JMSE, k.YSBSE, k.SJYNSE, " \
    "n.NSRSBH, k.NSRID, n.GJ, k.BZ, k.KJYWRID FROM KJSDSBGB k LEFT JOIN NSRJCXXZB n ON k.KJYWRID = n.KJYWRID AND "  \
    "k.NSRID = n.NSRID "
// SDYF, KJYWRID / SDYF.
constexpr const char* kSqlDetail = KJ_DETAIL_SELECT "WHERE k.SDYF=%q AND k.KJYWRID=%d ORDER BY k.SDYF DESC, k.ID";
constexpr const char* kSqlDetailCZTF = KJ_DETAIL_SELECT "WHERE k.SDYF=%q ORDER BY k.SDYF DESC, k.ID";
#undef KJ_DETAIL_SELECT

// Statistics of the payment certificate: SDYF, KJYWRID / SDYF.
#define KJ_STAT_SELECT                                                                                        \
    "SELECT SDXM, SL, COUNT(*) AS RecordCount, SUM(SRE)+0.00 AS SRE, SUM(YNSE)+0.00 AS YNSE, SUM(JMSE)+0.00 AS " \
    "JMSE, SUM(YNSSDE)+0.00 AS YNSSDE, SUM(SJYNSE)+0.00 AS SJYNSE, SUM(MSSD)+0.00 AS MSXMHJ FROM KJSDSBGB "
constexpr const char* kSqlStat = KJ_STAT_SELECT "WHERE SDYF=%q AND KJYWRID=%d GROUP BY SDXM, SL ORDER BY SDXM";
constexpr const char* kSqlStatCZTF = KJ_STAT_SELECT "WHERE SDYF=%q GROUP BY SDXM, SL ORDER BY SDXM";
#undef KJ_STAT_SELECT

// Detail query positions.
enum : int32_t {
    cXM, cZZLX, cZZHM, cSDXM, cQSRQ, cZZRQ, cSRE, cMSSD, cYLBX, cYLOBX, cSYBX, cZFGJJ, cCCYZ, cYXKCSF, cQT,
    cSQKCXMHJ, cFYKCBZ, cZYKCJZE, cYNSSDE, cSL, cSSKCS, cYNSE, cJMSE, cYSBSE, cSJYNSE, cNSRSBH, cNSRID, cGJ, cBZ,
    cKJYWRID
};

// The totals in check order: the query's column, the item's name, the
// totals element.
struct TTotalDef {
    const char* Column;  // "" for the tax to withhold (YNSE - JMSE)
    const char* Name;
    const char* Element;
};
const TTotalDef kTotals[18] = {
    {"SRE", "收入额", "hjSre"},
    {"MSSD", "免税所得", "hjMssdje"},
    {"YLBX", "养老保险", "hjYlbxje"},
    {"YLOBX", "医疗保险", "hjYilbxje"},
    {"SYBX", "失业保险", "hjSybxje"},
    {"ZFGJJ", "住房公积金", "hjZfgjjje"},
    {"CCYZ", "财产原值", "hjCcyzje"},
    {"YXKCSF", "允许扣除的税费", "hjYxkcdfye"},
    {"QT", "税前扣除中其他", "hjSqkcxmqtje"},
    {"SQKCXMHJ", "税前扣除项目", "hjSqkcxmjehj"},
    {"FYKCBZ", "减除费用额", "hjJcfye"},
    {"ZYKCJZE", "准予扣除的捐赠额", "hjZykcdjze"},
    {"YNSSDE", "应纳税所得额", "hjYnssde"},
    {"YNSE", "应纳税额", "hjYnse"},
    {"JMSE", "减免税额", "hjJmse"},
    {"", "应扣缴税额", "hjYingkjse"},
    {"YSBSE", "已扣缴税额", "hjYkjse"},
    {"SJYNSE", "应补退税额", "hjYbtse"},
};

// Appends "<name>value</name>" to out.
void AppendTag(std::string& out, const char* name, const std::string& value) {
    const size_t n = std::char_traits<char>::length(name);
    out += '<';
    out.append(name, n);
    out += '>';
    out += value;
    out += "</";
    out.append(name, n);
    out += '>';
}

std::string Tag(const char* name, const std::string& value) {
    std::string out;
    out.reserve(value.size() + 2 * std::char_traits<char>::length(name) + 5);
    out += '<';
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += '>';
    return out;
}

// The text of a number in exponent form ("1e+05") as plain decimals
// ("100000"); any other text unchanged. The database's text of a real
// number may take the shorter exponent form, which no TaxML amount uses.
std::string PlainNumberText(const std::string& text) {
    if (text.find_first_of("eE") == std::string::npos) return text;
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d)) return text;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : text;
}

// A value the layout writes without escaping: escaped only when it would
// otherwise break the document ("&", "<" or ">"), so that every ordinary
// value (an apostrophe in a name too) keeps its exact bytes.
std::string SafeText(IBaseFuncs* base, const std::string& text) {
    return text.find_first_of("&<>") == std::string::npos ? text : base->XmlEscape(text);
}

// An amount as the database's text form of the value read.
std::string AmountText(IQuery* q, int32_t index) {
    if (q->IsNull(index)) return "";
    return PlainNumberText(q->AsString(index));
}

std::string TextAt(IQuery* q, int32_t index) { return q->IsNull(index) ? std::string() : q->AsString(index); }

// A stored date as "yyyy-MM-dd"; empty when the text holds no date.
std::string DateText(const std::string& stored) {
    std::string t = TrimText(stored);
    if (t.empty()) return "";
    auto d = ParseDateTimeText(t);
    return d ? d->Format("yyyy-mm-dd") : std::string();
}

// Short decimal of a rate in percent divided by 100 (20 -> "0.2",
// 99.99 -> "0.9999"), exact: six decimals of the scaled value.
std::string RateText(Currency percent) {
    int64_t s = percent.Scaled();
    bool neg = s < 0;
    uint64_t a = neg ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
    std::string out = (neg ? "-" : "") + std::to_string(a / 1000000);
    uint64_t frac = a % 1000000;
    if (frac != 0) {
        std::string f = std::to_string(frac);
        f.insert(0, 6 - f.size(), '0');
        while (!f.empty() && f.back() == '0') f.pop_back();
        out += "." + f;
    }
    if (out == "-0") out = "0";
    return out;
}

// Whether a total reaches the limit. The exact value is whole yuan plus
// scaled fraction; beyond what an int64 holds the real sum decides.
bool OverLimit(IQuery* q, const std::string& column) {
    double whole = q->AsFloatByName(column + "_W");
    double frac = q->AsFloatByName(column + "_F");
    if (std::fabs(whole) < 1e14 && std::fabs(frac) < 1e15)
        return static_cast<int64_t>(whole) * Currency::Scale + std::llround(frac) >= kTotalLimitScaled;
    return q->AsFloatByName(column + "HJ") >= 1e13;
}

bool TaxToWithholdOverLimit(IQuery* q) {
    double w[2] = {q->AsFloatByName("YNSE_W"), q->AsFloatByName("JMSE_W")};
    double f[2] = {q->AsFloatByName("YNSE_F"), q->AsFloatByName("JMSE_F")};
    if (std::fabs(w[0]) < 1e14 && std::fabs(w[1]) < 1e14 && std::fabs(f[0]) < 1e15 && std::fabs(f[1]) < 1e15) {
        int64_t ynse = static_cast<int64_t>(w[0]) * Currency::Scale + std::llround(f[0]);
        int64_t jmse = static_cast<int64_t>(w[1]) * Currency::Scale + std::llround(f[1]);
        return ynse - jmse >= kTotalLimitScaled;
    }
    return q->AsFloatByName("YKJSEHJ") >= 1e13;
}

// Appends the kept entries to the open file and empties the list.
void WriteBlock(std::ofstream& out, std::vector<std::string>& lines, const std::string& path) {
    for (const auto& line : lines) out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
    lines.clear();
    if (!out) throw std::runtime_error(FormatMessageText(kMsgOpenFile, {path}));
}

// The totals and the closing text of both forms, then the last block.
void FinishReport(std::ofstream& out, std::vector<std::string>& lines, const std::string& totalsText,
                  const std::string& path) {
    lines.push_back(std::string("   </kjgrsdsbgbs>") + kCRLF + "   <kjgrsdsbgbHj>");
    lines.push_back(totalsText);
    lines.push_back(std::string("   </kjgrsdsbgbHj>") + kCRLF + "  </body>" + kCRLF +
                    "  <bodyAffix>text</bodyAffix> </kjgrsdsbgbBzds>");
    lines.push_back("</taxML>");
    WriteBlock(out, lines, path);
    out.close();
    if (!out) throw std::runtime_error(FormatMessageText(kMsgOpenFile, {path}));
}

std::ofstream CreateFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(FormatMessageText(kMsgOpenFile, {path}));
    return out;
}

int32_t QueryFailed(IQuery* q, IDBMechanism* db) {
    LogError("[TGenerateRptFileKJBGB.GenerateRptKJBGB]" + (q ? q->LastError() : db->LastError()));
    return -1;
}

// The report-filling mode; the standard form's "" without the manager.
std::string FillMode() {
    auto modes = ReportFillModeManager();
    return modes ? modes->GetFillMode() : std::string();
}

Currency AmountOfText(const std::string& text) {
    auto v = Currency::Parse(text);
    return v ? *v : Currency();
}

int64_t IntegerOfText(const std::string& text) {
    int64_t v = 0;
    return ParseIntegerText(text, INT64_MIN, INT64_MAX, v) == TParseStatus::Ok ? v : 0;
}

}  // namespace

// The agent's values of the head, read once per report.
struct TGenerateRptFileKJBGB::THeadValues {
    std::string Kjywrsbh, Kjywrmc, HyDm, DjzclxDm, Kjywrdjxh, Skssqq, Skssqz, Today, Fddbrfzrxm, Jbrxm, SlswjgDm,
        SlswjgMc, SblxDm, Kjywrsshybz, SsglyDm, Sffbmsb, Bmbh, Bmmc, Tfdwdjxh;
};

TGenerateRptFileKJBGB::TGenerateRptFileKJBGB() { FMxIndex.reserve(256); }

TGenerateRptFileKJBGB::~TGenerateRptFileKJBGB() = default;

std::string TGenerateRptFileKJBGB::MxKey(const std::string& nsrid, const std::string& sdyf, const std::string& sdxm) {
    return nsrid + "_" + sdyf + "_" + sdxm;
}

// --- simple operations ----------------------------------------------------------

std::string TGenerateRptFileKJBGB::GetReportCode() {
    return FillMode() == kExtendedFillMode ? "BDA0619908" : "BDA0610135";
}

std::string TGenerateRptFileKJBGB::GetSSRQ(bool start) {
    if (!FDeclareInfo) return "";
    std::string sdyf = FDeclareInfo->GetSDYF();
    auto base = HostBaseFuncs();
    return start ? base->FirstDayOfMonth(sdyf) : base->LastDayOfMonth(sdyf);
}

std::string TGenerateRptFileKJBGB::GetStatSQL() {
    std::string sdyf = FDeclareInfo ? FDeclareInfo->GetSDYF() : std::string();
    if (FIsCZTF) return FormatSql(kSqlStatCZTF, sdyf);
    return FormatSql(kSqlStat, sdyf, HostKjywrInfo()->GetKJYWRID());
}

// The agent file is in f_KjywrFile.cpp, the two attachments in
// f_Attachments.cpp.

bool TGenerateRptFileKJBGB::AnyTaxNsrToRegister() {
    auto taxNsrs = TaxNsrManager();
    if (!taxNsrs) return false;
    auto list = FIsCZTF ? taxNsrs->GetAllCompanyTaxNsr() : taxNsrs->GetAllTaxNsr();
    if (!list) return false;
    const int32_t count = list->Count();
    for (int32_t i = 0; i < count; ++i)
        if (auto nsr = list->Item(i); nsr && nsr->GetDJBZ() == 1) return true;
    return false;
}

// --- the step table ----------------------------------------------------------------

int32_t TGenerateRptFileKJBGB::GenerateBusinessReportFile(bool& needNsrFiles, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateBusinessReportFile", -1, [&]() -> int32_t {
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        auto step = [&](const char* text) {
            progress->SetText(text);
            ProcessMessages();
        };
        auto done = [&](int32_t position) {
            progress->SetPosition(position);
            ProcessMessages();
        };

        step("正在组织扣缴报告表文件");
        const std::string mode = FillMode();
        if (mode.empty()) {
            if (GenerateRptKJBGB(progress.get()) != 0) return -1;
        } else if (mode == kExtendedFillMode) {
            if (GenerateRptKJBGB_GD(progress.get()) != 0) return -1;
        }
        done(40);

        if (needNsrFiles && AnyTaxNsrToRegister()) {
            step("正在组织纳税人基础信息文件");
            if (GenerateRptNSRJCXX(progress.get()) != 0) return -1;
            done(60);
            if (!FIsCZTF) {
                step("正在组织纳税人预登记文件");
                if (GenerateRptNSRYDJ(progress.get()) != 0) return -1;
                done(65);
            }
            needNsrFiles = false;
        }
        if (!FIsCZTF) {
            step("正在组织企业信息文件");
            if (GenerateRptKJYWRXX(progress.get()) != 0) return -1;
            done(70);
        }
        // 1: nothing to report, no file; the run goes on.
        step("正在组织减免信息报文");
        if (GenerateRptJMSX_SJ(progress.get()) < 0) return -1;
        done(75);

        if (FDeclareKind == 1) {
            step("正在组织局端初始化报文");
            if (GenerateRptRevenueInfo() != 0) return -1;
            done(80);
        }
        if (!FIsCZTF) {
            step("正在组织商业健康保险信息报文");
            if (GenerateRptSYJKBS(progress.get()) != 0) return -1;
            done(85);
        }
        auto operators = FIsCZTF ? ComPtr<ICZYManager>() : CZYManager();
        if (operators && operators->GetMode() == 1 && !operators->GetCurName().empty()) {
            step("正在组织操作员信息报文");
            if (GenerateRptCZYXX() != 0) return -1;
            done(90);
        }
        step("正在组织人员信息报文。");
        if (GenerateRptZZRXXFJXX(progress.get()) != 0) return -1;
        done(92);
        step("正在组织扣缴报告附加信息");
        if ((FIsCZTF ? GenerateRptKJBBGFJXX_CZTF(progress.get()) : GenerateRptKJBBGFJXX(progress.get())) != 0)
            return -1;
        done(95);
        return 0;
    });
}

// --- shared parts of both forms ----------------------------------------------------

TGenerateRptFileKJBGB::THeadValues TGenerateRptFileKJBGB::ReadHead(IKjywrInfo* agent) {
    auto base = HostBaseFuncs();
    THeadValues h;
    h.Kjywrsbh = SafeText(base.get(), agent->GetNSRSBH());
    h.Kjywrmc = base->XmlEscape(agent->GetKJYWRMC());
    h.HyDm = SafeText(base.get(), agent->GetValue("HYDM"));
    h.DjzclxDm = SafeText(base.get(), agent->GetValue("DJZCLXDM"));
    h.Kjywrdjxh = SafeText(base.get(), agent->GetDJXH());
    h.Skssqq = GetSSRQ(true);
    h.Skssqz = GetSSRQ(false);
    h.Today = clock::Now().Format("yyyy-mm-dd");
    h.Fddbrfzrxm = base->XmlEscape(agent->GetValue("FDDBR"));
    h.Jbrxm = base->XmlEscape(agent->GetValue("LXR"));
    h.SlswjgDm = SafeText(base.get(), agent->GetSWJGDM());
    h.SlswjgMc = base->XmlEscape(agent->GetValue("SLSWJGMC"));
    h.SblxDm = std::to_string(FDeclareInfo->GetSBLX());
    h.Kjywrsshybz = IntegerOfText(agent->GetValue("TDHYBZ")) != 0 ? "1" : "0";
    h.SsglyDm = SafeText(base.get(), agent->GetValue("SSGLYDM"));
    bool departments = IntegerOfText(agent->GetValue("BMMS")) == 1 && IntegerOfText(agent->GetValue("BMKG")) != 0;
    h.Sffbmsb = departments ? "Y" : "N";
    // The agent table keeps no department name: bmmc stays empty then.
    h.Bmbh = departments ? SafeText(base.get(), agent->GetValue("BMBH")) : "";
    h.Bmmc = departments ? SafeText(base.get(), agent->GetValue("BMMC")) : "";
    h.Tfdwdjxh = FIsCZTF ? h.Kjywrdjxh : "";
    return h;
}

std::string TGenerateRptFileKJBGB::FormatHead(const THeadValues& h, const std::string& kjrs, bool extended) {
    std::string out;
    out += Tag("kjywrsbh", h.Kjywrsbh);
    out += Tag("kjywrmc", h.Kjywrmc);
    out += Tag("hyDm", h.HyDm);
    out += Tag("djzclxDm", h.DjzclxDm);
    out += Tag("kjywrdjxh", h.Kjywrdjxh);
    out += Tag("skssqq", h.Skssqq);
    out += Tag("skssqz", h.Skssqz);
    out += Tag("tbrq1", h.Today);
    out += Tag("sbrq", h.Today);
    out += Tag("dlsbrq", h.Today);
    out += Tag("kjrs", kjrs);
    out += Tag("fddbrfzrxm", h.Fddbrfzrxm);
    out += Tag("jbrxm", h.Jbrxm);
    out += Tag("slrxm", "");
    out += Tag("slrDm", "99999999999");
    out += Tag("dljgbsrxm", "");
    out += Tag("dljbrzyzjhm", "");
    out += Tag("slrq", h.Today);
    out += Tag("lrrq", h.Today);
    out += Tag("slswjgDm", h.SlswjgDm);
    out += Tag("slswjgMc", h.SlswjgMc);
    out += Tag("sblxDm", h.SblxDm);
    out += Tag("kjywrsshybz", h.Kjywrsshybz);
    out += Tag("dljg", "");
    out += Tag("ssglyDm", h.SsglyDm);
    out += Tag("ykwk", "N");
    if (extended) return out;
    out += Tag("sffbmsb", h.Sffbmsb);
    out += Tag("bmbh", h.Bmbh);
    out += Tag("bmmc", h.Bmmc);
    out += Tag("cztfbz", FIsCZTF ? "1" : "0");
    out += Tag("sftfdwsb", FIsCZTF ? "1" : "0");
    out += Tag("tfdwdjxh", h.Tfdwdjxh);
    return out;
}

std::string TGenerateRptFileKJBGB::DocumentStart(const std::string& schemaFile, bool blankBeforeSchema) {
    auto base = HostBaseFuncs();
    std::string ns = base->XmlEscape(HostSysConfig()->GetText(setting::TaxMLNamespace, ""));
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kCRLF +
           "<taxML xsi:type=\"kjgrsdsbgbYwbw\" xmlbh=\"String\" bbh=\"v1.1\" xmlmc=\"String\" xsi:schemaLocation=\"" +
           ns + (blankBeforeSchema ? " " : "") + schemaFile + "\" xmlns=\"" + ns + "\" xmlns:xsi=\"" +
           kSchemaInstanceNs + "\">";
}

std::vector<std::string> TGenerateRptFileKJBGB::SummaryIds(IKjywrInfo* agent) {
    std::string code = CodeDictionary()->GetSWJGDM("ZZLX", kZzlxSummaryLine);
    if (code.empty()) code = kZzlxSummaryLine;
    return {UpperCase("XX" + agent->GetNSRSBH() + "_" + code),
            UpperCase(std::string(kSummaryPrefixOther) + "_" + code)};
}

bool TGenerateRptFileKJBGB::IsSummaryRow(const std::vector<std::string>& summaryIds, const std::string& nsrid) const {
    std::string id = UpperCase(nsrid);
    for (const auto& s : summaryIds)
        if (id == s) return true;
    return false;
}

// The name goes through the placeholder test; a name holding "&", "<" or
// ">" reaches the file escaped (kept value too), so it cannot break the
// document, and any other name keeps its bytes.
std::string TGenerateRptFileKJBGB::NameValue(const std::string& name) {
    auto base = HostBaseFuncs();
    int32_t before = FPlaceholderCount;
    std::string value = GetXmlTextValue(name);
    if (FPlaceholderCount == before) return SafeText(base.get(), value);
    size_t at = static_cast<size_t>(before);
    if (at < FPlaceholders.size()) FPlaceholders[at] = SafeText(base.get(), FPlaceholders[at]);
    return value;
}

// --- the standard form ------------------------------------------------------------

int32_t TGenerateRptFileKJBGB::GenerateRptKJBGB(IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptKJBGB", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        FPlaceholderCount = 0;
        auto base = HostBaseFuncs();
        auto dict = CodeDictionary();
        auto db = HostDB();
        auto agent = HostKjywrInfo();
        const std::string sdyf = FDeclareInfo->GetSDYF();
        const int32_t kjywrid = agent->GetKJYWRID();

        const std::string path = WorkDirectory() + kStandardFile;
        std::ofstream out = CreateFile(path);
        std::vector<std::string> lines;
        lines.push_back(DocumentStart("TaxMLBDA0610135_v1.1.xsd", true));
        lines.push_back(std::string(" <kjgrsdsbgbBzds>") + kCRLF + "  <head>");

        // Totals first: they decide whether there is anything to declare.
        auto totals = db->NewQuery(FIsCZTF ? FormatSql(kSqlTotalsCZTF, sdyf) : FormatSql(kSqlTotals, sdyf, kjywrid));
        // A query that cannot be opened leaves the record to the database
        // layer; the log keeps its reason.
        if (!totals || !totals->Open()) return QueryFailed(totals.get(), db.get());
        std::string totalsText;
        for (const auto& t : kTotals) {
            std::string column = *t.Column ? std::string(t.Column) + "HJ" : std::string("YKJSEHJ");
            totalsText += Tag(t.Element, AmountText(totals.get(), totals->FieldIndex(column)));
        }
        const int64_t count = totals->Eof() ? 0 : totals->AsIntegerByName("count1");
        if (count <= 0) {
            LogError(kMsgNoData);
            SetError(FErrorInfo.get(), ErrUserAction, kMsgNoData);
            return -1;
        }
        for (const auto& t : kTotals) {
            bool over = *t.Column ? OverLimit(totals.get(), t.Column) : TaxToWithholdOverLimit(totals.get());
            if (over) {
                SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgTotalLimit, {t.Name}));
                return -1;
            }
        }
        totals->Close();
        // One entry per row: made room for at once, not grown row by row.
        FMxIndex.reserve(FMxIndex.size() + static_cast<size_t>(count));
        FNsrIdList.reserve(FNsrIdList.size() + static_cast<size_t>(count));

        lines.push_back(FormatHead(ReadHead(agent.get()), std::to_string(count), false));
        lines.push_back(std::string("  </head>") + kCRLF + "  <body>" + kCRLF + "   <kjgrsdsbgbs>");

        auto rows = db->NewQuery(FIsCZTF ? FormatSql(kSqlDetailCZTF, sdyf) : FormatSql(kSqlDetail, sdyf, kjywrid));
        if (!rows || !rows->Open()) return QueryFailed(rows.get(), db.get());
        FNsrIdList.clear();
        FMxIndex.clear();
        const bool skipZeroRows = HostSysConfig()->GetBoolean(setting::ZeroRowSwitch, false);
        const std::vector<std::string> summaryIds = SummaryIds(agent.get());
        static constexpr int32_t zeroColumns[] = {cSRE,      cMSSD,  cYLBX, cYLOBX,    cSYBX,    cZFGJJ,
                                                  cCCYZ,     cYXKCSF, cQT,   cSQKCXMHJ, cZYKCJZE, cYNSSDE};
        int32_t xh = 0;
        for (; !rows->Eof(); rows->Next(), ProcessMessages()) {
            IQuery* q = rows.get();
            const std::string nsrid = TextAt(q, cNSRID);
            if (skipZeroRows) {
                double sum = 0;
                for (int32_t c : zeroColumns) sum += q->AsFloat(c);
                if (sum <= 0) {
                    FNsrIdList.insert(nsrid);
                    continue;
                }
            }
            ++xh;
            const bool summary = IsSummaryRow(summaryIds, nsrid);
            const std::string zzlx = TextAt(q, cZZLX);
            const std::string zzlxdm = summary ? "" : dict->GetSWJGDM("ZZLX", zzlx);
            const std::string zzhm = summary ? "" : base->XmlEscape(TextAt(q, cZZHM));
            if (!summary) {
                const std::string xm = TextAt(q, cXM);
                if (TrimText(xm).empty() || TrimText(zzlxdm).empty() || TrimText(zzhm).empty()) {
                    LogError(FormatMessageText(kLogEmptyPerson, {xm, zzlxdm, zzhm}));
                    SetError(FErrorInfo.get(), ErrUserAction, kMsgAbnormalData);
                    return -1;
                }
            }

            FPlaceholderCount = 0;
            const std::string sdxm = TextAt(q, cSDXM);
            const Currency ynse = q->AsCurrency(cYNSE), jmse = q->AsCurrency(cJMSE), sl = q->AsCurrency(cSL);
            std::string row;
            row.reserve(1536);
            row += "<kjgrsdsbgbMx>";
            AppendTag(row, "xh", std::to_string(xh));
            AppendTag(row, "sfmxsb", summary ? "0" : "1");
            AppendTag(row, "nsrxm", summary ? "" : NameValue(TextAt(q, cXM)));
            AppendTag(row, "zzlxdm", zzlxdm);
            AppendTag(row, "zzlxmc", summary ? "" : base->XmlEscape(dict->GetName("ZZLX", zzlx)));
            AppendTag(row, "zzhm", zzhm);
            AppendTag(row, "nsrsbh", base->XmlEscape(TextAt(q, cNSRSBH)));
            AppendTag(row, "djxh", "");
            AppendTag(row, "btfdwdjxh", SafeText(base.get(), GetDjxhByKjywrid(TextAt(q, cKJYWRID))));
            AppendTag(row, "sdxmdm", dict->GetSWJGDM("SDXM", sdxm));
            AppendTag(row, "sdxmmc", base->XmlEscape(dict->GetName("SDXM", sdxm)));
            AppendTag(row, "sdqjq", DateText(TextAt(q, cQSRQ)));
            AppendTag(row, "sdqjz", DateText(TextAt(q, cZZRQ)));
            AppendTag(row, "sre", AmountText(q, cSRE));
            AppendTag(row, "mssdje", AmountText(q, cMSSD));
            AppendTag(row, "ylbxje", AmountText(q, cYLBX));
            AppendTag(row, "yilbxje", AmountText(q, cYLOBX));
            AppendTag(row, "sybxje", AmountText(q, cSYBX));
            AppendTag(row, "zfgjjje", AmountText(q, cZFGJJ));
            AppendTag(row, "ccyzje", AmountText(q, cCCYZ));
            AppendTag(row, "yxkcdfye", AmountText(q, cYXKCSF));
            AppendTag(row, "sqkcxmqtje", q->AsCurrency(cQT).ToShort());
            AppendTag(row, "sqkcxmjehj", AmountText(q, cSQKCXMHJ));
            AppendTag(row, "jcfye", AmountText(q, cFYKCBZ));
            AppendTag(row, "zykcdjze", AmountText(q, cZYKCJZE));
            AppendTag(row, "ynssde", AmountText(q, cYNSSDE));
            AppendTag(row, "sl1", RateText(sl));
            AppendTag(row, "sskcs", AmountText(q, cSSKCS));
            AppendTag(row, "zspmDm", dict->GetValue("SDXM", sdxm, "SMDM"));
            AppendTag(row, "ynse", AmountText(q, cYNSE));
            AppendTag(row, "jmse", AmountText(q, cJMSE));
            AppendTag(row, "yingkjse", (ynse - jmse).ToShort());
            AppendTag(row, "ykjse", AmountText(q, cYSBSE));
            AppendTag(row, "ybtse", AmountText(q, cSJYNSE));
            AppendTag(row, "bz", base->XmlEscape(TextAt(q, cBZ)));
            const std::string gj = TextAt(q, cGJ);
            AppendTag(row, "gjhdqszdm", SafeText(base.get(), gj));
            AppendTag(row, "gjhdqmc", gj.empty() ? "" : SafeText(base.get(), dict->GetName("GJ", gj)));
            row += "</kjgrsdsbgbMx>";

            if (sl >= Currency::FromYuan(100)) {
                SetError(FErrorInfo.get(), ErrUserAction, kMsgRate100);
                return -1;
            }
            lines.push_back(RestorePlaceholders(row));
            FNsrIdList.insert(nsrid);
            FMxIndex[MxKey(nsrid, sdyf, sdxm)] = xh;
            if (lines.size() >= FBlockEntries) WriteBlock(out, lines, path);
        }
        if (!rows->Success()) return QueryFailed(rows.get(), db.get());

        FinishReport(out, lines, totalsText, path);
        FFileList.push_back(path);
        return 0;
    });
}

// --- the extended form -------------------------------------------------------------
//
// Values of a tax item (host ITaxItem) by column: the detail table's own
// columns, and these that the host derives for the extension elements:
//   JSRE    net income (SRE - MSSD)          GJ, GJMC  nationality code, name
//   SKFDFS  tax-bearing method (code)        SDZM      income sub-item
//   GZFDBL, GZFDSK  employer-borne ratio and tax
//   JNSFYGDJZCS (1 = resident), BYZHGZTS, YCLJZCTS, SREJNQYZF, SREJWQYZF,
//   HSSREJNQYZF, HSSREJWQYZF, YGYNSE: the foreign-salary values.
// A column the host does not keep reads as empty text and 0. The
// taxpayer's Chinese name, treaty flag and position code are its columns
// ZWXM, SSXDBZ and ZWDM.

namespace {

// Sums of one block of the extended totals.
struct TExtendedSums {
    Currency Sre, Mssd, Ylbx, Ylobx, Sybx, Zfgjj, Ccyz, Yxkcsf, Qt, Sqkcxmhj, Jcfy, Zykcjze, Ynssde, Ynse, Jmse,
        Yingkjse, Ykjse, Ybtse, Hssre;
};

std::string Fixed(Currency v) { return v.ToFixed(2); }

std::string FormatBlockSums(const TExtendedSums& s, bool foreign) {
    std::string out;
    out += Tag("sreHj", Fixed(s.Sre));
    out += Tag("mssdjeHj", Fixed(s.Mssd));
    out += Tag("ylbxjeHj", Fixed(s.Ylbx));
    out += Tag("yilbxjeHj", Fixed(s.Ylobx));
    out += Tag("sybxjeHj", Fixed(s.Sybx));
    out += Tag("zfgjjjeHj", Fixed(s.Zfgjj));
    out += Tag("ccyzjeHj", Fixed(s.Ccyz));
    out += Tag("yxkcdfyeHj", Fixed(s.Yxkcsf));
    out += Tag("sqkcxmqtjeHj", Fixed(s.Qt));
    out += Tag("sqkcxmjehjHj", Fixed(s.Sqkcxmhj));
    out += Tag("jcfyeHj", Fixed(s.Jcfy));
    out += Tag("zykcdjzeHj", Fixed(s.Zykcjze));
    out += Tag("ynssdeHj", Fixed(s.Ynssde));
    out += Tag("ynseHj", Fixed(s.Ynse));
    out += Tag("jmseHj", Fixed(s.Jmse));
    out += Tag("yingkjseHj", Fixed(s.Yingkjse));
    out += Tag("ykjseHj", Fixed(s.Ykjse));
    out += Tag("ybtseHj", Fixed(s.Ybtse));
    out += Tag("hssreHj", Fixed(s.Hssre));
    out += Tag("gzfdskHj", "0.00");
    if (foreign)
        for (const char* name : {"srejnqyzfHj", "srejwqyzfHj", "hssrejnqyzfHj", "hssrejwqyzfHj", "kdjseHj", "ygynseHj"})
            out += Tag(name, "0.00");
    return out;
}

}  // namespace

int32_t TGenerateRptFileKJBGB::GenerateRptKJBGB_GD(IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptKJBGB_GD", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        auto base = HostBaseFuncs();
        auto dict = CodeDictionary();
        auto agent = HostKjywrInfo();
        const std::string sdyf = FDeclareInfo->GetSDYF();

        const std::string path = WorkDirectory() + kExtendedFile;
        std::ofstream out = CreateFile(path);
        std::vector<std::string> lines;

        auto reports = ReportManagement();
        ComPtr<ITaxItemManager> managers[2] = {reports->GetTaxItemManager(1), reports->GetTaxItemManager(2)};
        if (!managers[0] || !managers[1]) {
            LogError(kMsgNoTaxItemManager);
            SetError(FErrorInfo.get(), ErrCodeException, kMsgNoTaxItemManager);
            return -1;
        }
        auto items = managers[0]->NewTaxItemList();
        if (!items) throw std::runtime_error(kMsgNoTaxItemManager);
        for (auto& manager : managers) {
            if (manager->LoadTaxItems(items.get(), sdyf, view) != 0) {
                CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
                return -1;
            }
        }

        int64_t threshold = HostSysConfig()->GetInteger(setting::FlushThreshold, 1000);
        if (threshold < 1) threshold = 1;
        const int32_t count = items->Count();
        lines.push_back(DocumentStart("TaxMLBd_BDA0619908_v1.0.xsd", false));
        lines.push_back(std::string(" <kjgrsdsbgbBzds>") + kCRLF + "  <head>");
        lines.push_back(FormatHead(ReadHead(agent.get()), std::to_string(count), true));
        lines.push_back(std::string("  </head>") + kCRLF + "  <body>" + kCRLF + "   <kjgrsdsbgbs>");

        const std::vector<std::string> summaryIds = SummaryIds(agent.get());
        TExtendedSums all, inside, outside;
        for (int32_t i = 0; i < count; ++i, ProcessMessages()) {
            auto item = items->Item(i);
            if (!item) continue;
            auto nsr = item->GetTaxNsr();
            const bool summary = IsSummaryRow(summaryIds, item->GetNSRID());
            const bool foreign = nsr && nsr->IsForeign();
            const std::string sdxm = item->GetText("SDXM");
            const std::string zzlx = nsr ? nsr->GetZZLX() : std::string();

            // Detail amounts: SRE and the named text values as the item
            // keeps them; the rest as exact amounts.
            const Currency sre = item->GetAmount("SRE");
            const char* textColumns[] = {"MSSD", "YLBX", "YLOBX", "SYBX", "ZFGJJ", "CCYZ", "YXKCSF", "SQKCXMHJ"};
            std::string texts[8];
            for (int k = 0; k < 8; ++k) texts[k] = item->GetText(textColumns[k]);
            const Currency qt = AmountOfText(item->GetText("QT"));
            const Currency jcfy = item->GetAmount("FYKCBZ"), zykcjze = item->GetAmount("ZYKCJZE"),
                           ynssde = item->GetAmount("YNSSDE"), sskcs = item->GetAmount("SSKCS"),
                           ynse = item->GetAmount("YNSE"), jmse = item->GetAmount("JMSE"),
                           ykjse = item->GetAmount("YSBSE"), ybtse = item->GetAmount("SJYNSE"),
                           sl = item->GetAmount("SL"), jsre = item->GetAmount("JSRE");

            FPlaceholderCount = 0;
            std::string row;
            row.reserve(1536);
            row += "<kjgrsdsbgbMx>";
            AppendTag(row, "xh", std::to_string(i + 1));
            AppendTag(row, "sfmxsb", summary ? "0" : "1");
            AppendTag(row, "nsrxm", summary || !nsr ? "" : NameValue(nsr->GetXM()));
            AppendTag(row, "zzlxdm", summary ? "" : dict->GetSWJGDM("ZZLX", zzlx));
            AppendTag(row, "zzlxmc", summary ? "" : base->XmlEscape(dict->GetName("ZZLX", zzlx)));
            AppendTag(row, "zzhm", summary || !nsr ? "" : base->XmlEscape(nsr->GetZZHM()));
            AppendTag(row, "nsrsbh", nsr ? base->XmlEscape(nsr->GetNSRSBH()) : "");
            AppendTag(row, "djxh", "");
            AppendTag(row, "sdxmdm", dict->GetSWJGDM("SDXM", sdxm));
            AppendTag(row, "sdxmmc", base->XmlEscape(dict->GetName("SDXM", sdxm)));
            const std::string qsrq = DateText(item->GetText("QSRQ")), zzrq = DateText(item->GetText("ZZRQ"));
            AppendTag(row, "sdqjq", qsrq);
            AppendTag(row, "sdqjz", zzrq);
            AppendTag(row, "sre", sre.ToShort());
            AppendTag(row, "mssdje", texts[0]);
            AppendTag(row, "ylbxje", texts[1]);
            AppendTag(row, "yilbxje", texts[2]);
            AppendTag(row, "sybxje", texts[3]);
            AppendTag(row, "zfgjjje", texts[4]);
            AppendTag(row, "ccyzje", texts[5]);
            AppendTag(row, "yxkcdfye", texts[6]);
            AppendTag(row, "sqkcxmqtje", qt.ToShort());
            AppendTag(row, "sqkcxmjehj", texts[7]);
            AppendTag(row, "jcfye", jcfy.ToShort());
            AppendTag(row, "zykcdjze", zykcjze.ToShort());
            AppendTag(row, "ynssde", ynssde.ToShort());
            AppendTag(row, "sl1", RateText(sl));
            AppendTag(row, "sskcs", sskcs.ToShort());
            AppendTag(row, "zspmDm", dict->GetValue("SDXM", sdxm, "SMDM"));
            AppendTag(row, "ynse", ynse.ToShort());
            AppendTag(row, "jmse", jmse.ToShort());
            AppendTag(row, "yingkjse", (ynse - jmse).ToShort());
            AppendTag(row, "ykjse", ykjse.ToShort());
            AppendTag(row, "ybtse", ybtse.ToShort());
            AppendTag(row, "bz", "");
            const std::string gj = item->GetText("GJ");
            AppendTag(row, "gjhdqszdm", gj.empty() ? "" : dict->GetSWJGDM("GJ", gj));
            AppendTag(row, "gjhdqmc", SafeText(base.get(), item->GetText("GJMC")));

            const std::string skfdfs = std::to_string(IntegerOfText(item->GetText("SKFDFS")));
            const std::string sdzm = SafeText(base.get(), item->GetText("SDZM"));
            row += "<kjgrsdsbgbMxXpzd>";
            AppendTag(row, "sfgnry", foreign ? "N" : "Y");
            AppendTag(row, "srssqq", qsrq);
            AppendTag(row, "srssqz", zzrq);
            AppendTag(row, "sdzmDm", sdzm);
            AppendTag(row, "sdzmMc", sdzm);
            AppendTag(row, "sre", jsre.ToShort());
            AppendTag(row, "hssre", sre.ToShort());
            AppendTag(row, "skfdfsDm", skfdfs);
            AppendTag(row, "skfdfsMc", skfdfs);
            AppendTag(row, "gzfdbl", item->GetAmount("GZFDBL").ToShort());
            AppendTag(row, "gzfdsk", item->GetAmount("GZFDSK").ToShort());
            // Foreign persons' values; the foreign-salary ones only on
            // the foreign-salary item.
            std::string wjrzwmc, sfssxdghdq, zwDm, zwMc, jnsfygdjzcs;
            if (foreign) {
                const std::string zwdm = TrimText(nsr->GetValue("ZWDM"));
                wjrzwmc = SafeText(base.get(), nsr->GetValue("ZWXM"));
                sfssxdghdq = IntegerOfText(nsr->GetValue("SSXDBZ")) != 0 ? "Y" : "N";
                zwDm = std::to_string(IntegerOfText(zwdm));
                zwMc = zwdm.empty() ? "" : SafeText(base.get(), dict->GetName("GW", zwdm));
            }
            const bool foreignSalary = foreign && item->IsForeignSalary();
            if (foreignSalary) jnsfygdjzcs = IntegerOfText(item->GetText("JNSFYGDJZCS")) == 1 ? "Y" : "N";
            AppendTag(row, "wjrzwmc", wjrzwmc);
            AppendTag(row, "sfssxdghdq", sfssxdghdq);
            AppendTag(row, "jnsfygdjzcs", jnsfygdjzcs);
            AppendTag(row, "zwDm", zwDm);
            AppendTag(row, "zwMc", zwMc);
            AppendTag(row, "zhjzqkDm", "");
            AppendTag(row, "zhjzqkMc", "");
            auto salary = [&](const char* column) {
                return foreignSalary ? item->GetAmount(column).ToShort() : std::string();
            };
            AppendTag(row, "byzhgzts", salary("BYZHGZTS"));
            AppendTag(row, "ycljzcts", salary("YCLJZCTS"));
            AppendTag(row, "srejnqyzf", salary("SREJNQYZF"));
            AppendTag(row, "srejwqyzf", salary("SREJWQYZF"));
            AppendTag(row, "hssrejnqyzf", salary("HSSREJNQYZF"));
            AppendTag(row, "hssrejwqyzf", salary("HSSREJWQYZF"));
            AppendTag(row, "kdjse", "");
            AppendTag(row, "ygynse", salary("YGYNSE"));
            AppendTag(row, "jsjg", "");
            row += "</kjgrsdsbgbMxXpzd></kjgrsdsbgbMx>";

            lines.push_back(RestorePlaceholders(row));

            for (TExtendedSums* s : {&all, foreign ? &outside : &inside}) {
                s->Sre += s == &all ? sre : jsre;
                s->Hssre += sre;
                s->Mssd += AmountOfText(texts[0]);
                s->Ylbx += AmountOfText(texts[1]);
                s->Ylobx += AmountOfText(texts[2]);
                s->Sybx += AmountOfText(texts[3]);
                s->Zfgjj += AmountOfText(texts[4]);
                s->Ccyz += AmountOfText(texts[5]);
                s->Yxkcsf += AmountOfText(texts[6]);
                s->Qt += qt;
                s->Sqkcxmhj += AmountOfText(texts[7]);
                s->Jcfy += jcfy;
                s->Zykcjze += zykcjze;
                s->Ynssde += ynssde;
                s->Ynse += ynse;
                s->Jmse += jmse;
                s->Yingkjse += ynse - jmse;
                s->Ykjse += ykjse;
                s->Ybtse += ybtse;
            }
            if (lines.size() >= static_cast<size_t>(threshold)) WriteBlock(out, lines, path);
        }

        std::string totalsText;
        totalsText += Tag("hjSre", Fixed(all.Sre));
        totalsText += Tag("hjMssdje", Fixed(all.Mssd));
        totalsText += Tag("hjYlbxje", Fixed(all.Ylbx));
        totalsText += Tag("hjYilbxje", Fixed(all.Ylobx));
        totalsText += Tag("hjSybxje", Fixed(all.Sybx));
        totalsText += Tag("hjZfgjjje", Fixed(all.Zfgjj));
        totalsText += Tag("hjCcyzje", Fixed(all.Ccyz));
        totalsText += Tag("hjYxkcdfye", Fixed(all.Yxkcsf));
        totalsText += Tag("hjSqkcxmqtje", Fixed(all.Qt));
        totalsText += Tag("hjSqkcxmjehj", Fixed(all.Sqkcxmhj));
        totalsText += Tag("hjJcfye", Fixed(all.Jcfy));
        totalsText += Tag("hjZykcdjze", Fixed(all.Zykcjze));
        totalsText += Tag("hjYnssde", Fixed(all.Ynssde));
        totalsText += Tag("hjYnse", Fixed(all.Ynse));
        totalsText += Tag("hjJmse", Fixed(all.Jmse));
        totalsText += Tag("hjYingkjse", Fixed(all.Yingkjse));
        totalsText += Tag("hjYkjse", Fixed(all.Ykjse));
        totalsText += Tag("hjYbtse", Fixed(all.Ybtse));
        totalsText += "<kjgrsdsbgbHjXpzd>" + Tag("kjgrsdsbgbHjXpzdGn", FormatBlockSums(inside, false)) +
                      Tag("kjgrsdsbgbHjXpzdWj", FormatBlockSums(outside, true)) + "</kjgrsdsbgbHjXpzd>";

        FinishReport(out, lines, totalsText, path);
        FFileList.push_back(path);
        return 0;
    });
}

}  // namespace taxdecl
