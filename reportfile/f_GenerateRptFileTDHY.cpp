// The specific-industry generator: the step table of its package, the
// period dates, the certificate's statistics and the attachment. The main
// report is in f_TDHYReport.cpp.
#include "reportfile/f_GenerateRptFileTDHY.h"

#include <exception>
#include <filesystem>

#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_ItemStreamIntf.h"
#include "frame/f_Log.h"
#include "frame/f_SqlFormat.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

// Produces the files of a specific-industry declaration one after another and writes the
// attachment of deduction items itself. GenerateBusinessReportFile is the driver: it runs the
// steps in a fixed order, moves the progress position and gives up at the first step that fails.
// GetSSRQ reads the period dates from the database on first demand and keeps them in members for
// later calls. The attachment takes its rows from a host stream or, without one, from a loaded
// item list; both go through AppendTDHYRow into a part file that is renamed at the end.
constexpr const char* kAttachmentFile = "TaxMLBd_tdhyndsbfjxxcj_v1.0.xml";
constexpr const char* kMsgNoManager = "获取特定行业管理接口失败。";

// KJYWRID, SDYF.
constexpr const char* kSqlPeriod = "SELECT MIN(QSRQ), MAX(ZZRQ) FROM TSHYGZXJB WHERE KJYWRID=%d AND SDYF=%q";

// KJYWRID, SDYF for each half. The halves are joined with UNION ALL: two
// groups of equal values are two certificate rows, not one.
#define TDHY_STAT_HALF(item, foreign)                                                                           \
    "SELECT '" item                                                                                             \
    "' AS SDXM, SL, COUNT(1) + 0 AS RecordCount, SUM(SRE) + 0.00 AS SRE, SUM(YNSE) + 0.00 AS "                  \
    "YNSE, SUM(JMSE) + 0.00 AS JMSE, SUM(YNSSDE) + 0.00 AS YNSSDE, SUM(SJYNSE) + 0.00 AS SJYNSE, SUM(MSSD) + "  \
    "0.00 AS MSXMHJ FROM TSHYGZXJB mxb LEFT JOIN NSRJCXXZB nsrb ON mxb.KJYWRID = nsrb.KJYWRID AND mxb.NSRID = " \
    "nsrb.NSRID WHERE mxb.KJYWRID = %d AND mxb.SDYF = %q AND nsrb.SFJWRY = " foreign " GROUP BY SDXM, SL"
// The two halves differ in the item code and in the SFJWRY value they accept. The test on
// nsrb.SFJWRY also drops detail rows whose taxpayer the LEFT JOIN did not find, because NULL
// equals neither 0 nor 1. ORDER BY puts the "0101" rows ahead of the "0102" rows.
constexpr const char* kSqlStat = TDHY_STAT_HALF("0101", "0") " UNION ALL " TDHY_STAT_HALF("0102", "1") " ORDER BY SDXM";
#undef TDHY_STAT_HALF


}  // namespace

TGenerateRptFileTDHY::TGenerateRptFileTDHY() { FSsrqLoaded = false; }

// One null test at the caller covers a missing report management, a missing manager and a manager
// that does not offer ITaxTDHYManager.
ComPtr<ITaxTDHYManager> TGenerateRptFileTDHY::TDHYManager() {
    auto reports = ReportManagement();
    auto manager = reports ? reports->GetTDHYManager() : ComPtr<IItemManager>();
    return manager.As<ITaxTDHYManager>();
}

void TGenerateRptFileTDHY::InitSSRQ() {
    RunMethod(FErrorInfo.get(), "TGenerateRptFileTDHY.InitSSRQ", 0, [&]() -> int {
        // The old dates and the flag go first, so a query that fails below cannot leave the dates
        // of an earlier load behind.
        FSsrqStart.clear();
        FSsrqEnd.clear();
        FSsrqLoaded = false;
        if (!FDeclareInfo) return 0;
        auto q = HostDB()->NewQuery(FormatSql(kSqlPeriod, HostKjywrInfo()->GetKJYWRID(), FDeclareInfo->GetSDYF()));
        if (!q || !q->Open()) return 0;
        // MIN and MAX without GROUP BY give one row even when no record matches, with NULL in both
        // columns. An empty month therefore shows in the IsNull tests, not in Eof, and yields two
        // empty dates.
        if (!q->Eof()) {
            FSsrqStart = q->IsNull(0) ? "" : DateText(q->AsString(0));
            FSsrqEnd = q->IsNull(1) ? "" : DateText(q->AsString(1));
        }
        // Set for an empty month too, so its empty dates are not queried again. The early returns
        // above leave it false, and the next GetSSRQ tries once more.
        FSsrqLoaded = true;
        return 0;
    });
}

std::string TGenerateRptFileTDHY::GetSSRQ(bool start) {
    // Loaded dates are returned until InitSSRQ runs again; a caller that changes the month or its
    // rows has to call InitSSRQ itself.
    if (!FSsrqLoaded) InitSSRQ();
    return start ? FSsrqStart : FSsrqEnd;
}

