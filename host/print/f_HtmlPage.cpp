/*
 * Produces the HTML files for printing from shipped templates, printer settings and outside text.
 * Parse splits a template into literal and marker pieces, and Write puts them out in order, asking
 * a callback to fill each marker. HtmlEscape and PageCss bring text and settings into a form that
 * cannot break the page's markup. TPageFile collects the output in a temporary file, which gets
 * its final name only in Commit, so a page that failed halfway does not appear under that name.
 * Failures are thrown as runtime_error with a message for the user.
 */
#include "host/print/f_HtmlPage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "frame/f_Text.h"
#include "host/print/f_ShippedXml.h"

namespace fs = std::filesystem;

namespace taxdecl::host {
namespace {

bool IsMarkerChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// A CSS string literal of outside text: quotes, backslashes and "<" as
// escapes, so the text can end neither the string nor the style element.
std::string CssString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        // The space after the digits ends the escape: a quote followed by 5 becomes \22 5, while
        // \225 would be read as one other character.
        if (c == '"')
            out += "\\22 ";
        else if (c == '\\')
            out += "\\5C ";
        else if (c == '<')
            out += "\\3C ";
        else if (c < 0x20 || c == 0x7F)
            continue;
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// regex_match has to cover the whole value, so a valid length with more CSS behind it does not
// match.
bool Matches(const std::string& value, const char* pattern) { return std::regex_match(value, std::regex(pattern)); }

bool OneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (value == a) return true;
    return false;
}

std::string SysError(int code) { return std::strerror(code); }

// Creates the folder and its missing parents, new ones for the owner only.
void MakeFolder(const fs::path& dir) {
    // Ends the recursion for a relative path: "a/b" asks for "a", whose parent is empty. An
    // absolute path ends at the root, which exists.
    if (dir.empty()) return;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    MakeFolder(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) == 0) return;
    int code = errno;
    if (code == EEXIST && fs::is_directory(dir, ec)) return;  // made meanwhile
    // EEXIST at this point means that something other than a folder has the name, so it is
    // reported as "not a directory".
    throw std::runtime_error("无法创建文件夹" + dir.string() + "：" + SysError(code == EEXIST ? ENOTDIR : code));
}

// Moves from to a new name, never over an existing file (EEXIST then).
bool PlaceNew(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only the errors that can mean an unsupported flag lead on to link(). For the others, EEXIST
    // included, errno is left as it is for Commit to read.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // A file system without that flag: link() refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
    // Decoding and encoding again replaces invalid sequences with U+FFFD.
    std::string clean = Utf16ToUtf8(Utf8ToUtf16(text));
    std::string out;
    out.reserve(clean.size() + clean.size() / 8);
    for (size_t i = 0; i < clean.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(clean[i]);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t':
            case '\n': out += static_cast<char>(c); break;
            // Line breaks as a browser reads them: CR LF and CR are LF.
            case '\r':
                // In a CR LF pair the CR is dropped and the LF is written on the next turn, so the
                // pair gives one line break and not two.
                if (i + 1 >= clean.size() || clean[i + 1] != '\n') out += '\n';
                break;
            default:
                // Other control characters are dropped. Bytes from 0x80 up belong to longer UTF-8
                // sequences and pass unchanged.
                if (c < 0x20 || c == 0x7F) break;
                out += static_cast<char>(c);
        }
    }
    return out;
}

std::string ReadShippedFile(const std::string& path, const std::string& kind, size_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw std::runtime_error(kind + "不存在：" + path);
    auto size = fs::file_size(path, ec);
    if (ec) throw std::runtime_error(kind + "无法读取：" + path + "：" + ec.message());
    // Tested before reading, so that an oversized file is not loaded into memory; a file of
    // exactly limit bytes is accepted.
    if (size > limit) throw std::runtime_error(kind + "过大：" + path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(kind + "无法读取：" + path + "：" + SysError(errno));
    std::ostringstream text;
    // An empty file sets the fail bit of text, which is not taken for an error: the result is then
    // an empty string.
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error(kind + "无法读取：" + path);
    return text.str();
}

TPageTemplate TPageTemplate::Load(const std::string& path, const std::string& kind,
                                  const std::vector<std::string>& required) {
    // Kind and path together become the start of the messages of Parse and Write.
    return Parse(ReadShippedFile(path, kind), kind + path, required);
}

// Works from left to right, with at behind the last piece taken. In "Hi {{name}}!" open is 3 and
// close is 9, the name is the 4 characters from 5, and at moves to 11; the pieces are "Hi ", the
// marker name and "!".
TPageTemplate TPageTemplate::Parse(const std::string& text, const std::string& what,
                                   const std::vector<std::string>& required) {
    TPageTemplate page;
    page.what_ = what;
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find("{{", at);
        if (open == std::string::npos) {
            page.pieces_.push_back({false, text.substr(at)});
            break;
        }
        // No empty literal is stored when a marker starts the text or follows another directly.
        if (open > at) page.pieces_.push_back({false, text.substr(at, open - at)});
        size_t close = text.find("}}", open + 2);
        if (close == std::string::npos) throw std::runtime_error(what + "格式错误：标记{{未结束");
        std::string name = text.substr(open + 2, close - open - 2);
        bool ok = !name.empty();
        // Blanks are not marker characters, so "{{ name }}" is refused, as is the empty "{{}}".
        for (char c : name) ok = ok && IsMarkerChar(c);
        if (!ok) throw std::runtime_error(what + "格式错误：无效的标记{{" + name.substr(0, 40) + "}}");
        page.pieces_.push_back({true, name});
        // A marker used twice is listed twice, and Write has it filled at each place.
        page.markers_.push_back(name);
        at = close + 2;
    }
    // Checked while parsing, so that a template without a needed marker fails before any output is
    // written.
    for (const auto& r : required) {
        bool found = false;
        for (const auto& m : page.markers_) found = found || m == r;
        if (!found) throw std::runtime_error(what + "格式错误：缺少标记{{" + r + "}}");
    }
    return page;
}

