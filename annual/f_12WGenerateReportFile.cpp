/*
 * Builds the envelope that a network declaration sends: a single XML file for the whole list, with
 * documents nested inside one another. For each report BusinessDocument writes the form,
 * GenBusReportFile zips it and turns the archive into Base64, and GenerateTechnicFile wraps that
 * in a request within a service document. GenProxyDecTechnicFile streams these service documents
 * into the body of the batch envelope. DoGenerateReportFile is the entry and chooses the target
 * path. The steps share one work directory, created by the constructor, and one error record; the
 * first step that fails ends the batch.
 */
#include "annual/f_12WGenerateReportFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "annual/f_12WSupport.h"
#include "frame/f_Clock.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SettingKeys.h"
#include "reportfile/f_Base64.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl::annual {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReportCode = "BDA0610009";
constexpr const char* kZipFailed = "组织12万申报文件失败，压缩失败！";
// Stands in for "]]>" inside a CDATA section. Its first two brackets are content, the next "]]>"
// closes the section, and a new section opens that starts with ">"; a parser joins the pieces back
// to "]]>".
constexpr const char* kSplitCDataEnd = "]]]]><![CDATA[>";
constexpr const char* kServiceDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

// The thirteen annual items in the file's order: prefix of the elements,
// which is also the item's role in the host's "NDSDXM" dictionary.
constexpr const char* kItemPrefixes[] = {"gzxj",   "scjysd", "cbczjysd", "lwbcsd", "gcsd", "txqsyfsd", "lxgxhlsd",
                                         "cczlsd", "cczrsd", "gpzrsd",   "fwzrsd", "orsd", "qtsd"};

// Seventeen digits, date first: 2 March 2024, 08:05:09.007 gives 20240302080509007. The heads cut
// date and time out of it by position, so the layout must not change.
std::string Stamp() { return clock::Now().Format("yyyymmddhhnnsszzz"); }

std::string Esc(const std::string& text) { return EscapeTaxMLText(text); }

// Every "]]>" split, so the text can stand inside a CDATA section and
// comes out of it unchanged.
std::string SplitCDataEnds(const std::string& text) {
    std::string out;
    // The extra 64th leaves room for some replacements; it only saves reallocation and sets no
    // limit.
    out.reserve(text.size() + text.size() / 64);
    size_t from = 0, pos;
    // The search resumes behind the match in the source, so inserted text is never searched again:
    // "a]]>b" gives "a]]]]><![CDATA[>b".
    while ((pos = text.find("]]>", from)) != std::string::npos) {
        out.append(text, from, pos - from).append(kSplitCDataEnd);
        from = pos + 3;
    }
    out.append(text, from, std::string::npos);
    return out;
}

// Element names are prefix plus suffix, such as "gzxj" and "Jnsde" to "gzxjJnsde". Amounts are
// written with two decimals and need no escaping; the remark Bz is free text and does. The income
// must not be null, which BusinessDocument checks beforehand.
void AppendAmounts(std::string& out, const std::string& prefix, I12WIncome* income) {
    auto put = [&](const char* suffix, Currency value) { AppendElement(out, prefix + suffix, value.ToFixed(2)); };
    put("Jnsde", income->GetJnsde());
    put("Jwsde", income->GetJwsde());
    put("Sdehj", income->GetSdehj());
    put("Ynssde", income->GetYnssde());
    put("Ynse", income->GetYnse());
    put("Ykjse", income->GetYkjse());
    put("Dkse", income->GetDkse());
    put("Jmse", income->GetJmse());
    put("Ybse", income->GetYbse());
    put("Ytse", income->GetYtse());
    AppendElement(out, prefix + "Bz", Esc(income->GetBz()));
}

