/*
 * Supplies the building blocks for terminal and page output. Terminal text is cleaned first and
 * then padded by display columns, so that Chinese and Latin cells line up; HTML text is escaped at
 * the moment it is written. TTextTable has to keep all its rows until Text() because the widths
 * depend on every row, whereas THtmlTable writes straight to the stream and holds no rows. The
 * remaining helpers locate and load the page files, turning load errors into command failures, and
 * format months, sums and paths.
 */
#include "cli/f_PageSupport.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "frame/f_Text.h"

namespace taxdecl::cli {
namespace {

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

// An index out of range gives a null pointer instead of an exception, so callers test the result.
ComPtr<IDeclareInfo> TRecordSelection::Item(int32_t index) {
    return index < 0 || index >= Count() ? ComPtr<IDeclareInfo>() : items_[static_cast<size_t>(index)];
}

int32_t TRecordSelection::IndexOfWYSBH(const std::string& wysbh) {
    // Without this test an empty number would match the first record that has no number.
    if (wysbh.empty()) return -1;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->GetWYSBH() == wysbh) return static_cast<int32_t>(i);
    return -1;
}

size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    std::u16string units = Utf8ToUtf16(text);
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
            // Joins a surrogate pair into one code point so that it is measured once. D840 DC00
            // gives 0x10000 + (0x40 << 10) + 0 = 0x20000, which IsWide counts as two columns.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        width += IsWide(c) ? 2 : 1;
    }
    return width;
}