void TPageTemplate::Write(std::ostream& out,
                          const std::function<bool(const std::string& marker, std::ostream& out)>& fill) const {
    for (const auto& piece : pieces_) {
        if (!piece.marker) {
            out << piece.text;
        } else if (!fill(piece.text, out)) {
            // The pieces before this one have already gone to out, so the caller must discard what
            // it has after this exception.
            throw std::runtime_error(what_ + "格式错误：未知的标记{{" + piece.text + "}}");
        }
    }
}

std::string TPrinterSettings::PageCss() const {
    // These settings go into the CSS as they stand, so they must have the forms
    // LoadPrinterSettings checks for. Only the page number text is escaped, by CssString.
    std::string css = "@page {\n  size: " + paper + " " + orientation + ";\n  margin: " + marginTop + " " +
                      marginRight + " " + marginBottom + " " + marginLeft + ";\n";
    if (!pageNumbers.empty()) {
        // "{page}" and "{pages}" become the page counters, the rest text.
        std::string content;
        std::string literal;
        // Closes the literal collected so far as one quoted string. It does nothing when two
        // counters stand side by side, so no empty string gets between them.
        auto flush = [&] {
            if (!literal.empty()) content += (content.empty() ? "" : " ") + CssString(literal);
            literal.clear();
        };
        // "Page {page} of {pages}" becomes "Page " counter(page) " of " counter(pages), the parts
        // joined by blanks as the content property wants them.
        for (size_t i = 0; i < pageNumbers.size();) {
            if (pageNumbers.compare(i, 7, "{pages}") == 0) {
                flush();
                content += (content.empty() ? "" : " ") + std::string("counter(pages)");
                i += 7;
            } else if (pageNumbers.compare(i, 6, "{page}") == 0) {
                flush();
                content += (content.empty() ? "" : " ") + std::string("counter(page)");
                i += 6;
            } else {
                // Goes byte by byte, but the bytes of one character land in the same literal, so
                // UTF-8 text stays whole.
                literal += pageNumbers[i++];
            }
        }
        flush();
        css += "  @" + pageNumberPosition + " { content: " + content + "; font-size: 8pt; }\n";
    }
    css += "}\nbody { font-size: " + fontSize + "; }\n";
    return css;
}

