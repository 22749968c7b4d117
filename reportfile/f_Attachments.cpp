// The two attachments of the withholding report: the person attachment
// (one row per registered taxpayer of the month) and the report
// attachment (the supplementary values of the main report's detail
// rows, tied to them by the row number), in the standard and the
// unified-payment form.
#include <stdexcept>

#include "frame/f_Convert.h"
#include "frame/f_CurrentMonth.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SqlFormat.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_GenerateRptFileKJBGB.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

constexpr const char* kPersonFile = "TaxMLBd_zrrxxdjbkjcj_v1.0.xml";
constexpr const char* kReportFile = "TaxMLBd_kjbgbfjxxcj_v1.0.xml";
constexpr const char* kMsgQueryFailed = "查询数据异常，请联系服务商。";
constexpr const char* kLogNoTaxNsrs = "TGenerateRptFileKJBGB.GenerateRptZZRXXFJXX异常：FDSBNsrItems = nil";

// The attachment's income categories, in load order, with the log text
// of a failed load.
constexpr const char* kCategoryLoadTexts[20] = {
    "加载正常工资薪金数据异常",
    "加载外人正常工资薪金数据失败。",
    "加载全年一次性奖金数据失败。",
    "加载外籍人员数据奖金数据失败。",
    "加载内退一次性补偿金数据失败。",
    "加载解除劳动合同一次性补偿金数据失败。",
    "加载个人股票期权数据失败。",
    "加载提前一次性退休补贴数据失败。",
    "加载年金领取数据失败。",
    "加载劳务报酬数据失败。",
    "加载稿酬所得数据失败。",
    "加载特许权使用费数据失败。",
    "加载利息股息红利所得数据失败。",
    "加载个人房屋出租所得数据失败。",
    "加载其他财产租赁所得数据失败。",
    "加载财产拍卖所得及问我要回流拍卖所得数据失败。",
    "加载股权转让所得失败。",
    "加载其他财所得数据失败。",
    "加载偶然所得数据失败。",
    "加载其他所得数据失败。",
};

// The unified-payment rows of the three detail tables of the month, every
// agent's; the month is bound three times. Positions as kU* below.
constexpr const char* kSqlUnified =
    "SELECT NSRID, SDXM, '' AS FTYFS, '0' AS YYNSSDE, SKFDFS, YXLZJZBL, SJJZE, NJGRBF, QTQTFY, QTSYJKBX, QTTXF "
    "FROM ZCGZXJMXB WHERE SDYF=%q "
    "UNION ALL SELECT NSRID, SDXM, '' AS FTYFS, '0' AS YYNSSDE, SKFDFS, YXLZJZBL, SJJZE, '0' AS NJGRBF, QTQTFY, "
    "QTSYJKBX, QTTXF FROM QNYCXSR WHERE SDYF=%q "
    "UNION ALL SELECT NSRID, SDXM, FTYFS, YYNSSDE, '01' AS SKFDFS, YXLZJZBL, SJJZE, '0' AS NJGRBF, QTQTFY, "
    "QTSYJKBX, QTTXF FROM NTBCB WHERE SDYF=%q";
enum : int32_t { uNSRID, uSDXM, uFTYFS, uYYNSSDE, uSKFDFS, uYXLZJZBL, uSJJZE, uNJGRBF, uQTQTFY, uQTSYJKBX, uQTTXF };

// A column of a compound query takes its declared type from the first
// branch; where that is a literal, the database reads a stored amount as
// a computed one ("60000.0"). A whole amount is written as stored.
std::string StoredAmountText(std::string text) {
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0 &&
        text.find_first_not_of("-0123456789") == text.size() - 2)
        text.resize(text.size() - 2);
    return text;
}