std::string TGenerateRptFileTDHY::GetStatSQL() {
    const int32_t kjywrid = HostKjywrInfo()->GetKJYWRID();
    const std::string sdyf = FDeclareInfo ? FDeclareInfo->GetSDYF() : std::string();
    // The pair is passed twice because each half of the UNION has its own %d and %q. With agent 7
    // and month M the order is 7, M, 7, M.
    return FormatSql(kSqlStat, kjywrid, sdyf, kjywrid, sdyf);
}

int32_t TGenerateRptFileTDHY::GenerateBusinessReportFile(bool& needNsrFiles, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileTDHY.GenerateBusinessReportFile", -1, [&]() -> int32_t {
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        // The text is set before the work and the position after it; ProcessMessages gives pending
        // messages a turn between the steps.
        auto step = [&](const char* text) {
            progress->SetText(text);
            ProcessMessages();
        };
        auto done = [&](int32_t position) {
            progress->SetPosition(position);
            ProcessMessages();
        };
        step("正在组织特定行业报文");
        if (GenerateRptTDHY(progress.get()) != 0) return -1;
        done(40);
        // Without a taxpayer to register both files are skipped, needNsrFiles keeps its value and
        // the position goes from 40 straight to 75.
        if (needNsrFiles && AnyTaxNsrToRegister()) {
            step("正在组织纳税人基础信息文件");
            if (GenerateRptNSRJCXX(progress.get()) != 0) return -1;
            done(60);
            step("正在组织纳税人预登记文件");
            if (GenerateRptNSRYDJ(progress.get()) != 0) return -1;
            done(70);
            // Cleared after both files were made, which tells the caller that they are done. A
            // failure in either one returns with the flag still set.
            needNsrFiles = false;
        }
        // 1: nothing to report, no file; the run goes on.
        step("正在组织减免信息报文");
        if (GenerateRptJMSX(progress.get()) == -1) return -1;
        done(75);
        step("正在组织商业健康保险信息报文");
        if (GenerateRptSYJKBS(progress.get()) == -1) return -1;
        done(80);
        if (OperatorFileWanted()) {
            step("正在组织操作员信息报文");
            if (GenerateRptCZYXX() == -1) return -1;
            done(85);
        }
        if (FDeclareKind == 1) {
            step("正在组织局端初始化报文");
            if (GenerateRptRevenueInfo() == -1) return -1;
            done(90);
        }
        step("正在组织特定行业过程表单报文");
        if (GenerateRptTDHYMXXX(progress.get()) == -1) return -1;
        done(95);
        return 0;
    });
}

namespace {

// One row of the specific-industry attachment, appended to out.
void AppendTDHYRow(std::string& out, int32_t xh, const std::string& qsrq, const std::string& zzrq, std::string_view gh,
                   int32_t qsyfq, int32_t qsyfz, Currency qtfy, Currency syjkbx, Currency txf, int32_t ftyfs) {
    // Values are passed on as they come, so escaping is up to the call: gh is free text and goes
    // through EscapeTaxMLText, while the others are numbers or dates already passed through
    // DateText.
    auto tag = [&out](const char* indent, const char* name, std::string_view value) {
        out += indent;
        AppendElement(out, name, value);
    };
    out += "<tdhyndsbFjxxMx>";
    tag("  ", "xh", std::to_string(xh));
    tag("  ", "sdqjq", qsrq);
    tag("  ", "sdqjz", zzrq);
    tag("  ", "gh", EscapeTaxMLText(gh));
    tag("  ", "qsyfq", std::to_string(qsyfq));
    tag("  ", "qsyfz", std::to_string(qsyfz));
    out += "    <sqkcxmqtx>";
    tag("      ", "qtfy", qtfy.ToFixed(2));
    tag("      ", "syjkbx", syjkbx.ToFixed(2));
    tag("      ", "txf", txf.ToFixed(2));
    out += "    </sqkcxmqtx>";
    tag("  ", "ftyfs", std::to_string(ftyfs));
    out += "</tdhyndsbFjxxMx>";
    out += CRLF;
}

}  // namespace

