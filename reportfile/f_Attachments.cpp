// The two attachments of the withholding report: the person attachment
// (one row per registered taxpayer of the month) and the report
// attachment (the supplementary values of the main report's detail
// rows, tied to them by the row number), in the standard and the
// unified-payment form.
#include <exception>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "frame/f_Convert.h"
#include "frame/f_CurrentMonth.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_ItemStreamIntf.h"
#include "frame/f_Log.h"
#include "frame/f_TaxNsrBlockIntf.h"
#include "frame/f_SqlFormat.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_GenerateRptFileKJBGB.h"
#include "reportfile/f_LastAnswer.h"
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
// Column places in kSqlUnified. The three branches select the same columns in this order, so a
// column added or moved there must be added or moved here as well.
enum : int32_t { uNSRID, uSDXM, uFTYFS, uYYNSSDE, uSKFDFS, uYXLZJZBL, uSJJZE, uNJGRBF, uQTQTFY, uQTSYJKBX, uQTTXF };

// A column of a compound query takes its declared type from the first
// branch; where that is a literal, the database reads a stored amount as
// a computed one ("60000.0"). A whole amount is written as stored.
std::string StoredAmountText(std::string text) {
    // "60000.0" becomes "60000" and "-5.0" becomes "-5". "60000.5" and "0" stay as they are, and
    // so does any text with another character before the final ".0".
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0 &&
        text.find_first_not_of("-0123456789") == text.size() - 2)
        text.resize(text.size() - 2);
    return text;
}

// The item fields the report attachment reads, by index.
// clang-format off
enum TAttachField : uint8_t {
    // The values index kAttachFieldNames and a streamed row's Fields, so the order must match that
    // table. aNone has the same value as aFieldCount, one past the last name, and must not be used
    // as an index.
    aSDYF, aGH, aSYGS, aSKFDFS, aDYGZ, aDYGZJCFY, aNJGRBF, aFTYFS, aSJGZNXS, aSJJZE, aYXLZJZBL, aYYNSSDE,
    aGPQQSRLB, aXQR, aSQR, aGPDM, aGPMC, aGPLX, aGPQQXQGPMGJG, aGPQQZFMGSQJG, aGPQQGPSL, aGPZZXQGPFS, aXZXGPDJRJG,
    aXZXGPJJZJG, aXZXGPJJGPFS, aXZXGPBJLDXGPFS, aXZXGPBJLDXZFJE, aLJXQSR, aGDYFS, aYJSE,
    aJNTS, aJNSDJNZF, aJNSDJWZF, aJWTS, aJWSDJNZF, aJWSDJWZF, aZFBT, aHSBT, aXYF, aBQF, aCCBT, aTQF, aYYPXF, aZNJYF,
    aQTFY, aYWSJFE, aQBJFE, aSFYCXLQ, aQTQTFY, aQTSYJKBX, aQTTXF, aFieldCount, aNone = aFieldCount
};
// StreamAttachmentRows passes these names to the streams, and TRowFields then reads each value by
// its place. The array size rejects a surplus name, but a missing one would compile and leave a
// null pointer at the end.
constexpr const char* kAttachFieldNames[aFieldCount] = {
    "SDYF", "GH", "SYGS", "SKFDFS", "DYGZ", "DYGZJCFY", "NJGRBF", "FTYFS", "SJGZNXS", "SJJZE", "YXLZJZBL", "YYNSSDE",
    "GPQQSRLB", "XQR", "SQR", "GPDM", "GPMC", "GPLX", "GPQQXQGPMGJG", "GPQQZFMGSQJG", "GPQQGPSL", "GPZZXQGPFS",
    "XZXGPDJRJG", "XZXGPJJZJG", "XZXGPJJGPFS", "XZXGPBJLDXGPFS", "XZXGPBJLDXZFJE", "LJXQSR", "GDYFS", "YJSE",
    "JNTS", "JNSDJNZF", "JNSDJWZF", "JWTS", "JWSDJNZF", "JWSDJWZF", "ZFBT", "HSBT", "XYF", "BQF", "CCBT", "TQF", "YYPXF",
    "ZNJYF", "QTFY", "YWSJFE", "QBJFE", "SFYCXLQ", "QTQTFY", "QTSYJKBX", "QTTXF"};