// The children of the stock-option sub-element and their fields ("" for
// the two dictionary values and the share count, which depend on the
// type).
constexpr const char* kStockOptionChildren[18][2] = {
    {"qqxqlxDm", ""},          {"qqxqlxmc", ""},           {"xqrq", "XQR"},
    {"sqrq", "SQR"},           {"gpDm", "GPDM"},           {"gpmc", "GPMC"},
    {"gplx", "GPLX"},          {"xqj", "GPQQXQGPMGJG"},    {"sqj", "GPQQZFMGSQJG"},
    {"gpsl", ""},              {"gpdjrgpsj", "XZXGPDJRJG"}, {"bpcjjgpdrsj", "XZXGPJJZJG"},
    {"bpcjjgpfs", "XZXGPJJGPFS"}, {"bjldxhdxzxgpzfs", "XZXGPBJLDXGPFS"}, {"bjldxsjzfzjze", "XZXGPBJLDXZFJE"},
    {"qndljxqsr", "LJXQSR"},   {"gdyfs", "GDYFS"},         {"bnljyinse", "YJSE"},
};

constexpr const char* kForeignSalaryChildren[15][2] = {
    {"zgjnsddyjngzts", "JNTS"}, {"zgjnsdjngzzf", "JNSDJNZF"}, {"zgjnsdjwgzzf", "JNSDJWZF"},
    {"zgjwsddyjngzts", "JWTS"}, {"zgjwsdjngzzf", "JWSDJNZF"}, {"zgjwsdjwgzzf", "JWSDJWZF"},
    {"mssdzfbt", "ZFBT"},       {"mssdhsbt", "HSBT"},         {"mssdxyf", "XYF"},
    {"mssdbqf", "BQF"},         {"mssdccbt", "CCBT"},         {"mssdtqf", "TQF"},
    {"mssdyypxf", "YYPXF"},     {"mssdznjyjf", "ZNJYF"},      {"mssdqtfy", "QTFY"},
};

constexpr const char* kAnnuityChildren[5] = {"njlxDm", "njlxmc", "ywsjfe", "qbjfe", "sfycxlq"};
constexpr const char* kOtherDeductionChildren[3] = {"qtfy", "syjkbx", "txf"};

void AddTag(std::string& out, const char* indent, const char* name, const std::string& value) {
    out += indent;
    AppendElement(out, name, value);
}

// "<name>" + children, each after four blanks + "</name>", after two blanks.
void AddGroup(std::string& out, const char* name, const std::string& children) {
    out += "  ";
    AppendElement(out, name, children);
}

template <size_t N>
std::string EmptyChildren(const char* const (&names)[N]) {
    std::string out;
    for (const char* name : names) AddTag(out, "    ", name, "");
    return out;
}

template <size_t N>
std::string EmptyChildren(const char* const (&pairs)[N][2]) {
    std::string out;
    for (const auto& pair : pairs) AddTag(out, "    ", pair[0], "");
    return out;
}

std::string Group(const char* name, const std::string& children) {
    std::string out;
    AddGroup(out, name, children);
    return out;
}

// The sub-elements of a row that has none of their values, made once.
struct TEmptyGroups {
    std::string StockOption, ForeignSalary, Annuity, OtherDeduction;
};

const TEmptyGroups& EmptyGroups() {
    static const TEmptyGroups groups{Group("grgpqqxqsr", EmptyChildren(kStockOptionChildren)),
                                     Group("wjryzcgzxj", EmptyChildren(kForeignSalaryChildren)),
                                     Group("njlq", EmptyChildren(kAnnuityChildren)),
                                     Group("sqkcxmqtx", EmptyChildren(kOtherDeductionChildren))};
    return groups;
}

std::string OtherDeductionGroup(const std::string& qtfy, const std::string& syjkbx, const std::string& txf) {
    std::string children;
    AddTag(children, "    ", "qtfy", qtfy);
    AddTag(children, "    ", "syjkbx", syjkbx);
    AddTag(children, "    ", "txf", txf);
    return Group("sqkcxmqtx", children);
}