int32_t TGenerateRptFileTDHY::GenerateRptTDHYMXXX(IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileTDHY.GenerateRptTDHYMXXX", -1, [&]() -> int32_t {
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        auto manager = TDHYManager();
        // A missing manager is an error, not an empty attachment: the step answers -1 and the
        // whole run ends.
        if (!manager) {
            LogError(kMsgNoManager);
            SetError(FErrorInfo.get(), ErrCodeException, kMsgNoManager);
            return -1;
        }
        const std::string sdyf = FDeclareInfo ? FDeclareInfo->GetSDYF() : std::string();
        // Hands the manager's own error to FErrorInfo. When there is no error object or its code
        // is 0, ErrCodeException is used instead.
        auto loadFailed = [&]() {
            auto error = manager->GetErrorInfo();
            std::string message = error ? error->GetErrorMsg() : std::string();
            LogError("[TGenerateRptFileTDHY.GenerateRptTDHYMXXX]" + message);
            SetError(FErrorInfo.get(), error && error->GetErrorCode() ? error->GetErrorCode() : ErrCodeException,
                     message);
            return -1;
        };
        // The host's stream writes the rows as they are read; without it
        // the month's items are loaded first.
        auto stream = manager.As<ITDHYItemStream>();
        if (!stream && manager->LoadTDHYItems(sdyf) != 0) return loadFailed();
        // Each row carries the period of the whole month, the same two dates, and not dates of its
        // own.
        const std::string qsrq = GetSSRQ(true), zzrq = GetSSRQ(false);
        const std::string path = WorkDirectory() + kAttachmentFile;
        try {
            // Rows go out a block at a time to a part file that takes the
            // attachment's name at the end, so a month of any size never
            // stands in memory as one text and a failed run leaves no file.
            TPartFile part{path + ".part"};
            // Keep this declared after part. On an early exit C++ destroys objects in reverse
            // order, so the file object goes before the one that looks after the file's name.
            TBlockFile file(part.Path);
            file.Add(std::string(XmlDeclaration) + CRLF +
                     "<taxML xsi:type=\"tdhyndsbFjxxcjYwbw\" xmlbh=\"String\" bbh=\"v1.1\" xmlmc=\"String\" " +
                     SchemaAttributes(" ", "TaxMLBd_tdhyndsbfjxxcj_v1.0.xsd") + ">" +
                     "  <tdhyndsbFjxx>    <head/>    <body>      <tdhyndsbFjxxLb>        ");
            if (stream) {
                // Rows go into one block text, written every FBlockEntries
                // rows after the start; a failure of the writer stops the
                // stream and is raised here.
                file.Flush();
                // Holds references to the file and to the two dates, so it must not be used after
                // this block. The numbering in xh runs on across blocks, while kept starts again
                // with each one.
                struct TSink final : ITDHYRowSink {
                    TBlockFile& file;
                    const std::string &qsrq, &zzrq;
                    size_t blockEntries;
                    int32_t xh = 0;
                    size_t kept = 0;
                    std::string block;
                    std::exception_ptr failure;
                    TSink(TBlockFile& f, const std::string& from, const std::string& to, size_t entries)
                        : file(f), qsrq(from), zzrq(to), blockEntries(entries) {}
                    bool Row(const TTDHYRow& r) override {
                        try {
                            AppendTDHYRow(block, ++xh, qsrq, zzrq, r.GH, r.QSYFQ, r.QSYFZ, r.QTFY, r.SYJKBX, r.TXF,
                                          r.FTYFS);
                            // With FBlockEntries at 1000 and 2500 rows, this writes twice, after
                            // rows 1000 and 2000; the last 500 stay in block for the write after
                            // the stream.
                            if (++kept >= blockEntries) {
                                file.Write(block);
                                block.clear();
                                kept = 0;
                            }
                            ProcessMessages();
                            return true;
                        } catch (...) {
                            // Row is called from the host's stream, so the exception is stored
                            // rather than thrown through that code. Rethrown later, a
                            // TFileWriteError keeps its type and still reaches the handler at the
                            // end.
                            failure = std::current_exception();
                            return false;
                        }
                    }
                } sink(file, qsrq, zzrq, FBlockEntries);
                const int32_t answer = stream->StreamTDHYItems(sdyf, &sink);
                // Tested before the answer: a stream stopped by the sink may also answer non-zero,
                // and loadFailed would then report the manager's error in place of the real cause.
                if (sink.failure) std::rethrow_exception(sink.failure);
                if (answer != 0) return loadFailed();
                file.Write(sink.block);
            }
            // Zero after a stream, so the loop is skipped and both ways meet at the closing tags.
            const int32_t count = stream ? 0 : manager->GetTDHYCount();
            for (int32_t i = 0; i < count; ++i) {
                auto item = manager->GetTDHYItem(i).As<ITaxTDHYItem>();
                // The number comes from the index, so an item passed over here leaves a gap: if
                // the third of four is skipped, the rows are 1, 2 and 4.
                if (!item) continue;
                std::string row;
                row.reserve(512);
                AppendTDHYRow(row, i + 1, qsrq, zzrq, item->GetGH(), item->GetQSYFQ(), item->GetQSYFZ(),
                              item->GetQTFY(), item->GetSYJKBX(), item->GetTXF(), item->GetFTYFS());
                file.Add(std::move(row));
                if (file.Kept() >= FBlockEntries) file.Flush();
                ProcessMessages();
            }
            file.Add("      </tdhyndsbFjxxLb>    </body>  </tdhyndsbFjxx></taxML>");
            file.Close();
            std::error_code ec;
            // The file has to be closed before it is renamed. The error_code form does not throw a
            // filesystem error, so a failure can be raised as TFileWriteError and handled like a
            // failed write.
            std::filesystem::rename(part.Path, path, ec);
            if (ec) throw TFileWriteError(path);
            // Set after the rename has worked; all earlier exits leave it false, which marks the
            // part file as one to discard.
            part.Kept = true;
        } catch (const TFileWriteError& e) {
            // Reported as a business file that cannot be written.
            return FileWriteFailed(e);
        }
        // The path is listed once the file exists under its final name, so a failed attachment
        // does not enter FFileList.
        FFileList.push_back(path);
        return 0;
    });
}

}  // namespace taxdecl