// clang-format on

// The children of the stock-option sub-element and their fields (aNone
// for the two dictionary values and the share count, which depend on the
// type).
struct TChild {
    const char* Name;
    TAttachField Field;
};
// The table order is the order in the output. FormatAttachmentRow recognises qqxqlxDm and qqxqlxmc
// by name and treats any other aNone entry as the share count, so a new aNone child needs its own
// branch there.
constexpr TChild kStockOptionChildren[18] = {
    {"qqxqlxDm", aNone},
    {"qqxqlxmc", aNone},
    {"xqrq", aXQR},
    {"sqrq", aSQR},
    {"gpDm", aGPDM},
    {"gpmc", aGPMC},
    {"gplx", aGPLX},
    {"xqj", aGPQQXQGPMGJG},
    {"sqj", aGPQQZFMGSQJG},
    {"gpsl", aNone},
    {"gpdjrgpsj", aXZXGPDJRJG},
    {"bpcjjgpdrsj", aXZXGPJJZJG},
    {"bpcjjgpfs", aXZXGPJJGPFS},
    {"bjldxhdxzxgpzfs", aXZXGPBJLDXGPFS},
    {"bjldxsjzfzjze", aXZXGPBJLDXZFJE},
    {"qndljxqsr", aLJXQSR},
    {"gdyfs", aGDYFS},
    {"bnljyinse", aYJSE},
};

// Both the filled group and the empty one are made from this table, so the two forms keep the same
// children in the same order.
constexpr TChild kForeignSalaryChildren[15] = {
    {"zgjnsddyjngzts", aJNTS},   {"zgjnsdjngzzf", aJNSDJNZF}, {"zgjnsdjwgzzf", aJNSDJWZF}, {"zgjwsddyjngzts", aJWTS},
    {"zgjwsdjngzzf", aJWSDJNZF}, {"zgjwsdjwgzzf", aJWSDJWZF}, {"mssdzfbt", aZFBT},         {"mssdhsbt", aHSBT},
    {"mssdxyf", aXYF},           {"mssdbqf", aBQF},           {"mssdccbt", aCCBT},         {"mssdtqf", aTQF},
    {"mssdyypxf", aYYPXF},       {"mssdznjyjf", aZNJYF},      {"mssdqtfy", aQTFY},
};

// These two name tables serve the empty groups only. The filled forms are written out in
// FormatAttachmentRow and OtherDeductionGroup and must be changed together with them.
constexpr const char* kAnnuityChildren[5] = {"njlxDm", "njlxmc", "ywsjfe", "qbjfe", "sfycxlq"};
constexpr const char* kOtherDeductionChildren[3] = {"qtfy", "syjkbx", "txf"};

// The value is written as finished text, so callers escape field values first. AddGroup relies on
// the same behaviour when it passes child elements through as a value.
void AddTag(std::string& out, const char* indent, const char* name, std::string_view value) {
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

// Takes only the names, so children that depend on the type are written empty like the rest.
template <size_t N>
std::string EmptyChildren(const TChild (&children)[N]) {
    std::string out;
    for (const auto& child : children) AddTag(out, "    ", child.Name, "");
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
    // Built on the first call and kept until the program ends, so references to it stay valid. The
    // initialisers follow the member order of TEmptyGroups; as all four are strings, a swapped
    // pair would compile and put the groups in the wrong places.
    static const TEmptyGroups groups{Group("grgpqqxqsr", EmptyChildren(kStockOptionChildren)),
                                     Group("wjryzcgzxj", EmptyChildren(kForeignSalaryChildren)),
                                     Group("njlq", EmptyChildren(kAnnuityChildren)),
                                     Group("sqkcxmqtx", EmptyChildren(kOtherDeductionChildren))};
    return groups;
}

// The three texts must be escaped already.
std::string OtherDeductionGroup(std::string_view qtfy, std::string_view syjkbx, std::string_view txf) {
    std::string children;
    AddTag(children, "    ", "qtfy", qtfy);
    AddTag(children, "    ", "syjkbx", syjkbx);
    AddTag(children, "    ", "txf", txf);
    return Group("sqkcxmqtx", children);
}

// Ends with the opening taxML tag; whoever uses it has to write the closing tag after the content.
std::string AttachmentDocumentStart(const char* type, const char* schemaFile) {
    return std::string(XmlDeclaration) + CRLF + "<taxML xsi:type=\"" + type +
           "\" xmlbh=\"String\" bbh=\"v1.1\" xmlmc=\"String\" " + SchemaAttributes(" ", schemaFile) + ">";
}

// Empty or unreadable text counts as zero, so a difference can still be formed when one side is
// missing.
Currency NumberOfText(std::string_view text) {
    auto v = Currency::Parse(TrimText(text));
    return v ? *v : Currency();
}

}  // namespace

