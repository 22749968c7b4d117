// The side files of a declaration package, written by the base generator:
// the payment certificate, the bureau initialisation request, the
// commercial health-insurance file and the operator file.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SYJKBXBlockIntf.h"
#include "frame/f_SettingKeys.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_GenerateReportFile.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

constexpr const char* CertificateFileName = "TaxML_I_GS_SB_010_Request.xml";
constexpr const char* OperatorFileName = "TaxMLBd_I_DKDJ_BSYXX_Request_v1.0.xml";
constexpr const char* MsgNoDeclareInfo = "没有申报记录。";
constexpr const char* MsgNoCertificateData = "统计应征凭证信息失败。原因：没有统计到有效的数据。";
constexpr const char* MsgNoRevenueInfo = "[TGenerateReportFile.GenerateRptRevenueInfo]LRevenueInfos.Count = 0";
constexpr const char* MsgNoDKDJManager =
    "TGenerateReportFile.GenerateRptRevenueInfo failed to get the interface of IDKDJManager.";
constexpr const char* MsgNoSYJKBXManager =
    "TGenerateReportFile.GenerateRptSYJKBS failed to get the interface of ISYJKBXManager.";
constexpr const char* MsgSYJKBXCheckPrefix = "商业健康保险中";
constexpr const char* MsgSYJKBXCheckLog = "TGenerateReportFile.GenerateRptSYJKBS 商业健康保险数据校验失败：";
constexpr const char* MsgNoCZYManager =
    "TGenerateReportFile.GenerateRptCZYXX failed to get the interface of ICZYManager.";
constexpr const char* MsgNoAgentList = "TGenerateReportFile.GenerateRptCZYXX 获取企业信息失败.";

// Used when the setting gives no usable number; a configured value below 1 is replaced by it too.
constexpr int64_t DefaultBlockRows = 1000;

// The income month before which the low wage rate is 5 % (3 % from then on).
constexpr const char* LowRateChangeMonth = "201109";

// The tax-item code of an income item.
std::string TaxItemCode(const std::string& sdxm) { return CodeDictionary()->GetValue("SDXM", sdxm, "SMDM"); }

// One row of the statistics query as plain values, so the merging steps work without the query's
// cursor.
struct TStatRow {
    std::string SDXM;
    // The rate in percent, held as an amount: 3 % is Currency::FromYuan(3), and zero means no tax
    // was withheld at this rate.
    Currency SL;
    int32_t RecordCount = 0;
    Currency SRE, YNSE, JMSE, YNSSDE, SJYNSE, MSXMHJ;
};

// Reads the row the query stands on and does not advance it; the caller must have checked Eof and
// calls Next itself.
TStatRow ReadStatRow(IQuery* q) {
    TStatRow row;
    row.SDXM = q->AsStringByName("SDXM");
    row.SL = q->AsCurrencyByName("SL");
    row.RecordCount = static_cast<int32_t>(q->AsIntegerByName("RecordCount"));
    row.SRE = q->AsCurrencyByName("SRE");
    row.YNSE = q->AsCurrencyByName("YNSE");
    row.JMSE = q->AsCurrencyByName("JMSE");
    row.YNSSDE = q->AsCurrencyByName("YNSSDE");
    row.SJYNSE = q->AsCurrencyByName("SJYNSE");
    row.MSXMHJ = q->AsCurrencyByName("MSXMHJ");
    return row;
}

// Turns one statistics row into a certificate row under the tax-item code the caller has looked
// up. YJSE has no source in the statistics, so it is left as the row type sets it.
TCertificateRow NewCertificateRow(const TStatRow& stat, const std::string& zspmdm) {
    TCertificateRow row;
    row.ZSPMDM = zspmdm;
    row.SDXM = stat.SDXM;
    row.SL = stat.SL;
    row.ZFSRRC = stat.RecordCount;
    // The taxed count leaves out records at rate 0: 12 records at rate 3 give ZFSRRC 12 and KJSKRC
    // 12, while 12 records at rate 0 give ZFSRRC 12 and KJSKRC 0.
    row.KJSKRC = stat.SL != Currency() ? stat.RecordCount : 0;
    row.YNSE = stat.YNSE;
    row.SJYNSE = stat.SJYNSE;
    row.MSXMHJ = stat.MSXMHJ;
    row.JMSE = stat.JMSE;
    row.SRE = stat.SRE;
    row.YNSSDE = stat.YNSSDE;
    return row;
}