// Same values in the same order as for an item, but the total elements do not follow the prefix
// pattern, so their names are spelled out.
void AppendTotals(std::string& out, I12WIncome* t) {
    AppendElement(out, "jnsdehj", t->GetJnsde().ToFixed(2));
    AppendElement(out, "jwsdehj", t->GetJwsde().ToFixed(2));
    AppendElement(out, "allSdehj", t->GetSdehj().ToFixed(2));
    AppendElement(out, "ynssdehj", t->GetYnssde().ToFixed(2));
    AppendElement(out, "ynsehj", t->GetYnse().ToFixed(2));
    AppendElement(out, "ykjsehj", t->GetYkjse().ToFixed(2));
    AppendElement(out, "dksehj", t->GetDkse().ToFixed(2));
    AppendElement(out, "jmsehj", t->GetJmse().ToFixed(2));
    AppendElement(out, "ybsehj", t->GetYbse().ToFixed(2));
    AppendElement(out, "ytsehj", t->GetYtse().ToFixed(2));
    AppendElement(out, "bzHj", Esc(t->GetBz()));
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a write that fails only then is still seen in the result. A
    // file that could not be opened also ends as false.
    out.close();
    return static_cast<bool>(out);
}

// The head of a service document in the layout of the monthly envelope.
std::string TransportHead(const std::string& tranId, const std::string& channelId, const std::string& seq,
                          const std::string& stamp) {
    // The value is escaped here, so callers pass plain text; escaping it beforehand would double
    // it.
    auto transport = [](const char* name, const std::string& value) { return "  " + Element(name, Esc(value)) + CRLF; };
    // The head is left open on purpose: the caller adds its expand entries and then the closing
    // tag.
    std::string head = std::string("<head>") + CRLF;
    head += transport("tran_id", tranId);
    head += transport("channel_id", channelId);
    head += transport("tran_seq", seq);
    // From 20240302080509007 this takes 20240302 as the date and 080509007 as the time. A stamp of
    // fewer than eight characters would make substr throw.
    head += transport("tran_date", stamp.substr(0, 8));
    head += transport("tran_time", stamp.substr(8, 9));
    return head;
}

std::string ServiceStart() {
    // Opens the service element without closing it; both callers append the end tag themselves.
    return std::string(kServiceDeclaration) + CRLF + "<service" + NamespaceAttributes(ServiceNamespace()) + ">" + CRLF;
}

}  // namespace