// --- the person attachment -----------------------------------------------------------

int32_t TGenerateRptFileKJBGB::GenerateRptZZRXXFJXX(IProgressView*) {
    // Writes a row for each taxpayer whose id is in FNsrIdList. The taxpayers come either from the
    // host's block reader or from the list already loaded; both ways pass through addRow, so
    // numbering and filtering are the same.
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptZZRXXFJXX", -1, [&]() -> int32_t {
        // Logged but answered with 0, so the caller sees no failure and no file joins FFileList.
        // The list object is required even when its reading is deferred.
        if (!FDSBNsrItems) {
            LogError(kLogNoTaxNsrs);
            return 0;
        }
        auto dict = CodeDictionary();
        TBlockFile file = NewBlockFile(kPersonFile);
        file.Add(AttachmentDocumentStart("zrrxxdjbkjFjxxcjYwbw", "TaxMLBd_zrrxxdjbkjcj_v1.0.xsd") +
                        "  <zrrxxdjbkjFjxxcjBzds>    <zrrxxdjbkjFjxxHead/>    <zrrxxdjbkjFjxxBody>"
                        "      <zrrxxdjbkjFjxxcjLb>");
        // xh is the taxpayer's place in the whole list, those not in the
        // month's report counted too.
        int32_t index = 0;
        auto addRow = [&](ITaxNsr* nsr) {
            // Advanced before the test below. Of three taxpayers with the second not in the
            // report, the rows written carry 1 and 3.
            const int32_t i = index++;
            if (!nsr || FNsrIdList.count(nsr->GetNSRID()) == 0) return;
            // The count starts anew for each row, and RestorePlaceholders is applied to the
            // finished row before it is handed to the file, so one row's placeholders do not mix
            // with another's.
            FPlaceholderCount = 0;
            std::string row = "<zrrxxdjbkjFjxxMx>";
            AddTag(row, "  ", "xh", std::to_string(i + 1));
            AddTag(row, "  ", "zrrxm", NameValue(nsr->GetXM()));
            AddTag(row, "  ", "sfzjlxDm", EscapeTaxMLText(dict->GetSWJGDM("ZZLX", nsr->GetZZLX())));
            AddTag(row, "  ", "sfzjhm", EscapeTaxMLText(nsr->GetZZHM()));
            AddTag(row, "  ", "gh", EscapeTaxMLText(nsr->GetGH()));
            AddTag(row, "  ", "yzbm", EscapeTaxMLText(nsr->GetYZBM()));
            row += "</zrrxxdjbkjFjxxMx>";
            file.Add(RestorePlaceholders(row));
            // Keeps the rows held in memory down to about one block.
            if (file.Kept() >= FBlockEntries) file.Flush();
        };
        // The list not read yet: the host's taxpayers a block at a time, in
        // the list's order, so the month's taxpayers are never held at once.
        ComPtr<ITaxNsrBlockReader> reader;
        ComPtr<ITaxNsrList> block;
        // The block reader is tried only for a deferred list. If the manager does not offer
        // ITaxNsrBlocks, or gives no reader or no list, the loop over FDSBNsrItems is used.
        if (auto manager = FDSBNsrDeferred ? TaxNsrManager() : ComPtr<ITaxNsrManager>()) {
            if (auto blocks = manager.As<ITaxNsrBlocks>()) {
                reader = blocks->OpenTaxNsrs(FIsCZTF);
                block = manager->NewTaxNsrList();
            }
        }
        if (reader && block) {
            for (;;) {
                // A negative answer is a failure, 0 the end, and otherwise the number of taxpayers
                // now in block. The same list object is reused while index runs on: with blocks of
                // 500, the second block starts at xh 501.
                const int32_t n = reader->ReadBlock(block.get(), static_cast<int32_t>(FBlockEntries));
                if (n < 0) {
                    auto error = reader->GetErrorInfo();
                    std::error_code ignored;
                    // The error_code form does not throw, so a failed removal cannot replace the
                    // read error raised next.
                    std::filesystem::remove(file.Path(), ignored);  // never a half list in the run folder
                    throw std::runtime_error(error ? error->GetErrorMsg() : std::string("读取纳税人失败！"));
                }
                if (n == 0) break;
                for (int32_t k = 0; k < n; ++k) addRow(block->Item(k).get());
                ProcessMessages();
            }
        } else {
            const int32_t count = FDSBNsrItems->Count();
            for (int32_t i = 0; i < count; ++i) {
                addRow(FDSBNsrItems->Item(i).get());
                // True for i = 0, 1024, 2048 and so on, which keeps the host responsive without a
                // call per taxpayer.
                if ((i & 1023) == 0) ProcessMessages();
            }
        }
        file.Add("      </zrrxxdjbkjFjxxcjLb>    </zrrxxdjbkjFjxxBody>  </zrrxxdjbkjFjxxcjBzds></taxML>");
        file.Close();
        // Listed only after Close, so a run that throws earlier adds no unfinished file.
        FFileList.push_back(file.Path());
        return 0;
    });
}