// Adds the counts and amounts of one row to another.
void AddRow(TCertificateRow& to, const TCertificateRow& from) {
    // Only counts and amounts are added. ZSPMDM, SDXM and SL stay those of the target row, so the
    // caller decides beforehand that the two rows belong together.
    to.KJSKRC += from.KJSKRC;
    to.ZFSRRC += from.ZFSRRC;
    to.YNSE += from.YNSE;
    to.SJYNSE += from.SJYNSE;
    to.MSXMHJ += from.MSXMHJ;
    to.JMSE += from.JMSE;
    to.SRE += from.SRE;
    to.YNSSDE += from.YNSSDE;
    to.YJSE += from.YJSE;
}

// A statistics row joins the row of its tax item and rate (their rate is
// the same, so a rate-0 row keeps its taxed count 0), or starts one.
void MergeStatRow(std::vector<TCertificateRow>& rows, const TStatRow& stat, const std::string& zspmdm) {
    TCertificateRow added = NewCertificateRow(stat, zspmdm);
    for (auto& row : rows) {
        // Two income items can share one tax-item code. If both have rate 3 with 10 and 5 records,
        // one row with ZFSRRC 15 results, and it keeps the SDXM of the item that came first. The
        // same items at different rates stay two rows.
        if (!SameText(row.ZSPMDM, zspmdm) || row.SL != stat.SL) continue;
        AddRow(row, added);
        return;
    }
    rows.push_back(std::move(added));
}

// The wage row at rate 0 joins the wage row at the low rate of the month
// (5 % before 201109, 3 % from then on), or takes that rate itself.
void AdjustZeroRateWageRows(std::vector<TCertificateRow>& rows, const std::string& sdyf) {
    // Rows are matched by the tax-item code of income item 0101, not by SDXM, because a merged row
    // carries the SDXM of only one of its items.
    const std::string wage = TaxItemCode("0101");
    int zero = -1, rate3 = -1, rate5 = -1;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[i].ZSPMDM != wage) continue;
        if (rows[i].SL == Currency()) zero = i;
        if (rows[i].SL == Currency::FromYuan(3)) rate3 = i;
        if (rows[i].SL == Currency::FromYuan(5)) rate5 = i;
    }
    // Comparing text gives month order as long as the month is six digits, year first: "201108" is
    // before the change, "201109" is not.
    bool before = sdyf < LowRateChangeMonth;
    int low = before ? rate5 : rate3;
    Currency lowRate = Currency::FromYuan(before ? 5 : 3);
    // With neither row present there is nothing to join, and rows keeps its content and order.
    if (zero < 0 && low < 0) return;
    std::vector<TCertificateRow> result;
    result.reserve(rows.size());
    // The row at the other low rate keeps its place: dropping it would
    // lose its tax from the certificate.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (i != zero && i != low) result.push_back(rows[i]);
    // The wage row is added at the end even when nothing is merged into it. The certificate
    // numbers its entries by position, so this moves the wage row's number: wage at 3 %, wage at 0
    // and another item become the other item as 1 and the joined wage row as 2.
    if (low >= 0 && zero < 0) {
        result.push_back(rows[low]);
    } else if (low >= 0) {
        // The sums grow but the taxed count does not, since a rate-0 row brings KJSKRC 0: 10
        // records at 3 % and 4 at 0 give ZFSRRC 14 and KJSKRC 10.
        TCertificateRow merged = rows[low];
        AddRow(merged, rows[zero]);
        result.push_back(merged);
    } else {
        TCertificateRow z = rows[zero];
        // Only the rate changes. KJSKRC stays 0, so the row still tells that none of its records
        // was taxed.
        z.SL = lowRate;
        result.push_back(z);
    }
    rows = std::move(result);
}