// Composes the form of one report from its own fields, the agent's settings and the dictionary.
// The file name without extension comes back through stem, because it depends on the translated
// document type found here.
std::string BusinessDocument(I12WReport* report, I12WReportManager* manager, const std::string& stamp,
                             std::string& stem) {
    auto agent = HostKjywrInfo();
    auto dict = CodeDictionary();
    // Taken once, so that tbrq1 and lrrq carry the same day.
    const std::string today = clock::Now().Format("yyyy-mm-dd");
    const std::string zw = report->GetZW();
    // The authority's code for the document type, not the local one; the head and the file name
    // both use it.
    const std::string zzlxDm = dict->GetSWJGDM("ZZLX", report->GetZZLX());

    std::string head = "<head>";
    // Escapes each value in one place, so the calls below pass raw text.
    auto put = [&](const char* name, const std::string& value) { AppendElement(head, name, Esc(value)); };
    put("nsrsbh", report->GetNSRSBH());
    put("nsrxm", report->GetNSRXM());
    put("djxh", "");
    put("nsrSwjgDm", agent->GetValue("SLSWJGDM"));
    put("rzdwMc", agent->GetKJYWRMC());
    put("rzdwsbh", agent->GetValue("SWDJZH"));
    put("rzdwSshyDm", agent->GetValue("HYDM"));
    put("rzdwSshyMc", agent->GetValue("HYMC"));
    // Code 3 is sent as 9. The name on the next line is still looked up under the local code, so
    // the translation must not be moved into zw itself.
    put("zw1Dm", zw == "3" ? std::string("9") : zw);
    put("zw1Mc", dict->GetName("ZW", zw));
    put("zyDm", report->GetZY());
    put("zyMc", dict->GetName("ZY", report->GetZY()));
    put("zhts", std::to_string(report->GetZHTS()));
    put("jnyxlxdz", report->GetJNYXLXDZ());
    put("jnjzdyzbm", report->GetJNJZDYZBM());
    put("lxdh", report->GetLXDH());
    put("jydwNsrsbh", report->GetJYDWNSRSBH());
    put("jydwNsrmc", report->GetJYDWNSRMC());
    put("sdnf", report->GetSDNF());
    put("tbrq1", today);
    put("gjDm", report->GetGJ());
    put("gjMc", dict->GetName("GJ", report->GetGJ()));
    put("sfzjlxDm", zzlxDm);
    put("sfzjlxMc", dict->GetZZLXName(report->GetZZLX()));
    put("sfzjhm", report->GetZZHM());
    put("jbrxm", agent->GetValue("LXR"));
    put("dlrxm", "");
    put("dlrLxdh", "");
    put("lrrxm", "");
    put("lrrDm", "99999999999");
    put("lrrq", today);
    put("slswjgDm", agent->GetValue("SLSWJGDM"));
    put("slswjgMc", agent->GetValue("SLSWJGMC"));
    put("jdxzDm", "");
    head += "</head>";

    std::string body = "<body>";
    for (const char* prefix : kItemPrefixes) {
        std::string code = dict->GetDesignatedCode("NDSDXM", prefix);
        // A missing dictionary code stops the document rather than leaving an item out, since the
        // form has to hold the full set of items.
        if (code.empty()) throw std::runtime_error(std::string("编码字典中没有年所得项目[") + prefix + "]。");
        auto income = manager->GetIncome(report, code);
        if (!income) throw std::runtime_error("读取纳税人[" + report->GetNSRXM() + "]的年所得项目失败。");
        AppendAmounts(body, prefix, income.get());
    }
    // The totals are taken from the report as they stand and are not added up from the items
    // above.
    auto totals = report->GetHJSD();
    if (!totals) throw std::runtime_error("读取纳税人[" + report->GetNSRXM() + "]的年所得合计失败。");
    AppendTotals(body, totals.get());
    body += "</body>";

    // For type T and number N the name reads TaxMLBd_BDA0610009_T_N_ followed by the stamp. The
    // two variable parts pass through StemComponent because they become part of a file name.
    stem = std::string("TaxMLBd_") + kReportCode + "_" + StemComponent(zzlxDm) + "_" +
           StemComponent(report->GetZZHM()) + "_" + stamp;
    return std::string(XmlDeclaration) + "<taxML xsi:type=\"nsdsewysnsrgrsdssbYwbw\" bbh=\"\" xmlmc=\"\" xmlbh=\"\"" +
           SchemaAttributes(" ", "TaxMLBd_BDA0610009_v1.0.xsd") + "><nsdsewysnsrgrsdssb>" + head + body +
           "<bodyAffix></bodyAffix></nsdsewysnsrgrsdssb></taxML>";
}

TGenerateReportFile::TGenerateReportFile() : FErrorInfo(NewErrorInfo()) {
    FWorkDir = AnnualDirectory() + Stamp() + "/";
    std::error_code ec;
    // A directory that already exists is no error here. A real failure throws, so no generator
    // exists without a place for its files.
    fs::create_directories(FWorkDir, ec);
    if (ec) throw std::runtime_error("创建目录[" + FWorkDir + "]失败：" + ec.message());
}

ComPtr<IErrorInfo> TGenerateReportFile::GetErrorInfo() { return FErrorInfo; }

int32_t TGenerateReportFile::DoGenerateReportFile(const std::string& batch, int32_t declareKind, I12WReportList* list,
                                                  std::string& path, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TGenerateReportFile.DoGenerateReportFile", -1, [&] {
        FDeclareKind = declareKind;
        // Assigned before the work begins, so the path is filled in on failure as well; it names a
        // file only when the result is 0.
        path = AnnualDirectory() + "Proxy_Dec_technic_file_" + Stamp() + ".xml";
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        return GenProxyDecTechnicFile(batch, list, path, progress.get());
    });
}