// --- the report attachment -------------------------------------------------------------

namespace {

// An item's fields as the attachment reads them.
struct TItemFields {
    // Borrowed: the caller's ComPtr must outlive this object.
    IItem* item;
    std::string Text(TAttachField f) { return item->GetFieldText(kAttachFieldNames[f]); }
    bool Has(TAttachField f) { return item->HasField(kAttachFieldNames[f]); }
    std::string SDXM() { return item->GetSDXM(); }
    std::string GH() { return item->GetGH(); }
};

// A streamed row's fields, asked in kAttachFieldNames order.
struct TRowFields {
    // Borrowed as well. Text gives views into this row, so they must not be kept once the row is
    // gone.
    const TItemRow* row;
    std::string_view Text(TAttachField f) { return row->Fields[f]; }
    // A streamed row has one text per name and no separate mark for presence, so an empty text
    // counts as absent.
    bool Has(TAttachField f) { return !row->Fields[f].empty(); }
    std::string_view SDXM() { return row->SDXM; }
    std::string_view GH() { return row->Fields[aGH]; }
};

}  // namespace

// The codes the dictionaries designate, read once per file, the
// dictionary the rows use and its answers of the previous row.
struct TGenerateRptFileKJBGB::TDesignated {
    // FormatAttachmentRow compares a code only when it is not empty. An empty one therefore
    // switches its case off instead of matching rows without an item code.
    std::string W, D, T, R, S, A1, A2, P1, P2;
    ComPtr<ICodeDictionary> dict;
    // One memo for each question. A memo is looked up by the value alone, so sharing one between
    // code and name, or between two dictionary kinds, would return the wrong text.
    TLastAnswer skfdfsCode, skfdfsName, yxlzjzbl, stockCode, stockName;
};

// The memos are still unfilled on return and change as rows are written, which is why the row code
// takes the object by non-const reference.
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

// Leaves the root, body and list elements open. The streamed, loaded and unified-payment writers
// each append the matching end tags themselves, so a change of nesting here has to be made in all
// of them.
std::string TGenerateRptFileKJBGB::AttachmentStart() {
    return AttachmentDocumentStart("kjgrsdsbgbFjxxcjYwbw", "TaxMLBd_kjbgbfjxxcj_v1.0.xsd") +
           "  <kjgrsdsbgbFjxx>    <head/>    <body>      <kjgrsdsbgbFjxxLb>";
}