// The agent's values the certificate rows repeat.
struct TCertificateAgent {
    // Raw text as the host gives it; GenerateCertificateFile escapes each value when it writes a
    // row.
    std::string DJXH, NSRSBH, KJYWRMC, SWJGDM, SWSDM, DJZCLXDM, LSGXDM, HYDM, SSGLYDM;
};

TCertificateAgent ReadCertificateAgent() {
    auto agent = HostKjywrInfo();
    TCertificateAgent a;
    a.DJXH = agent->GetDJXH();
    a.NSRSBH = agent->GetNSRSBH();
    a.KJYWRMC = agent->GetKJYWRMC();
    a.SWJGDM = agent->GetSWJGDM();
    a.SWSDM = agent->GetValue("SWSDM");
    a.DJZCLXDM = agent->GetValue("DJZCLXDM");
    a.LSGXDM = agent->GetValue("LSGXDM");
    a.HYDM = agent->GetValue("HYDM");
    a.SSGLYDM = agent->GetValue("SSGLYDM");
    return a;
}

}  // namespace

// Fills rows for GenerateCertificateFile in three steps that depend on their order: the query's
// rows are collected, then the wage rows are adjusted, then ApportionCZTF works on the adjusted
// rows. Rows are appended to the vector passed in, so the caller hands over an empty one. A query
// that cannot be created or opened, or a failed apportioning, ends with -1.
int32_t TGenerateReportFile::StatCertificate(std::vector<TCertificateRow>& rows) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.StatCertificate", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error(MsgNoDeclareInfo);
        auto q = HostDB()->NewQuery(GetStatSQL());
        if (!q || !q->Open()) return -1;
        // An empty result is recorded as an error but does not end the method: the loop runs zero
        // times, and the return value then depends on ApportionCZTF.
        if (q->Eof()) {
            LogError(MsgNoCertificateData);
            SetError(FErrorInfo.get(), ErrCodeException, MsgNoCertificateData);
        }
        auto sync = GlobalAccess()->GetSyncService();
        // Only the first two characters of the region code count. Without a sync service the text
        // stays empty, which selects merging.
        std::string region = sync ? sync->GetRegionCode().substr(0, 2) : std::string();
        // These two regions get one certificate row for each statistics row; elsewhere rows of the
        // same tax item and rate are joined.
        bool appendOnly = region == "50" || region == "14";
        for (; !q->Eof(); q->Next()) {
            TStatRow stat = ReadStatRow(q.get());
            std::string zspmdm = TaxItemCode(stat.SDXM);
            if (appendOnly)
                rows.push_back(NewCertificateRow(stat, zspmdm));
            else
                MergeStatRow(rows, stat, zspmdm);
        }
        // Has to wait for the end of the loop: the rate-0 wage row may come before or after the
        // row it joins, and either may still grow while rows are merged.
        AdjustZeroRateWageRows(rows, FDeclareInfo->GetSDYF());
        if (ApportionCZTF(rows) != 0) return -1;
        return 0;
    });
}