int32_t TGenerateReportFile::GenBusReportFile(I12WReport* report, std::string& encoded) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TGenerateReportFile.GenBusReportFile", -1, [&] {
        if (!report) throw std::invalid_argument("没有指定年度申报表。");
        auto manager = DLReportManager();
        std::string stem;
        // The stem is filled by this call, and the two paths below depend on it.
        std::string document = BusinessDocument(report, manager.get(), Stamp(), stem);
        std::string xml = FWorkDir + stem + ".xml";
        std::string zip = FWorkDir + stem + ".zip";
        if (!WriteText(xml, document)) throw std::runtime_error("写入文件[" + xml + "]失败。");
        // The list of files is passed as text with a line end after the path; here it has a single
        // entry.
        if (!HostBaseFuncs()->CompressFiles(xml + CRLF, zip)) {
            LogError(kZipFailed);
            SetError(FErrorInfo.get(), ErrUserAction, kZipFailed);
            return -1;
        }
        // From here on only the encoded text is needed; the XML and the archive stay in the work
        // directory.
        if (!Base64EncodeFile(zip, encoded)) throw std::runtime_error("读取文件[" + zip + "]失败。");
        return 0;
    });
}

int32_t TGenerateReportFile::GenerateTechnicFile(I12WReport* report, const std::string& encoded,
                                                 std::string& document) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TGenerateReportFile.GenerateTechnicFile", -1, [&] {
        if (!report) throw std::invalid_argument("没有指定年度申报表。");
        auto config = HostSysConfig();
        auto agent = HostKjywrInfo();
        // One stamp for both date and time, so the two cannot lie on either side of midnight.
        const std::string stamp = Stamp();
        // Only the value is escaped; the names are literals that need none.
        auto expand = [](const std::string& name, const std::string& value) {
            return "    <expand>        " + Element("name", name) + "        " + Element("value", Esc(value)) +
                   "    </expand>";
        };
        std::string out = ServiceStart();
        // Each service document gets a fresh sequence number, while the batch envelope around them
        // uses the batch number as its own.
        out += TransportHead(config->GetText(setting::AnnualTranId, "6012"),
                             config->GetText(setting::AnnualChannelId, ""), HostBaseFuncs()->NewGuid(), stamp);
        // The two credentials are secrets of the configuration: written
        // into the document only, never logged.
        out += expand("dzqjbs", config->GetText(setting::EnvelopeDzqjbs, ""));
        out += expand("Password", config->GetText(setting::EnvelopePassword, ""));
        out += expand("jywysbh", report->GetWYSBH());
        // This entry and dlrsbh both carry the agent's SWDJZH; the single report enters the head
        // through jywysbh.
        out += expand("nsrsbh", agent->GetValue("SWDJZH"));
        out += expand("swjgdm", agent->GetSWJGDM());
        out += expand("version", "v1.1");
        out += expand("btfdwbh", "");
        out += expand("sbpch", "");
        out += expand("dlfw", "Y");
        out += expand("dlrdjxh", agent->GetDJXH());
        out += expand("dlrsbh", agent->GetValue("SWDJZH"));
        out += std::string("  </head>") + CRLF;
        // The request stands in the body's CDATA and holds ywbw's own: that
        // inner end is split once, as in the monthly envelope.
        out += std::string("<body><![CDATA[") + XmlDeclaration +
               "<taxML xsi:type=\"sbxxbcrequest\" xmlbh=\"String\" bbh=\"String\" xmlmc=\"String\"" +
               SchemaAttributes("", "TaxML_I_NF_SB_079_Request_V1.0.xsd") + ">" +
               Element("jywysbh", Esc(report->GetWYSBH())) + Element("yzpzzlDm", kReportCode) +
               Element("djxh", Esc(agent->GetDJXH())) + Element("sblxDm", std::to_string(report->GetSBLX())) +
               "<ywbw><![CDATA[" + encoded + kSplitCDataEnd + "</ywbw></taxML>]]></body>" + CRLF;
        out += "</service>";
        // Handed over only when complete, so a failure above leaves the caller's string as it was.
        document = std::move(out);
        return 0;
    });
}

