/*
 * Reads a report definition from XML and renders a data set under it as HTML. LoadReportDefinition
 * refuses widths, alignments, formats and total kinds outside the few it knows, and
 * WriteReportPage relies on that without checking again. WriteReportPage first ties the columns to
 * field indexes, then the layout calls back for its markers and the callback writes the matching
 * HTML. Floating fields become Currency both for display and for totals, and captions, parameters
 * and cell texts pass through HtmlEscape.
 */
#include "host/print/f_ReportDefinition.h"

#include <cmath>
#include <regex>
#include <stdexcept>

#include "frame/f_Types.h"
#include "host/print/f_ShippedXml.h"

namespace taxdecl::host {
namespace {

// Anything but right or center falls to "l"; LoadReportDefinition has already refused unknown
// values.
const char* AlignClass(const std::string& align) {
    if (align == "right") return "r";
    if (align == "center") return "c";
    return "l";
}

// Values of a summed column: exact while they are numbers; one that is no
// number leaves the total empty.
struct TColumnTotal {
    Currency sum;
    bool valid = true;
};

// llround goes to the nearest scaled unit, half away from zero, so a double with no exact binary
// form, such as 0.1, becomes a whole count of units before it is shown or added.
Currency ScaledOf(double value) { return Currency::FromScaled(std::llround(value * Currency::Scale)); }

// A null cell is blank, not zero. With format "0.00" a text field is rewritten only when it parses
// as a number: "12.5" becomes "12.50", while "abc" is shown as stored.
std::string CellText(IDataSet* data, int32_t row, int32_t field, const TReportColumn& column) {
    if (data->IsNull(row, field)) return {};
    if (data->FieldType(field) == ftFloat) {
        Currency v = ScaledOf(data->GetFloat(row, field));
        return column.format == "0.00" ? v.ToFixed(2) : v.ToShort();
    }
    std::string text = data->GetText(row, field);
    if (column.format == "0.00")
        if (auto v = Currency::Parse(text)) return v->ToFixed(2);
    return text;
}

// Each double is converted before it is added, so binary fractions do not pile up over many rows.
// Nulls are skipped and leave the total valid; a single text that does not parse clears valid for
// good.
void AddToTotal(TColumnTotal& total, IDataSet* data, int32_t row, int32_t field) {
    if (data->IsNull(row, field)) return;
    if (data->FieldType(field) == ftFloat) {
        total.sum += ScaledOf(data->GetFloat(row, field));
    } else if (auto v = Currency::Parse(data->GetText(row, field))) {
        total.sum += *v;
    } else {
        total.valid = false;
    }
}

}  // namespace

const std::vector<std::string> kReportLayoutRequired = {"columns", "rows"};

std::string AmountText(double value) { return ScaledOf(value).ToFixed(2); }

// Title, Total and Heading are optional: without them the title is empty, the default total
// caption stays and there are no heading items. At least one Column is required.
TReportDefinition LoadReportDefinition(const std::string& path) {
    const std::string kind = "报表定义文件";
    TXmlDocPtr doc = LoadShippedXml(path, kind, "ReportDefinition");
    xmlNode* root = xmlDocGetRootElement(doc.get());
    auto bad = [&](const std::string& why) { return std::runtime_error(kind + "格式错误：" + path + "：" + why); };
    TReportDefinition def;
    def.title = XmlText(XmlChild(root, "Title"));
    if (xmlNode* total = XmlChild(root, "Total")) def.totalCaption = XmlAttr(total, "caption", def.totalCaption);
    if (xmlNode* heading = XmlChild(root, "Heading"))
        for (xmlNode* item = heading->children; item; item = item->next)
            if (IsXmlElement(item, "Item")) {
                TReportHeadingItem h{XmlAttr(item, "param"), XmlAttr(item, "caption")};
                if (h.param.empty()) throw bad("表头项缺少param");
                def.heading.push_back(h);
            }
    xmlNode* columns = XmlChild(root, "Columns");
    for (xmlNode* node = columns ? columns->children : nullptr; node; node = node->next) {
        if (!IsXmlElement(node, "Column")) continue;
        TReportColumn c;
        c.field = XmlAttr(node, "field");
        // The fallback counts only when the attribute is absent: caption="" stays empty, and
        // align="" is refused below.
        c.caption = XmlAttr(node, "caption", c.field);
        c.width = XmlAttr(node, "width");
        c.align = XmlAttr(node, "align", c.align);
        c.format = XmlAttr(node, "format");
        std::string total = XmlAttr(node, "total");
        // Checked first because the messages below name the column by its field.
        if (c.field.empty()) throw bad("列缺少field");
        // The width later goes into a style attribute without escaping, so the pattern decides
        // what may appear there: "5%" and "12.5%" pass, "100%" and "12px" fail.
        if (!c.width.empty() && !std::regex_match(c.width, std::regex("[0-9]{1,2}(\\.[0-9])?%")))
            throw bad("列[" + c.field + "]的宽度[" + c.width.substr(0, 20) + "]无效");
        if (c.align != "left" && c.align != "center" && c.align != "right")
            throw bad("列[" + c.field + "]的对齐方式[" + c.align.substr(0, 20) + "]无效");
        if (!c.format.empty() && c.format != "0.00")
            throw bad("列[" + c.field + "]的格式[" + c.format.substr(0, 20) + "]无效");
        if (!total.empty() && total != "sum")
            throw bad("列[" + c.field + "]的合计方式[" + total.substr(0, 20) + "]无效");
        c.sum = total == "sum";
        def.columns.push_back(c);
    }
    if (def.columns.empty()) throw bad("没有定义列");
    return def;
}

// data must not be null; params may be, and then every parameter reads as empty text.
void WriteReportPage(const TPageTemplate& layout, const TReportDefinition& definition, const TPrinterSettings& printer,
                     IDataSet* data, INameValueList* params, std::ostream& out) {
    // Runs parallel to definition.columns. All fields are looked up before anything is written, so
    // an unknown one fails with out untouched.
    std::vector<int32_t> fields;
    for (const auto& c : definition.columns) {
        int32_t f = data->FieldIndex(c.field);
        if (f < 0) throw std::runtime_error("报表定义的字段[" + c.field + "]不在打印数据中");
        fields.push_back(f);
    }
    auto param = [&](const std::string& name) { return params ? params->ValueOf(name) : std::string(); };
    bool anySum = false;
    for (const auto& c : definition.columns) anySum = anySum || c.sum;

    layout.Write(out, [&](const std::string& marker, std::ostream& o) {
        if (marker == "title") {
            o << HtmlEscape(definition.title);
        } else if (marker == "page-style") {
            o << printer.PageCss();
        } else if (marker == "heading") {
            for (const auto& h : definition.heading)
                o << "<div class=\"item\"><span class=\"caption\">" << HtmlEscape(h.caption)
                  << "：</span><span class=\"value\">" << HtmlEscape(param(h.param)) << "</span></div>\n";
        } else if (marker == "columns") {
            o << "<tr>";
            for (const auto& c : definition.columns) {
                o << "<th class=\"" << AlignClass(c.align) << "\"";
                if (!c.width.empty()) o << " style=\"width:" << c.width << "\"";
                o << ">" << HtmlEscape(c.caption) << "</th>";
            }
            o << "</tr>\n";
        } else if (marker == "rows") {
            // Made anew for each rows marker, so a layout holding the marker twice does not add
            // the same rows twice into one total.
            std::vector<TColumnTotal> totals(definition.columns.size());
            int32_t n = data->RecordCount();
            for (int32_t r = 0; r < n; ++r) {
                o << "<tr>";
                for (size_t i = 0; i < definition.columns.size(); ++i) {
                    const auto& c = definition.columns[i];
                    o << "<td class=\"" << AlignClass(c.align) << "\">" << HtmlEscape(CellText(data, r, fields[i], c))
                      << "</td>";
                    if (c.sum) AddToTotal(totals[i], data, r, fields[i]);
                }
                o << "</tr>\n";
            }
            if (anySum) {
                o << "<tr class=\"total\">";
                for (size_t i = 0; i < definition.columns.size(); ++i) {
                    const auto& c = definition.columns[i];
                    std::string text;
                    // A valid sum wins over the caption, so the first column shows the caption
                    // only when it has no total of its own. With a name column and an amount
                    // column summed as "0.00" over 10.50 and 2.25, the row reads "合计" and "12.75".
                    if (c.sum && totals[i].valid)
                        text = c.format == "0.00" ? totals[i].sum.ToFixed(2) : totals[i].sum.ToShort();
                    else if (i == 0)
                        text = definition.totalCaption;
                    o << "<td class=\"" << AlignClass(c.align) << "\">" << HtmlEscape(text) << "</td>";
                }
                o << "</tr>\n";
            }
        } else if (marker == "summary") {
            o << "共" << data->RecordCount() << "条记录";
        } else if (marker.rfind("param.", 0) == 0) {
            o << HtmlEscape(param(marker.substr(6)));
        } else {
            return false;
        }
        return true;
    });
}

}  // namespace taxdecl::host