std::string AttachmentDocumentStart(const char* type, const char* schemaFile) {
    return std::string(XmlDeclaration) + CRLF + "<taxML xsi:type=\"" + type +
           "\" xmlbh=\"String\" bbh=\"v1.1\" xmlmc=\"String\" " + SchemaAttributes(" ", schemaFile) + ">";
}

Currency NumberOfText(const std::string& text) {
    auto v = Currency::Parse(TrimText(text));
    return v ? *v : Currency();
}

}  // namespace

// --- the person attachment -----------------------------------------------------------

int32_t TGenerateRptFileKJBGB::GenerateRptZZRXXFJXX(IProgressView*) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptZZRXXFJXX", -1, [&]() -> int32_t {
        if (!FDSBNsrItems) {
            LogError(kLogNoTaxNsrs);
            return 0;
        }
        auto dict = CodeDictionary();
        TBlockFile file = NewBlockFile(kPersonFile);
        file.Add(AttachmentDocumentStart("zrrxxdjbkjFjxxcjYwbw", "TaxMLBd_zrrxxdjbkjcj_v1.0.xsd") +
                        "  <zrrxxdjbkjFjxxcjBzds>    <zrrxxdjbkjFjxxHead/>    <zrrxxdjbkjFjxxBody>"
                        "      <zrrxxdjbkjFjxxcjLb>");
        const int32_t count = FDSBNsrItems->Count();
        for (int32_t i = 0; i < count; ++i) {
            FPlaceholderCount = 0;
            auto nsr = FDSBNsrItems->Item(i);
            if (!nsr || FNsrIdList.count(nsr->GetNSRID()) == 0) continue;
            std::string row = "<zrrxxdjbkjFjxxMx>";
            AddTag(row, "  ", "xh", std::to_string(i + 1));
            AddTag(row, "  ", "zrrxm", NameValue(nsr->GetXM()));
            AddTag(row, "  ", "sfzjlxDm", EscapeTaxMLText(dict->GetSWJGDM("ZZLX", nsr->GetZZLX())));
            AddTag(row, "  ", "sfzjhm", EscapeTaxMLText(nsr->GetZZHM()));
            AddTag(row, "  ", "gh", EscapeTaxMLText(nsr->GetGH()));
            AddTag(row, "  ", "yzbm", EscapeTaxMLText(nsr->GetYZBM()));
            row += "</zrrxxdjbkjFjxxMx>";
            file.Add(RestorePlaceholders(row));
            if (file.Kept() >= FBlockEntries) file.Flush();
            if ((i & 1023) == 0) ProcessMessages();
        }
        file.Add("      </zrrxxdjbkjFjxxcjLb>    </zrrxxdjbkjFjxxBody>  </zrrxxdjbkjFjxxcjBzds></taxML>");
        file.Close();
        FFileList.push_back(file.Path());
        return 0;
    });
}

// --- the report attachment -------------------------------------------------------------

// The codes the dictionaries designate, read once per file, and the
// dictionary the rows use.
struct TGenerateRptFileKJBGB::TDesignated {
    std::string W, D, T, R, S, A1, A2, P1, P2;
    ComPtr<ICodeDictionary> dict;
};

TGenerateRptFileKJBGB::TDesignated TGenerateRptFileKJBGB::ReadDesignated() {
    auto dict = CodeDictionary();
    TDesignated d;
    d.dict = dict;
    d.W = dict->GetDesignatedCode("SDXM", "W");
    d.D = dict->GetDesignatedCode("SDXM", "D");
    d.T = dict->GetDesignatedCode("SDXM", "T");
    d.R = dict->GetDesignatedCode("SDXM", "R");
    d.S = dict->GetDesignatedCode("SDXM", "S");
    d.A1 = dict->GetDesignatedCode("SDXM", "A1");
    d.A2 = dict->GetDesignatedCode("SDXM", "A2");
    d.P1 = dict->GetDesignatedCode("GPQQSRLB", "P1");
    d.P2 = dict->GetDesignatedCode("GPQQSRLB", "P2");
    return d;
}

