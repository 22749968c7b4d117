// Pieces of the pages a person reads (the print report, a month, the
// taxpayers): text escaping, page skeletons with markers, the print CSS
// of the printer settings, and writing a page file safely.
#pragma once

#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace taxdecl::host {

// Text as HTML content or attribute value: & < > " ' as entities; invalid
// UTF-8 becomes U+FFFD, line breaks become LF and other control characters
// than tab are dropped, so outside text can never become markup.
std::string HtmlEscape(const std::string& text);

// A page skeleton: HTML with markers "{{name}}" (letters, digits, "_", "-",
// "."). Loading fails (std::runtime_error with the reason) for a missing,
// unreadable or oversized file, an unterminated or malformed marker, or a
// missing required marker.
class TPageTemplate {
public:
    static TPageTemplate Load(const std::string& path, const std::string& kind,
                              const std::vector<std::string>& required);
    static TPageTemplate Parse(const std::string& text, const std::string& what,
                               const std::vector<std::string>& required);

    // Writes the page; fill writes each marker's HTML and answers false for
    // a marker it does not know, which fails the page (std::runtime_error).
    void Write(std::ostream& out, const std::function<bool(const std::string& marker, std::ostream& out)>& fill) const;
    const std::vector<std::string>& Markers() const { return markers_; }

private:
    struct TPiece {
        bool marker;
        std::string text;
    };
    std::string what_;
    std::vector<TPiece> pieces_;
    std::vector<std::string> markers_;
};

// Page geometry and the page numbers, from the printer settings file.
struct TPrinterSettings {
    std::string paper = "A4";
    std::string orientation = "landscape";
    std::string marginTop = "12mm", marginRight = "10mm", marginBottom = "14mm", marginLeft = "10mm";
    std::string fontSize = "9pt";
    std::string pageNumbers = "第 {page} 页，共 {pages} 页";  // empty: none
    std::string pageNumberPosition = "bottom-center";

    // The @page rule with the page-number box and the base font size.
    std::string PageCss() const;
};

// Reads the printer settings (XML, no network, no DTD); every value is
// checked against what CSS may hold. std::runtime_error with the reason.
TPrinterSettings LoadPrinterSettings(const std::string& path);

// Reads a small shipped file whole; std::runtime_error "<kind>不存在：path"
// when missing, or the reason it cannot be read.
std::string ReadShippedFile(const std::string& path, const std::string& kind, size_t limit = 1 << 20);

// Writes a page into a new file that appears whole or not at all: the
// text goes to an exclusive temporary file (0600) in the target folder,
// which Commit moves to the target. With unique=true an existing file is
// never replaced: "name_2.html", "name_3.html", ... are tried instead.
// The folder is created (0700) when missing. Failures throw
// std::runtime_error with the reason; an uncommitted file is removed.
class TPageFile {
public:
    TPageFile(const std::string& path, bool unique);
    ~TPageFile();
    TPageFile(const TPageFile&) = delete;
    TPageFile& operator=(const TPageFile&) = delete;

    std::ostream& Stream() { return stream_; }
    // The path the page went to.
    std::string Commit();

private:
    std::string target_, temp_;
    bool unique_, committed_ = false;
    std::ofstream stream_;
};

}  // namespace taxdecl::host