// Builds the whole document in memory from the rows of StatCertificate and hands it to
// WriteBusinessFile in one piece. The agent's values, the period and the report code are read once
// before the loop, as they are the same for each entry.
int32_t TGenerateReportFile::GenerateCertificateFile(IProgressView*) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.GenerateCertificateFile", -1, [&]() -> int32_t {
        std::vector<TCertificateRow> rows;
        if (StatCertificate(rows) != 0) return -1;
        // Having no rows is recorded as an error, yet the document is still written, with its head
        // and no sbbyzxx entry.
        if (rows.empty()) {
            LogError(MsgNoCertificateData);
            SetError(FErrorInfo.get(), ErrCodeException, MsgNoCertificateData);
        }
        const std::string sbfsDm = FDeclareKind == 0 ? "32" : "34";
        std::string text = std::string(XmlDeclaration) + CRLF;
        text += "<taxML xsi:type=\"sbbyzxxbcrequest\" xmlbh=\"v1.0\" bbh=\"String\" xmlmc=\"String\"" +
                SchemaAttributes(" ", "TaxML_I_GS_SB_010_Request_V1.0.xsd") + ">";
        text += "<sbbyzxxHead>  <sfmxsb>1</sfmxsb></sbbyzxxHead>";
        if (!rows.empty()) {
            const TCertificateAgent agent = ReadCertificateAgent();
            const std::string start = GetSSRQ(true), end = GetSSRQ(false);
            const std::string reportCode = GetReportCode();
            // Taken once, so that the entries of one file carry the same date even when midnight
            // passes during the loop.
            const std::string today = clock::Now().Format("yyyy-mm-dd");
            for (size_t i = 0; i < rows.size(); ++i) {
                const TCertificateRow& r = rows[i];
                // A row that cannot be formatted is left out; the others
                // keep their positions as numbers.
                try {
                    // The entry grows in its own string and joins text only when it is complete.
                    // An exception halfway through therefore leaves no open element in the
                    // document.
                    std::string e = " <sbbyzxx>";
                    e += Element("xh", std::to_string(i + 1));
                    e += Element("kjywrdjxh", EscapeTaxMLText(agent.DJXH));
                    e += Element("kjywrsbh", EscapeTaxMLText(agent.NSRSBH));
                    e += Element("kjywrmc", EscapeXmlText(agent.KJYWRMC));
                    e += Element("zsjgDm", "");
                    e += Element("zgswjgDm", EscapeTaxMLText(agent.SWJGDM));
                    e += " " + Element("zgswskfjDm", EscapeTaxMLText(agent.SWSDM));
                    e += Element("djzclxDm", EscapeTaxMLText(agent.DJZCLXDM));
                    e += Element("dwlsgxDm", EscapeTaxMLText(agent.LSGXDM));
                    e += Element("zsxmDm", "10106");
                    // After a merge this is the code of the first income item that went into the
                    // row, while zspmDm below holds for all of them.
                    e += Element("grsdssdxmDm", CodeDictionary()->GetSWJGDM("SDXM", r.SDXM));
                    e += Element("zspmDm", r.ZSPMDM);
                    e += Element("skssqq", start);
                    e += Element("skssqz", end);
                    e += Element("sl1", RateFractionText(r.SL));
                    e += Element("yjse", r.YJSE.ToShort());
                    // What remains after the tax already paid: SJYNSE 500 and YJSE 120 give 380.
                    // Nothing here stops the result at zero, so a larger YJSE gives a negative
                    // amount.
                    e += Element("ybtse", (r.SJYNSE - r.YJSE).ToShort());
                    e += Element("ynssde", r.YNSSDE.ToShort());
                    e += Element("ynse", r.YNSE.ToShort());
                    e += Element("jmse", r.JMSE.ToShort());
                    e += Element("mssre", r.MSXMHJ.ToShort());
                    e += Element("sre", r.SRE.ToShort());
                    e += Element("yzpzzlDm", reportCode);
                    // Written as empty elements rather than left out, which keeps the sequence of
                    // elements the same in each entry.
                    for (const char* name : {"jkqx", "yskmDm", "ysfpblDm", "skgkDm", "zsdlfsDm"})
                        e += Element(name, "");
                    e += Element("nssbrq", today);
                    e += Element("skzlDm", "");
                    e += Element("sksxDm", "");
                    e += Element("sbfsDm", sbfsDm);
                    e += Element("yjkqx", "");
                    e += Element("yzfsrq", "");
                    e += Element("hyDm", EscapeTaxMLText(agent.HYDM));
                    e += Element("zsfsDm", "");
                    e += Element("zzsnsrlxDm", "");
                    e += Element("kssl", "0");
                    e += Element("kjskrc", std::to_string(r.KJSKRC));
                    e += Element("zfsrrc", std::to_string(r.ZFSRRC));
                    e += Element("jsyj", "");
                    e += Element("kcse", "");
                    e += Element("jdxzDm", "");
                    e += Element("ssglyDm", EscapeTaxMLText(agent.SSGLYDM));
                    e += Element("skssswjgDm", "");
                    e += Element("lrrDm", "99999999999");
                    e += Element("zcbbtzsxh", "");
                    e += "</sbbyzxx>\r\n";
                    text += e;
                } catch (const std::exception&) {
                }
            }
        }
        text += "</taxML>";
        return WriteBusinessFile(CertificateFileName, text) == 0 ? 0 : -1;
    });
}