std::string TGenerateRptFileKJBGB::AttachmentStart() {
    return AttachmentDocumentStart("kjgrsdsbgbFjxxcjYwbw", "TaxMLBd_kjbgbfjxxcj_v1.0.xsd") +
           "  <kjgrsdsbgbFjxx>    <head/>    <body>      <kjgrsdsbgbFjxxLb>";
}

std::string TGenerateRptFileKJBGB::FormatAttachmentRow(IItem* item, int32_t xh, const TDesignated& d,
                                                       const std::string& qsrq, const std::string& zzrq) {
    ICodeDictionary* const dict = d.dict.get();
    const std::string sdxm = item->GetSDXM();
    auto field = [&](const char* name) { return EscapeTaxMLText(item->GetFieldText(name)); };
    auto fieldOr = [&](const char* name, const char* otherwise) {
        return item->HasField(name) ? field(name) : std::string(otherwise);
    };
    const bool w = !d.W.empty() && sdxm == d.W, dItem = !d.D.empty() && sdxm == d.D,
               t = !d.T.empty() && sdxm == d.T, r = !d.R.empty() && sdxm == d.R, s = !d.S.empty() && sdxm == d.S,
               a1 = !d.A1.empty() && sdxm == d.A1, a2 = !d.A2.empty() && sdxm == d.A2;

    std::string row;
    row.reserve(2048);
    row += "<kjgrsdsbgbFjxxMx>";
    AddTag(row, "  ", "xh", std::to_string(xh));
    AddTag(row, "  ", "sdqjq", qsrq);
    AddTag(row, "  ", "sdqjz", zzrq);
    AddTag(row, "  ", "gh", EscapeTaxMLText(item->GetGH()));
    AddTag(row, "  ", "sygs", w ? field("SYGS") : "");
    if (item->HasField("SKFDFS")) {
        const std::string skfdfs = item->GetFieldText("SKFDFS");
        AddTag(row, "  ", "skfdfsDm", EscapeTaxMLText(dict->GetSWJGDM("SKFDFS", skfdfs)));
        AddTag(row, "  ", "skfdfsmc", EscapeTaxMLText(dict->GetName("SKFDFS", skfdfs)));
    } else {
        AddTag(row, "  ", "skfdfsDm", "01");
        AddTag(row, "  ", "skfdfsmc", "自行负担");
    }
    std::string difference = "0";
    if (dItem) {
        Currency v = NumberOfText(item->GetFieldText("DYGZ")) - NumberOfText(item->GetFieldText("DYGZJCFY"));
        difference = (v < Currency() ? Currency() - v : v).ToFixed(2);
    }
    AddTag(row, "  ", "ygzyjcfyce", difference);
    AddTag(row, "  ", "yxkcdnj", fieldOr("NJGRBF", "0"));
    AddTag(row, "  ", "ftyfs", r ? field("FTYFS") : "0");
    AddTag(row, "  ", "sjgznx", t ? field("SJGZNXS") : "");
    AddTag(row, "  ", "sjjze", fieldOr("SJJZE", "0"));
    AddTag(row, "  ", "yxlzdjzbl",
           item->HasField("YXLZJZBL")
               ? EscapeTaxMLText(dict->GetSWJGDM("YXLZJZBL", item->GetFieldText("YXLZJZBL")))
               : "0");
    AddTag(row, "  ", "yjynssde", r ? field("YYNSSDE") : "0");

    if (s) {
        const std::string type = item->GetFieldText("GPQQSRLB");
        std::string children;
        for (const auto& c : kStockOptionChildren) {
            std::string value;
            if (*c[1]) value = field(c[1]);
            else if (std::string_view(c[0]) == "qqxqlxDm") value = EscapeTaxMLText(dict->GetSWJGDM("GPQQSRLB", type));
            else if (std::string_view(c[0]) == "qqxqlxmc") value = EscapeTaxMLText(dict->GetName("GPQQSRLB", type));
            else if (!d.P1.empty() && type == d.P1) value = field("GPQQGPSL");
            else if (!d.P2.empty() && type == d.P2) value = field("GPZZXQGPFS");
            AddTag(children, "    ", c[0], value);
        }
        AddGroup(row, "grgpqqxqsr", children);
    } else {
        row += EmptyGroups().StockOption;
    }
    if (w) {
        std::string children;
        for (const auto& c : kForeignSalaryChildren) AddTag(children, "    ", c[0], field(c[1]));
        AddGroup(row, "wjryzcgzxj", children);
    } else {
        row += EmptyGroups().ForeignSalary;
    }
    if (a1 || a2) {
        std::string children;
        AddTag(children, "    ", "njlxDm", a1 ? "1" : "2");
        AddTag(children, "    ", "njlxmc", a1 ? "企业年金" : "职业年金");
        AddTag(children, "    ", "ywsjfe", field("YWSJFE"));
        AddTag(children, "    ", "qbjfe", field("QBJFE"));
        AddTag(children, "    ", "sfycxlq", field("SFYCXLQ"));
        AddGroup(row, "njlq", children);
    } else {
        row += EmptyGroups().Annuity;
    }
    row += item->HasField("QTSYJKBX") ? OtherDeductionGroup(field("QTQTFY"), field("QTSYJKBX"), field("QTTXF"))
                                      : EmptyGroups().OtherDeduction;
    row += "</kjgrsdsbgbFjxxMx>";
    return row;
}