// Appends one detail element to row without clearing it, which lets the stream sink collect a
// whole block in one string. It is compiled for TItemFields and TRowFields, so both must offer
// Text, Has, SDXM and GH. The four sub-elements appear in every row, filled or empty.
template <class TFields>
void TGenerateRptFileKJBGB::FormatAttachmentRow(std::string& row, TFields& item, int32_t xh, TDesignated& d,
                                                const std::string& qsrq, const std::string& zzrq) {
    ICodeDictionary* const dict = d.dict.get();
    const auto sdxm = item.SDXM();
    auto field = [&](TAttachField f) { return EscapeTaxMLText(item.Text(f)); };
    // The substitute is used when the field is absent.
    auto fieldOr = [&](TAttachField f, const char* otherwise) {
        return item.Has(f) ? field(f) : std::string(otherwise);
    };
    // Returns a reference to the answer held in the memo, so use it before the same memo is asked
    // again. The text is escaped before it is stored, so repeated values skip both the lookup and
    // the escaping.
    auto code = [dict](TLastAnswer& memo, const char* kind, std::string_view value) -> const std::string& {
        return memo.Get(value, [&](const std::string& key) { return EscapeTaxMLText(dict->GetSWJGDM(kind, key)); });
    };
    auto name = [dict](TLastAnswer& memo, const char* kind, std::string_view value) -> const std::string& {
        return memo.Get(value, [&](const std::string& key) { return EscapeTaxMLText(dict->GetName(kind, key)); });
    };
    const bool w = !d.W.empty() && sdxm == d.W, dItem = !d.D.empty() && sdxm == d.D,
               t = !d.T.empty() && sdxm == d.T, r = !d.R.empty() && sdxm == d.R, s = !d.S.empty() && sdxm == d.S,
               a1 = !d.A1.empty() && sdxm == d.A1, a2 = !d.A2.empty() && sdxm == d.A2;

    row += "<kjgrsdsbgbFjxxMx>";
    AddTag(row, "  ", "xh", std::to_string(xh));
    AddTag(row, "  ", "sdqjq", qsrq);
    AddTag(row, "  ", "sdqjz", zzrq);
    AddTag(row, "  ", "gh", EscapeTaxMLText(item.GH()));
    AddTag(row, "  ", "sygs", w ? field(aSYGS) : "");
    // Code and name are chosen together: either both come from the dictionary or both are the
    // fixed pair, so they cannot disagree.
    if (item.Has(aSKFDFS)) {
        const auto skfdfs = item.Text(aSKFDFS);
        AddTag(row, "  ", "skfdfsDm", code(d.skfdfsCode, "SKFDFS", skfdfs));
        AddTag(row, "  ", "skfdfsmc", name(d.skfdfsName, "SKFDFS", skfdfs));
    } else {
        AddTag(row, "  ", "skfdfsDm", "01");
        AddTag(row, "  ", "skfdfsmc", "自行负担");
    }
    std::string difference = "0";
    // The amount is written without its sign: 3000 less 3500 gives -500 and is written "500.00".
    // Other income items keep the plain "0".
    if (dItem) {
        Currency v = NumberOfText(item.Text(aDYGZ)) - NumberOfText(item.Text(aDYGZJCFY));
        difference = (v < Currency() ? Currency() - v : v).ToFixed(2);
    }
    AddTag(row, "  ", "ygzyjcfyce", difference);
    AddTag(row, "  ", "yxkcdnj", fieldOr(aNJGRBF, "0"));
    // This value and yjynssde belong to the same income item; other rows get "0", while sjgznx
    // stays empty where it does not apply.
    AddTag(row, "  ", "ftyfs", r ? field(aFTYFS) : "0");
    AddTag(row, "  ", "sjgznx", t ? field(aSJGZNXS) : "");
    AddTag(row, "  ", "sjjze", fieldOr(aSJJZE, "0"));
    // The "0" is written directly and is not looked up in the dictionary.
    if (item.Has(aYXLZJZBL))
        AddTag(row, "  ", "yxlzdjzbl", code(d.yxlzjzbl, "YXLZJZBL", item.Text(aYXLZJZBL)));
    else
        AddTag(row, "  ", "yxlzdjzbl", "0");
    AddTag(row, "  ", "yjynssde", r ? field(aYYNSSDE) : "0");

    if (s) {
        const auto type = item.Text(aGPQQSRLB);
        std::string children;
        // Three children have no fixed field. The first two are the dictionary code and name of
        // the type; the share count comes from GPQQGPSL for one designated type, from GPZZXQGPFS
        // for the other, and is empty for any other type.
        for (const auto& c : kStockOptionChildren) {
            std::string value;
            if (c.Field != aNone)
                value = field(c.Field);
            else if (std::string_view(c.Name) == "qqxqlxDm")
                value = code(d.stockCode, "GPQQSRLB", type);
            else if (std::string_view(c.Name) == "qqxqlxmc")
                value = name(d.stockName, "GPQQSRLB", type);
            else if (!d.P1.empty() && type == d.P1)
                value = field(aGPQQGPSL);
            else if (!d.P2.empty() && type == d.P2)
                value = field(aGPZZXQGPFS);
            AddTag(children, "    ", c.Name, value);
        }
        AddGroup(row, "grgpqqxqsr", children);
    } else {
        row += EmptyGroups().StockOption;
    }
    if (w) {
        std::string children;
        for (const auto& c : kForeignSalaryChildren) AddTag(children, "    ", c.Name, field(c.Field));
        AddGroup(row, "wjryzcgzxj", children);
    } else {
        row += EmptyGroups().ForeignSalary;
    }
    // Code and name hang on the same test, a1 first, so "1" goes with 企业年金 and "2" with 职业年金.
    if (a1 || a2) {
        std::string children;
        AddTag(children, "    ", "njlxDm", a1 ? "1" : "2");
        AddTag(children, "    ", "njlxmc", a1 ? "企业年金" : "职业年金");
        AddTag(children, "    ", "ywsjfe", field(aYWSJFE));
        AddTag(children, "    ", "qbjfe", field(aQBJFE));
        AddTag(children, "    ", "sfycxlq", field(aSFYCXLQ));
        AddGroup(row, "njlq", children);
    } else {
        row += EmptyGroups().Annuity;
    }
    // QTSYJKBX alone decides. When it is absent the empty group is written, whatever the other two
    // fields hold.
    row += item.Has(aQTSYJKBX) ? OtherDeductionGroup(field(aQTQTFY), field(aQTSYJKBX), field(aQTTXF))
                               : EmptyGroups().OtherDeduction;
    row += "</kjgrsdsbgbFjxxMx>";
}