int32_t TGenerateReportFile::GenProxyDecTechnicFile(const std::string& batch, I12WReportList* list,
                                                    const std::string& path, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TGenerateReportFile.GenProxyDecTechnicFile", -1, [&] {
        auto config = HostSysConfig();
        auto agent = HostKjywrInfo();
        // A null list counts as empty; the envelope is then written with an empty body.
        const int32_t n = list ? list->Count() : 0;
        std::string numbers;
        // The head comes before the documents in the file, so the numbers are collected in a pass
        // of their own. A null item is thus found before any file is created.
        for (int32_t i = 0; i < n; ++i) {
            auto report = list->Item(i);
            if (!report) throw std::runtime_error("申报表列表的第" + std::to_string(i + 1) + "项为空！");
            if (i > 0) numbers += ",";
            numbers += report->GetWYSBH();
        }
        auto expand = [](const std::string& name, const std::string& value) {
            return "<expand>  " + Element("name", name) + "  " + Element("value", Esc(value)) + "</expand>";
        };
        const std::string stamp = Stamp();
        std::string head = "<head>";
        head += Element("tran_id", Esc(config->GetText(setting::AnnualBatchTranId, "6012")));
        head += Element("channel_id", Esc(config->GetText(setting::AnnualBatchChannelId, "")));
        head += Element("tran_seq", Esc(batch));
        head += Element("tran_date", stamp.substr(0, 8));
        head += Element("tran_time", stamp.substr(8, 9));
        head += expand("dzqjbs", config->GetText(setting::EnvelopeDzqjbs, ""));
        head += expand("Password", config->GetText(setting::EnvelopePassword, ""));
        head += expand("sbpch", batch);
        head += expand("swjgdm", agent->GetSWJGDM());
        head += expand("jywysbhs", numbers);
        head += "</head>";

        // Written beside the target and renamed when complete, one document
        // at a time: memory holds one taxpayer's document, and a failure
        // leaves no envelope.
        const std::string partial = path + ".part";
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("写入文件[" + path + "]失败。");
        // The stream is closed first, because some systems refuse to remove a file that is still
        // open.
        auto discard = [&] {
            out.close();
            std::error_code ec;
            fs::remove(partial, ec);
        };
        // Opens the CDATA section that stays open through the whole loop and is closed after it.
        out << ServiceStart() << head << "<body><![CDATA[";
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        progress->SetMaximum(n);
        for (int32_t i = 0; i < n; ++i) {
            progress->SetPosition(i);
            ProcessMessages();
            auto report = list->Item(i);
            std::string encoded, document;
            // The second step needs the encoded text of the first and is skipped when that fails.
            // Both write to the shared error record, so nothing has to be copied here.
            if (GenBusReportFile(report.get(), encoded) != 0 ||
                GenerateTechnicFile(report.get(), encoded, document) != 0) {
                discard();
                return -1;
            }
            // The document has CDATA ends of its own, and the first of them would close the
            // envelope's body. Each is split again: "]]></body>" goes out as
            // "]]]]><![CDATA[></body>", and a parser reading the envelope gets the document back
            // unchanged.
            out << SplitCDataEnds(document);
        }
        out << "]]></body></service>";
        out.close();
        std::error_code ec;
        // A stream keeps its error state, so this one test after closing also covers the writes in
        // the loop.
        if (!out) {
            fs::remove(partial, ec);
            throw std::runtime_error("写入文件[" + path + "]失败。");
        }
        // The envelope appears under its final name only now, when it is complete; a reader of
        // that path does not meet a half-written file.
        fs::rename(partial, path, ec);
        if (ec) {
            // The error in ec has served its purpose and may be overwritten; the message below
            // does not use it.
            fs::remove(partial, ec);
            throw std::runtime_error("写入文件[" + path + "]失败。");
        }
        return 0;
    });
}

}  // namespace taxdecl::annual