int32_t TGenerateRptFileKJBGB::GenerateRptKJBBGFJXX(IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptKJBBGFJXX", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        ComPtr<IProgressView> progress(view);
        if (!progress) {
            auto ui = HostUserInterface();
            progress = ui ? ui->GetDefaultProgressView() : ComPtr<IProgressView>();
            if (!progress) progress = SilentProgressView();
        }
        const std::string sdyf = FDeclareInfo->GetSDYF();

        // Every category adds its month's items to one list.
        auto reports = ReportManagement();
        ComPtr<IItemList> items;
        {
            auto global = GlobalAccess();
            auto service = global ? global->GetDeclareInfoService() : ComPtr<IDeclareInfoService>();
            TCurrentMonthKeeper month(service.get());
            if (service) service->SetCurSDYF(sdyf);
            for (int32_t category = 1; category <= 20; ++category) {
                TStageScope stage(progress.get(), (category - 1) * 5, category * 5);
                auto manager = reports->GetCategoryManager(category);
                if (manager && !items) items = manager->NewItemList();
                const int32_t answer =
                    manager && items ? manager->LoadItems(items.get(), false, nullptr, progress.get(), 0, 0) : -1;
                if (category == 1 ? answer != 0 : answer == -1) {
                    LogError(kCategoryLoadTexts[category - 1]);
                    return -1;
                }
                ProcessMessages();
            }
        }

        TBlockFile file = NewBlockFile(kReportFile);
        file.Add(AttachmentStart());
        const TDesignated designated = ReadDesignated();
        const std::string qsrq = GetSSRQ(true), zzrq = GetSSRQ(false);
        const int32_t count = items ? items->Count() : 0;
        for (int32_t i = 0; i < count; ++i) {
            auto item = items->Item(i);
            if (!item) continue;
            auto found = FMxIndex.find(MxKey(item->GetNSRID(), item->GetSDYF(), item->GetSDXM()));
            if (found == FMxIndex.end()) continue;
            file.Add(FormatAttachmentRow(item.get(), found->second, designated, qsrq, zzrq));
            if (file.Kept() >= FBlockEntries) file.Flush(CRLF);
            if ((i & 1023) == 0) ProcessMessages();
        }
        file.Add("      </kjgrsdsbgbFjxxLb>    </body>  </kjgrsdsbgbFjxx></taxML>");
        file.Close(CRLF);
        FFileList.push_back(file.Path());
        return 0;
    });
}