// All or nothing: one category without a stream gives an empty vector, and the caller then loads
// all twenty through lists. Place i holds category i + 1, which StreamAttachmentRows relies on for
// the progress and the log text.
std::vector<ComPtr<IItemStream>> TGenerateRptFileKJBGB::AttachmentStreams() {
    auto reports = ReportManagement();
    std::vector<ComPtr<IItemStream>> streams;
    for (int32_t category = 1; category <= 20; ++category) {
        auto manager = reports->GetCategoryManager(category);
        auto stream = manager ? manager.As<IItemStream>() : ComPtr<IItemStream>();
        if (!stream) return {};
        streams.push_back(std::move(stream));
    }
    return streams;
}

// Writes the rows between the start and end texts, which stay with the caller. An unreadable
// category gives -1, while a failure in writing a row leaves as an exception.
int32_t TGenerateRptFileKJBGB::StreamAttachmentRows(const std::vector<ComPtr<IItemStream>>& streams, TBlockFile& file,
                                                    TDesignated& designated, const std::string& qsrq,
                                                    const std::string& zzrq, IProgressView* progress) {
    const std::vector<std::string> fields(std::begin(kAttachFieldNames), std::end(kAttachFieldNames));
    // Rows are written into one block text, each followed by a line break
    // as the kept entries are, and the block goes out every FBlockEntries
    // rows. A failure of the writer stops the stream and is raised here.
    file.Flush(CRLF);
    // Holds references to the caller's objects, so it must not be used after this call.
    struct TSink final : IItemRowSink {
        TGenerateRptFileKJBGB& self;
        TBlockFile& file;
        TDesignated& designated;
        const std::string &qsrq, &zzrq;
        // Counts the rows received, including those left out; kept counts just the rows waiting in
        // block.
        int64_t n = 0;
        size_t kept = 0;
        std::string block;
        // Keeps an exception from Row until the stream has returned, so it does not travel through
        // the host's StreamItems.
        std::exception_ptr failure;
        TSink(TGenerateRptFileKJBGB& s, TBlockFile& f, TDesignated& d, const std::string& from, const std::string& to)
            : self(s), file(f), designated(d), qsrq(from), zzrq(to) {}
        // True also for a row that is left out, so the stream goes on; false asks it to stop.
        bool Row(const TItemRow& row) override {
            try {
                TRowFields fields{&row};
                int32_t xh = 0;
                // Finds the main report's row number by taxpayer, month and income item. A row
                // without a counterpart there is not written, since xh is what ties the two files
                // together.
                if (self.FMxIndex.Find(row.NSRID, row.Fields[aSDYF], row.SDXM, xh)) {
                    self.FormatAttachmentRow(block, fields, xh, designated, qsrq, zzrq);
                    block += CRLF;
                    if (++kept >= self.FBlockEntries) {
                        file.Write(block);
                        block.clear();
                        kept = 0;
                    }
                }
                // Counted over every row received, so a long run of rows that are left out still
                // lets messages through.
                if ((n++ & 1023) == 0) ProcessMessages();
                return true;
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        }
    } sink(*this, file, designated, qsrq, zzrq);

    for (size_t i = 0; i < streams.size(); ++i) {
        const auto category = static_cast<int32_t>(i + 1);
        // Each category takes five points: category 3 runs from 10 to 15, and category 20 ends at
        // 100.
        TStageScope stage(progress, (category - 1) * 5, category * 5);
        const int32_t answer = streams[i]->StreamItems(fields, &sink);
        // Checked before the answer: when Row has stopped the stream, the kept exception tells the
        // real cause, and the category's log text would mislead.
        if (sink.failure) std::rethrow_exception(sink.failure);
        if (answer != 0) {
            LogError(kCategoryLoadTexts[i]);
            return -1;
        }
        ProcessMessages();
    }
    // Writes the rows left below a full block. The block is not emptied between categories, so
    // this one call covers the remainder of all of them.
    file.Write(sink.block);
    return 0;
}

// Writes the report attachment by one of two ways that share FormatAttachmentRow: streamed, with
// the file growing as rows arrive, or loaded, with the items of every category in memory before
// the file is made. The file joins FFileList only on success.
int32_t TGenerateRptFileKJBGB::GenerateRptKJBBGFJXX(IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptKJBBGFJXX", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        ComPtr<IProgressView> progress(view);
        // Falls back from the caller's view to the host's default and then to a silent one, so the
        // stages below have a view to report to.
        if (!progress) {
            auto ui = HostUserInterface();
            progress = ui ? ui->GetDefaultProgressView() : ComPtr<IProgressView>();
            if (!progress) progress = SilentProgressView();
        }
        const std::string sdyf = FDeclareInfo->GetSDYF();
        auto global = GlobalAccess();
        auto service = global ? global->GetDeclareInfoService() : ComPtr<IDeclareInfoService>();
        TCurrentMonthKeeper month(service.get());
        // Neither StreamItems nor LoadItems is given a month, so the service's current month is
        // set before any category is read, and after the keeper has been made.
        if (service) service->SetCurSDYF(sdyf);

        // The host's streams write the rows as they are read; without them
        // every category adds its month's items to one list first.
        TDesignated designated = ReadDesignated();
        const std::string qsrq = GetSSRQ(true), zzrq = GetSSRQ(false);
        if (const auto streams = AttachmentStreams(); !streams.empty()) {
            // Kept outside the inner block, because the file object must be gone before the file
            // is removed below, and the path is still needed then.
            std::string path;
            {
                TBlockFile file = NewBlockFile(kReportFile);
                path = file.Path();
                file.Add(AttachmentStart());
                if (StreamAttachmentRows(streams, file, designated, qsrq, zzrq, progress.get()) == 0) {
                    file.Add("      </kjgrsdsbgbFjxxLb>    </body>  </kjgrsdsbgbFjxx></taxML>");
                    file.Close(CRLF);
                    FFileList.push_back(path);
                    return 0;
                }
            }
            // A category that cannot be read leaves no file, as when the
            // items are loaded before the file is made.
            std::error_code ignored;
            // A failed removal is ignored; the answer is -1 either way.
            std::filesystem::remove(path, ignored);
            return -1;
        }

        auto reports = ReportManagement();
        ComPtr<IItemList> items;
        for (int32_t category = 1; category <= 20; ++category) {
            TStageScope stage(progress.get(), (category - 1) * 5, category * 5);
            auto manager = reports->GetCategoryManager(category);
            // The first manager found makes the list, and the later categories add to the same
            // one.
            if (manager && !items) items = manager->NewItemList();
            // A missing manager or list counts as a failed load.
            const int32_t answer =
                manager && items ? manager->LoadItems(items.get(), false, nullptr, progress.get(), 0, 0) : -1;
            // The first category accepts only 0, the later ones fail only on -1. An answer of 1
            // would end the run at category 1 but pass at category 2.
            if (category == 1 ? answer != 0 : answer == -1) {
                LogError(kCategoryLoadTexts[category - 1]);
                return -1;
            }
            ProcessMessages();
        }

        TBlockFile file = NewBlockFile(kReportFile);
        file.Add(AttachmentStart());
        const int32_t count = items ? items->Count() : 0;
        for (int32_t i = 0; i < count; ++i) {
            auto item = items->Item(i);
            if (!item) continue;
            int32_t xh = 0;
            if (!FMxIndex.Find(item->GetNSRID(), item->GetSDYF(), item->GetSDXM(), xh)) continue;
            TItemFields fields{item.get()};
            std::string row;
            // Room for a typical row up front, which saves regrowing the string while the many
            // elements are appended.
            row.reserve(2048);
            FormatAttachmentRow(row, fields, xh, designated, qsrq, zzrq);
            // The row is given away here and made anew on the next pass.
            file.Add(std::move(row));
            if (file.Kept() >= FBlockEntries) file.Flush(CRLF);
            if ((i & 1023) == 0) ProcessMessages();
        }
        file.Add("      </kjgrsdsbgbFjxxLb>    </body>  </kjgrsdsbgbFjxx></taxML>");
        file.Close(CRLF);
        FFileList.push_back(file.Path());
        return 0;
    });
}