// Blanks are counted in columns, not bytes: "月份" is six bytes but four columns, so a width of 6
// adds two blanks. Text already as wide as the column is returned whole, never cut.
std::string PadRight(const std::string& text, size_t width) {
    size_t w = DisplayWidth(text);
    return w >= width ? text : text + std::string(width - w, ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
    size_t w = DisplayWidth(text);
    return w >= width ? text : std::string(width - w, ' ') + text;
}

std::string TerminalSafe(const std::string& text, bool multiline) {
    // The round trip through UTF-16 repairs invalid sequences first, so the byte tests below work
    // on well-formed UTF-8, where a C1 control appears as C2 followed by 80..9F.
    std::string clean = Utf16ToUtf8(Utf8ToUtf16(text));
    std::string out;
    out.reserve(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(clean[i]);
        // The CR of a CR LF pair is dropped so that the pair makes one break or blank, not two; a
        // CR on its own is treated as a line break.
        if (c == '\r' && i + 1 < clean.size() && clean[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r') {
            out += multiline ? '\n' : ' ';
        } else if (c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            continue;
        } else if (c == 0xC2 && i + 1 < clean.size() && static_cast<unsigned char>(clean[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(clean[i + 1]) <= 0x9F) {
            ++i;  // C1 controls (U+0080..U+009F) start terminal sequences too
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The head is stored as row 0, which is why Empty() compares the row count with 1 and why the head
// takes part in the column widths.
TTextTable::TTextTable(std::vector<std::string> head, std::vector<size_t> rightAligned)
    : rows_{std::move(head)}, right_(std::move(rightAligned)) {}

void TTextTable::Add(std::vector<std::string> row) {
    // Cleaning on entry means the widths are measured on the text that is printed, and a line
    // break inside a cell becomes a blank instead of splitting the row.
    for (auto& cell : row) cell = TerminalSafe(cell);
    rows_.push_back(std::move(row));
}

// The first pass finds the widest cell of each column, the second writes the lines. Rows may have
// different lengths, since widths grows as longer rows appear. A left-aligned last cell is not
// padded, and trailing blanks are removed from the line.
std::string TTextTable::Text() const {
    std::vector<size_t> widths;
    for (const auto& row : rows_)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        }
    std::string out;
    for (const auto& row : rows_) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            bool right = std::find(right_.begin(), right_.end(), i) != right_.end();
            bool last = i + 1 == row.size();
            line += right ? PadLeft(row[i], widths[i]) : last ? row[i] : PadRight(row[i], widths[i]);
            if (!last) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

// Opens the table at once, and the destructor writes the closing tags. The stream must therefore
// outlive this object, and whatever follows the table may be written only after the object's scope
// has ended.
THtmlTable::THtmlTable(std::ostream& out, const std::vector<std::string>& head, std::vector<size_t> rightAligned,
                       const std::string& extraClass)
    : out_(out), columns_(head.size()), right_(std::move(rightAligned)) {
    out_ << "<table class=\"data" << (extraClass.empty() ? "" : " " + host::HtmlEscape(extraClass))
         << "\">\n<thead><tr>";
    for (const auto& h : head) out_ << "<th>" << host::HtmlEscape(h) << "</th>";
    out_ << "</tr></thead>\n<tbody>\n";
}

THtmlTable::~THtmlTable() { out_ << "</tbody>\n</table>\n"; }

void THtmlTable::Row(const std::vector<std::string>& cells, const std::string& rowClass) {
    out_ << (rowClass.empty() ? "<tr>" : "<tr class=\"" + host::HtmlEscape(rowClass) + "\">");
    for (size_t i = 0; i < cells.size(); ++i) {
        bool right = std::find(right_.begin(), right_.end(), i) != right_.end();
        out_ << (right ? "<td class=\"r\">" : "<td>") << host::HtmlEscape(cells[i]) << "</td>";
    }
    out_ << "</tr>\n";
}

void THtmlTable::TextsRow(const std::vector<std::pair<std::string, std::string>>& texts) {
    // The colspan is the number of head cells, so the single cell reaches across the whole table.
    out_ << "<tr class=\"texts\"><td colspan=\"" << columns_ << "\">";
    bool first = true;
    for (const auto& [label, text] : texts) {
        if (!first) out_ << "\n";
        first = false;
        out_ << "<span class=\"label\">" << host::HtmlEscape(label) << "：</span>" << host::HtmlEscape(text);
    }
    out_ << "</td></tr>\n";
}

std::string HeadingItem(const std::string& caption, const std::string& value) {
    return "<div class=\"item\"><span class=\"caption\">" + host::HtmlEscape(caption) +
           "：</span><span class=\"value\">" + host::HtmlEscape(value) + "</span></div>\n";
}

std::string PageFile(TCliContext& ctx, const std::string& name) {
    auto app = ctx.Host().Global()->GetApplication();
    if (!app) throw TCommandFailure(1, "the host has no application object");
    // The name is appended directly, so the directory text has to end with its separator.
    return app->GetAppDirectory() + name;
}

host::TPrinterSettings PagePrinterSettings(TCliContext& ctx) {
    // The loader reports trouble with exceptions of its own; they are turned into a
    // TCommandFailure with status 1 that keeps their message.
    try {
        return host::LoadPrinterSettings(PageFile(ctx, "PrinterSet.xml"));
    } catch (const std::exception& e) {
        throw TCommandFailure(1, e.what());
    }
}

host::TPageTemplate PageSkeleton(TCliContext& ctx) {
    try {
        return host::TPageTemplate::Load(PageFile(ctx, "PageSkeleton.html"), "页面格式文件",
                                         {"title", "page-style", "heading", "body"});
    } catch (const std::exception& e) {
        throw TCommandFailure(1, e.what());
    }
}

// "202403" becomes "2024年03月". A text of another length is returned as it stands, and the digits
// are not checked.
std::string MonthCaption(const std::string& month) {
    return month.size() == 6 ? month.substr(0, 4) + "年" + month.substr(4, 2) + "月" : month;
}

// Each row is rounded to a whole number of 1/10000 yuan before adding, so binary fractions cannot
// pile up: 0.1 and 0.2 are summed as 1000 + 2000 = 3000. The argument is pasted into the SQL, so
// it must be a column expression from the program, never user input.
std::string ScaledSum(const std::string& column) { return "SUM(CAST(ROUND((" + column + ") * 10000) AS INTEGER))"; }

// The file need not exist: the path is joined to the current folder and "." and ".." are resolved
// as text only. If the current folder cannot be determined, the path comes back as given.
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

}  // namespace taxdecl::cli