int32_t TGenerateRptFileKJBGB::GenerateRptKJBBGFJXX_CZTF(IProgressView*) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptKJBBGFJXX_CZTF", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        auto dict = CodeDictionary();
        auto db = HostDB();
        const std::string sdyf = FDeclareInfo->GetSDYF();
        const std::string sql = FormatSql(kSqlUnified, sdyf, sdyf, sdyf);
        LogMessage(sql);
        auto q = db->NewQuery(sql);
        if (!q || !q->Open()) {
            LogError(sql);
            SetError(FErrorInfo.get(), ErrUserAction, kMsgQueryFailed);
            return -1;
        }
        auto text = [&](int32_t index) { return q->IsNull(index) ? std::string() : q->AsString(index); };
        const std::string qsrq = GetSSRQ(true), zzrq = GetSSRQ(false);
        const TEmptyGroups& empty = EmptyGroups();
        std::string rows;
        int32_t n = 0;
        for (; !q->Eof(); q->Next(), ++n) {
            auto found = FMxIndex.find(MxKey(text(uNSRID), sdyf, text(uSDXM)));
            if (found == FMxIndex.end()) continue;
            const std::string skfdfs = text(uSKFDFS);
            std::string row = "<kjgrsdsbgbFjxxMx>";
            AddTag(row, "  ", "xh", std::to_string(found->second));
            AddTag(row, "  ", "sdqjq", qsrq);
            AddTag(row, "  ", "sdqjz", zzrq);
            AddTag(row, "  ", "gh", "");
            AddTag(row, "  ", "sygs", "");
            AddTag(row, "  ", "skfdfsDm", EscapeTaxMLText(dict->GetSWJGDM("SKFDFS", skfdfs)));
            AddTag(row, "  ", "skfdfsmc", EscapeTaxMLText(dict->GetName("SKFDFS", skfdfs)));
            AddTag(row, "  ", "ygzyjcfyce", "0");
            AddTag(row, "  ", "yxkcdnj", EscapeTaxMLText(text(uNJGRBF)));
            AddTag(row, "  ", "ftyfs", EscapeTaxMLText(text(uFTYFS)));
            AddTag(row, "  ", "sjgznx", "");
            AddTag(row, "  ", "sjjze", EscapeTaxMLText(text(uSJJZE)));
            AddTag(row, "  ", "yxlzdjzbl", EscapeTaxMLText(text(uYXLZJZBL)));
            AddTag(row, "  ", "yjynssde", EscapeTaxMLText(StoredAmountText(text(uYYNSSDE))));
            row += empty.StockOption + empty.ForeignSalary + empty.Annuity;
            row += OtherDeductionGroup(EscapeTaxMLText(text(uQTQTFY)), EscapeTaxMLText(text(uQTSYJKBX)),
                                       EscapeTaxMLText(text(uQTTXF)));
            row += "</kjgrsdsbgbFjxxMx>";
            rows += row;
            rows += CRLF;
            if ((n & 1023) == 0) ProcessMessages();
        }
        if (!q->Success()) {
            LogError(sql + " " + q->LastError());
            SetError(FErrorInfo.get(), ErrUserAction, kMsgQueryFailed);
            return -1;
        }
        // One piece: eight blanks after the list's start tag, no line
        // break after the first part or at the end.
        std::string document = AttachmentStart() + "        " + rows +
                               "      </kjgrsdsbgbFjxxLb>    </body>  </kjgrsdsbgbFjxx></taxML>";
        return WriteBusinessFile(kReportFile, document);
    });
}

}  // namespace taxdecl
