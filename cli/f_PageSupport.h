// What print, show and taxpayers share: a selection of records, terminal
// text that is safe and aligned, and the page files beside the program.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/f_CliContext.h"
#include "frame/f_DeclareInfoIntf.h"
#include "host/print/f_HtmlPage.h"

namespace taxdecl::cli {

// Records chosen by the user, in the order they were added.
class TRecordSelection final : public TInterfaced<IDeclareInfoList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<IDeclareInfo> Item(int32_t index) override;
    int32_t IndexOfWYSBH(const std::string& wysbh) override;
    void Add(ComPtr<IDeclareInfo> info) { items_.push_back(std::move(info)); }

private:
    std::vector<ComPtr<IDeclareInfo>> items_;
};

// Columns a UTF-8 text takes on a terminal: East Asian wide characters two.
size_t DisplayWidth(const std::string& text);
// The text padded with blanks to width columns, on the right or the left.
std::string PadRight(const std::string& text, size_t width);
std::string PadLeft(const std::string& text, size_t width);

// Text from the database or the authority, safe for a terminal: invalid
// UTF-8 as U+FFFD, control characters (escape sequences) removed; line
// breaks kept as LF when multiline, else made blanks.
std::string TerminalSafe(const std::string& text, bool multiline = false);

// Rows aligned in columns under a head; right-aligned columns by index.
class TTextTable {
public:
    TTextTable(std::vector<std::string> head, std::vector<size_t> rightAligned = {});
    void Add(std::vector<std::string> row);
    bool Empty() const { return rows_.size() == 1; }
    std::string Text() const;

private:
    std::vector<std::vector<std::string>> rows_;
    std::vector<size_t> right_;
};

// An HTML table of class "data" written row by row (cells escaped), closed
// when it goes out of scope.
class THtmlTable {
public:
    THtmlTable(std::ostream& out, const std::vector<std::string>& head, std::vector<size_t> rightAligned = {},
               const std::string& extraClass = "");
    ~THtmlTable();
    THtmlTable(const THtmlTable&) = delete;
    THtmlTable& operator=(const THtmlTable&) = delete;
    void Row(const std::vector<std::string>& cells, const std::string& rowClass = "");
    // One cell over every column with labelled texts ("申报反馈：...").
    void TextsRow(const std::vector<std::pair<std::string, std::string>>& texts);

private:
    std::ostream& out_;
    size_t columns_;
    std::vector<size_t> right_;
};

// "<div class="item">caption：value</div>" of the page heading.
std::string HeadingItem(const std::string& caption, const std::string& value);

// The shipped page files (templates, report definition, printer settings)
// in the program's folder; a TCommandFailure when one cannot be read.
std::string PageFile(TCliContext& ctx, const std::string& name);
host::TPrinterSettings PagePrinterSettings(TCliContext& ctx);
host::TPageTemplate PageSkeleton(TCliContext& ctx);

// "yyyymm" as "yyyy年mm月".
std::string MonthCaption(const std::string& month);
// An amount of a REAL yuan column summed exactly: SQL of the scaled sum.
std::string ScaledSum(const std::string& column);
// A file path given on the command line, made absolute.
std::string AbsolutePath(const std::string& path);

}  // namespace taxdecl::cli