// Builds the unified-payment form from one query instead of the category managers. Rows have the
// same shape as in the standard form, but the values the query does not read are fixed or empty.
// The text is collected whole and written at the end, so a failed query leaves no partial
// document.
int32_t TGenerateRptFileKJBGB::GenerateRptKJBBGFJXX_CZTF(IProgressView*) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptKJBBGFJXX_CZTF", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        auto dict = CodeDictionary();
        auto db = HostDB();
        const std::string sdyf = FDeclareInfo->GetSDYF();
        // One month value for each of the three branches.
        const std::string sql = FormatSql(kSqlUnified, sdyf, sdyf, sdyf);
        LogMessage(sql);
        auto q = db->NewQuery(sql);
        if (!q || !q->Open()) {
            LogError(sql);
            SetError(FErrorInfo.get(), ErrUserAction, kMsgQueryFailed);
            return -1;
        }
        // A database null becomes an empty text, so the row code needs no null tests.
        auto text = [&](int32_t index) { return q->IsNull(index) ? std::string() : q->AsString(index); };
        const std::string qsrq = GetSSRQ(true), zzrq = GetSSRQ(false);
        const TEmptyGroups& empty = EmptyGroups();
        std::string rows;
        int32_t n = 0;
        for (; !q->Eof(); q->Next(), ++n) {
            int32_t xh = 0;
            // The query does not select the month, so the record's own is used for the lookup; its
            // rows were filtered by that month already. As in the standard form, rows without a
            // main report row are left out.
            if (!FMxIndex.Find(text(uNSRID), sdyf, text(uSDXM), xh)) continue;
            const std::string skfdfs = text(uSKFDFS);
            std::string row = "<kjgrsdsbgbFjxxMx>";
            AddTag(row, "  ", "xh", std::to_string(xh));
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
            // These three groups have no source columns in the query, so their empty forms are
            // used in every row.
            row += empty.StockOption + empty.ForeignSalary + empty.Annuity;
            // Written in the filled form in every row; null columns simply give empty elements.
            row += OtherDeductionGroup(EscapeTaxMLText(text(uQTQTFY)), EscapeTaxMLText(text(uQTSYJKBX)),
                                       EscapeTaxMLText(text(uQTTXF)));
            row += "</kjgrsdsbgbFjxxMx>";
            rows += row;
            rows += CRLF;
            if ((n & 1023) == 0) ProcessMessages();
        }
        // The loop also ends when reading breaks off, so Eof alone does not prove a full result.
        // Without this test a shortened list would be written as if complete.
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