// Asks the host for its initial items and writes each one's type id and MD5 text into the request.
// Unlike the certificate, it writes no file when the list is empty.
int32_t TGenerateReportFile::GenerateRptRevenueInfo() {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.GenerateRptRevenueInfo", -1, [&]() -> int32_t {
        auto manager = DKDJManager();
        if (!manager) {
            SetError(FErrorInfo.get(), ErrCodeException, MsgNoDKDJManager);
            return -1;
        }
        auto items = manager->NewItemList(0);
        // Here -1 is the failure answer of the load. The manager's error is copied into FErrorInfo
        // so that the caller sees the original reason.
        if (!items || manager->LoadInitItems(items.get(), true, 0) == -1) {
            CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        std::string entries;
        for (int32_t i = 0; i < items->Count(); ++i) {
            auto item = items->Item(i);
            if (!item) continue;
            entries += "<cshgz>\t" + Element("lxid", EscapeTaxMLText(item->GetTypeId())) + " \t" +
                       Element("md5bm", EscapeTaxMLText(item->GetMd5())) + "</cshgz>";
        }
        // Counts the list and not the entries written: a list of nothing but null items passes and
        // gives an empty cshgzList. This exit writes a log line and does not set FErrorInfo
        // itself.
        if (items->Count() == 0) {
            LogError(MsgNoRevenueInfo);
            return -1;
        }
        std::string text = "<taxML xsi:type=\"cshgzRequest\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\"" +
                           SchemaAttributes(" ", "I_SHGS_SB_099.xsd") + ">";
        text += "<cshgzList>" + entries + "</cshgzList></taxML>";
        return WriteBusinessFile(GetRevenueInfoFileName(), text) == 0 ? 0 : -1;
    });
}