TPrinterSettings LoadPrinterSettings(const std::string& path) {
    const std::string kind = "打印设置文件";
    TXmlDocPtr doc = LoadShippedXml(path, kind, "PrinterSet");
    // root and the nodes below it belong to doc, which has to live until the last value is read;
    // the results are copied into s.
    xmlNode* root = xmlDocGetRootElement(doc.get());
    TPrinterSettings s;
    // Only builds the exception; the caller throws it. The value is cut to 40 bytes to keep the
    // message short.
    auto bad = [&](const std::string& what, const std::string& value) {
        return std::runtime_error(kind + "格式错误：" + path + "：" + what + "[" + value.substr(0, 40) + "]无效");
    };
    // The unit is required and no sign is allowed: "12.5mm" passes, "0" and "-5mm" do not.
    const char* length = "[0-9]{1,3}(\\.[0-9]{1,2})?(mm|cm|in|pt)";
    // Each element may be absent; s then keeps the values it was created with.
    if (xmlNode* paper = XmlChild(root, "Paper")) {
        s.paper = XmlAttr(paper, "size", s.paper);
        s.orientation = XmlAttr(paper, "orientation", s.orientation);
        if (!OneOf(s.paper, {"A3", "A4", "A5", "B4", "B5", "letter", "legal"})) throw bad("纸张", s.paper);
        if (!OneOf(s.orientation, {"portrait", "landscape"})) throw bad("方向", s.orientation);
    }
    if (xmlNode* margins = XmlChild(root, "Margins")) {
        // Pairs each attribute with its field in s, so that one loop reads and checks all four
        // sides.
        std::pair<const char*, std::string*> sides[] = {
            {"top", &s.marginTop}, {"right", &s.marginRight}, {"bottom", &s.marginBottom}, {"left", &s.marginLeft}};
        for (auto& [name, value] : sides) {
            *value = XmlAttr(margins, name, *value);
            if (!Matches(*value, length)) throw bad(std::string("页边距") + name, *value);
        }
    }
    if (xmlNode* font = XmlChild(root, "Font")) {
        s.fontSize = XmlAttr(font, "size", s.fontSize);
        // Points only, with at most one decimal: "10.5pt" passes, "12px" does not.
        if (!Matches(s.fontSize, "[0-9]{1,2}(\\.[0-9])?pt")) throw bad("字号", s.fontSize);
    }
    if (xmlNode* numbers = XmlChild(root, "PageNumbers")) {
        s.pageNumbers = XmlText(numbers);
        s.pageNumberPosition = XmlAttr(numbers, "position", s.pageNumberPosition);
        // PageCss writes this value behind "@" as the name of a margin box, so only these six
        // names may pass.
        if (!OneOf(s.pageNumberPosition,
                   {"top-left", "top-center", "top-right", "bottom-left", "bottom-center", "bottom-right"}))
            throw bad("页码位置", s.pageNumberPosition);
        if (s.pageNumbers.size() > 200) throw bad("页码格式", s.pageNumbers);
    }
    return s;
}

TPageFile::TPageFile(const std::string& path, bool unique) : target_(path), unique_(unique) {
    fs::path target(path);
    // A path that ends in a slash has no file name and is refused before any folder is made.
    if (target.filename().empty()) throw std::runtime_error("打印文件名无效：" + path);
    fs::path dir = target.parent_path();
    MakeFolder(dir);
    // The temporary file lies in the target's own folder, because rename and link do not work
    // across file systems.
    std::string pattern = (dir.empty() ? fs::path(".") : dir).string() + "/.page-XXXXXX";
    // mkstemp writes the real name over the XXXXXX, so it gets a writable copy with its closing
    // NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("无法写入文件夹" + dir.string() + "：" + SysError(errno));
    ::close(fd);
    temp_ = name.data();
    // mkstemp has created the file and so taken the name; the stream opens it again by that name.
    stream_.open(temp_, std::ios::binary | std::ios::trunc);
    // The destructor does not run for a constructor that throws, so the temporary file has to be
    // removed here.
    if (!stream_) {
        ::unlink(temp_.c_str());
        throw std::runtime_error("无法写入文件" + temp_ + "：" + SysError(errno));
    }
}

// Without a successful Commit the temporary file is removed and a file already at the target stays
// as it was.
TPageFile::~TPageFile() {
    if (committed_) return;
    stream_.close();
    ::unlink(temp_.c_str());
}

// Returns the path the page ended up at, which with unique_ may differ from the target. Without
// unique_, rename replaces an existing target in one step.
std::string TPageFile::Commit() {
    stream_.flush();
    bool good = static_cast<bool>(stream_);
    stream_.close();
    // A full disk may show only at the flush or the close, so both results are tested before the
    // file gets its name.
    if (!good || stream_.fail()) throw std::runtime_error("写入文件" + target_ + "失败：" + SysError(errno));
    std::string placed = target_;
    if (unique_) {
                fs::path t(target_);
        std::string stem = (t.parent_path() / t.stem()).string(), ext = t.extension().string();
        // With report.html taken it tries report_2.html, then report_3.html, up to _1000. PlaceNew
        // itself refuses a taken name, so no other process can slip in between a test and the
        // move.
        for (int n = 1;; ++n) {
            placed = n == 1 ? target_ : stem + "_" + std::to_string(n) + ext;
            if (PlaceNew(temp_, placed)) break;
            if (errno != EEXIST || n >= 1000)
                throw std::runtime_error("无法写入文件" + placed + "：" + SysError(errno));
        }
    } else if (::rename(temp_.c_str(), placed.c_str()) != 0) {
        throw std::runtime_error("无法写入文件" + placed + "：" + SysError(errno));
    }
    // Set only once the file has its name: after a throw above, the destructor still removes the
    // temporary file.
    committed_ = true;
    return placed;
}

}  // namespace taxdecl::host