// Checks the month's premiums first and writes them afterwards, so a failed check leaves no file
// behind. The rows come from a block reader when the host offers one, otherwise from a list loaded
// whole, and both ways feed the same add function. A month without rows is a success that makes no
// file.
int32_t TGenerateReportFile::GenerateRptSYJKBS(IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.GenerateRptSYJKBS", -1, [&]() -> int32_t {
        ComPtr<ISYJKBXManager> manager;
        // An exception while the manager is fetched counts as having no manager, so both cases
        // give the caller the same message.
        try {
            manager = SYJKBXManager();
        } catch (const std::exception&) {
        }
        if (!manager) {
            SetError(FErrorInfo.get(), ErrCodeException, MsgNoSYJKBXManager);
            return -1;
        }
        if (!FDeclareInfo) throw std::runtime_error(MsgNoDeclareInfo);
        auto progress = ViewOrSilent(view);
        const std::string sdyf = FDeclareInfo->GetSDYF();
        manager->Reset();
        auto condition = manager->NewCondition(sdyf, FDeclareInfo->GetBBLB());
        // Reads the reason from the manager, so it has to be called directly after the failed
        // check, before another call can replace that error.
        auto verifyFailed = [&]() {
            auto error = manager->GetErrorInfo();
            std::string reason = error ? error->GetErrorMsg() : std::string();
            SetError(FErrorInfo.get(), ErrCodeException, MsgSYJKBXCheckPrefix + reason);
            LogError(MsgSYJKBXCheckLog + reason);
            return -1;
        };
        // The error is passed in because either the manager or the reader may be the one that
        // failed. The pointer is used only during the call, which lets callers pass the get() of a
        // temporary. The log line reads FErrorInfo, so the copy has to come first.
        auto loadFailed = [&](IErrorInfo* error) {
            CopyError(error, FErrorInfo.get());
            LogError("[TGenerateReportFile.GenerateRptSYJKBS]" + (FErrorInfo ? FErrorInfo->GetErrorMsg() : ""));
            return -1;
        };
        // A host that checks and reads the premiums a block at a time; without
        // it the month's entries and rows are listed whole.
        auto blocks = manager.As<ISYJKBXBlocks>();
        // Past the branches below exactly one of these two is set, and the writing loop chooses
        // its way by testing reader.
        ComPtr<ISYJKBXBlockReader> reader;
        ComPtr<ISYJKBXRowList> rows;
        if (blocks) {
            // The check comes before the reader is opened, so no row is read from a month that
            // fails it.
            if (blocks->VerifyRows(condition.get()) != 0) return verifyFailed();
            if (!(reader = blocks->OpenRows(condition.get()))) return loadFailed(manager->GetErrorInfo().get());
        } else {
            rows = manager->NewRowList();
            manager->SetSDYF(sdyf);
            auto keys = manager->NewKeyList();
            auto keys2 = manager->NewKeyList();
            // Its answer is not used: the entries collected are what counts.
            manager->CollectVerifyEntries(condition.get(), keys.get(), progress.get(), keys2.get());
            // Stops at the first entry that fails; a missing key list means there is nothing to
            // check.
            for (int32_t i = 0; keys && i < keys->Count(); ++i)
                if (!manager->VerifyEntry(keys->Item(i))) return verifyFailed();
            if (manager->LoadRows(condition.get(), rows.get(), progress.get()) == -1)
                return loadFailed(manager->GetErrorInfo().get());
            // With the whole list the empty month is known at once. With a reader it shows only
            // after the first block, hence the second test after the loop.
            if (!rows || rows->Count() == 0) return 0;
        }

        // Placeholders are numbered from this count, which NameValue also uses as the index into
        // FPlaceholders. Each premium file therefore starts again at 0.
        FPlaceholderCount = 0;
        auto dictionary = CodeDictionary();
        // One setting serves two purposes: how many rows a block read asks for, and how much is
        // kept before the file is flushed.
        int64_t blockRows = HostSysConfig()->GetInteger(setting::FlushThreshold, DefaultBlockRows);
        if (blockRows < 1) blockRows = DefaultBlockRows;
        const std::string path = WorkDirectory() + GetSYJKBSFileName();
        // The file is made with the first row: a month without premiums has
        // none.
        std::optional<TBlockFile> file;
        int32_t number = 0;
        // Writes one row and, before the first one, opens the file and writes the document's head.
        // The closing tags are added after the loops, so they must match the elements opened here.
        auto add = [&](ISYJKBXRow* row) {
            if (!file) {
                file.emplace(path, ArchiveMember(path));
                file->Add(std::string(XmlDeclaration) + " " +
                          "<taxML xsi:type=\"syjkbxYwbw\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\"" +
                          SchemaAttributes("", "TaxMLBd_BDA0610800_v1.1.xsd") + ">" + "  <syjkbxmxlb>    ");
            }
            const std::string zzlx = row->GetZZLX();
            std::string entry = "<syjkbxmx>";
            // Counts across blocks and only for rows that reach add, so numbers run from 1 without
            // gaps even where a block holds null items.
            entry += "    " + Element("mxxh", std::to_string(++number));
            // Made safe before the GBK test, so a kept placeholder value
            // is safe too.
            entry += "    " + Element("xm", GetXmlTextValue(EscapeTaxMLText(row->GetXM())));
            entry += "    " + Element("sfzjlxdm", dictionary->GetSWJGDM("ZZLX", zzlx));
            entry += "    " + Element("sfzjlxmc", EscapeTaxMLText(dictionary->GetName("ZZLX", zzlx)));
            entry += "    " + Element("sfzjhm", EscapeTaxMLText(row->GetZZHM()));
            entry += "    " + Element("sysbh", EscapeXmlText(TrimText(row->GetSYSBH())));
            entry += "    " + Element("ndbf", row->GetNDBF().ToFixed(2));
            entry += "    " + Element("ydbf", row->GetYDBF().ToFixed(2));
            entry += "    " + Element("bqkcje", row->GetBQKCJE().ToFixed(2));
            entry += "</syjkbxmx>";
            // Placeholders are replaced entry by entry, because an entry may leave memory with the
            // next Flush and can't be changed after that.
            file->Add(RestorePlaceholders(entry));
            if (file->Kept() >= static_cast<size_t>(blockRows)) file->Flush();
        };
        try {
            if (reader) {
                for (;;) {
                    auto block = reader->ReadBlock(static_cast<int32_t>(blockRows));
                    // A null block means the read failed; a block with zero rows means the end.
                    // Mixing them up would pass off a broken read as a complete month.
                    if (!block) {
                        if (file) {
                            // The overload with an error code does not throw when the removal
                            // fails, so the reader's own error is still the one reported.
                            std::error_code ignored;
                            std::filesystem::remove(path, ignored);
                        }
                        return loadFailed(reader->GetErrorInfo().get());
                    }
                    const int32_t count = block->Count();
                    if (count == 0) break;
                    for (int32_t i = 0; i < count; ++i)
                        if (auto row = block->Item(i)) add(row.get());
                    ProcessMessages();
                }
            } else {
                for (int32_t i = 0; i < rows->Count(); ++i) add(rows->Item(i).get());
            }
            // Reached with no file only when the reader delivered no rows; the month then counts
            // as done.
            if (!file) return 0;
            file->Add("  </syjkbxmxlb></taxML>");
            // Stays inside the try, so that a TFileWriteError raised by the last write is handled
            // like one raised in the loop.
            file->Close();
        } catch (const TFileWriteError& e) {
            return FileWriteFailed(e);
        }
        // Comes after Close, so a file that failed on the way is not listed as part of the
        // package.
        FFileList.push_back(path);
        return 0;
    });
}

// Writes the current operator's contact data together with the numbers of the agents the host
// lists. Operator data comes from the manager and the agents from AllAgents; if either is missing,
// no file is written.
int32_t TGenerateReportFile::GenerateRptCZYXX() {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.GenerateRptCZYXX", -1, [&]() -> int32_t {
        auto manager = CZYManager();
        if (!manager) {
            SetError(FErrorInfo.get(), ErrCodeException, MsgNoCZYManager);
            return -1;
        }
        auto list = AllAgents();
        if (!list) {
            SetError(FErrorInfo.get(), ErrCodeException, MsgNoAgentList);
            return -1;
        }
        std::vector<std::string> numbers;
        std::vector<std::string> seen;
        for (int32_t i = 0; i < list->Count(); ++i) {
            auto agent = list->Item(i);
            if (!agent) continue;
            std::string number = agent->GetNSRSBH();
            // Upper case is used only to find repeats. Of "91ab" and "91AB" the first one met is
            // kept, in its own spelling.
            std::string key = UpperCase(number);
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            numbers.push_back(number + ",");
        }
        // Each number was stored with a comma, and the last one loses it here: A and B become
        // "A,", "B" and are written as two lines, each ended by CR LF. The test is needed because
        // back() on an empty vector is undefined.
        if (!numbers.empty()) numbers.back().pop_back();
        std::string numberList;
        for (const auto& n : numbers) numberList += EscapeTaxMLText(n) + "\r\n";

        // Read once and used for both gwDm and gwmc, so the code and the name belong to the same
        // position.
        const std::string position = manager->GetCurPosition();
        std::string e = "<bsyxx>";
        e += "    " + Element("bsyxm", EscapeXmlText(manager->GetCurName()));
        e += "    " + Element("yddhhm", EscapeTaxMLText(manager->GetCurMobile()));
        e += "    " + Element("gddhhm", EscapeTaxMLText(manager->GetCurPhone()));
        e += "    " + Element("gwDm", EscapeTaxMLText(manager->GetPositionCode(position)));
        e += "    " + Element("gwmc", EscapeTaxMLText(position));
        e += "    " + Element("lxdz", EscapeXmlText(manager->GetCurAddress()));
        e += "    " + Element("dlqyshlb", numberList);
        // The count after repeats are dropped, equal to the number of lines in dlqyshlb.
        e += "    " + Element("dlqysl", std::to_string(numbers.size()));
        e += "</bsyxx>";
        std::string text = std::string(XmlDeclaration) + " ";
        text += "<taxML xsi:type=\"bsyxxYwbw\" xmlbh=\"String\" xmlmc=\"String\"" +
                SchemaAttributes(" ", "TaxMLBd_I_DKDJ_BRYXX_Request_v1.0.xsd") + ">";
        text += "  <bsyxxBzds>    " + e + "  </bsyxxBzds></taxML>";
        return WriteBusinessFile(OperatorFileName, text) == 0 ? 0 : -1;
    });
}

}  // namespace taxdecl
