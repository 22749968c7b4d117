/*
 * Finds where a large file can be cut so that each piece can be parsed as a document of its own.
 * RowLayoutFor says whether a file name has rows to cut between. FindPartFrame then walks the tags
 * at the start of the bytes, without an XML parser, up to the first row and builds the text to put
 * around later pieces. FindPartCut looks for the boundaries, given the row name as that frame
 * holds it. Both scans work on the bytes at hand and tell the caller when these do not suffice.
 */
#include "check/f_MemberParts.h"

#include <map>

namespace taxdecl::check {

namespace {

// Far more than any file's start before its first row.
constexpr size_t kMaxHead = size_t{1} << 20;
constexpr size_t kMaxOpen = 32;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view localName(std::string_view qname) {
    size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The declaration's encoding, when it names one, must be UTF-8: the cuts
// are looked for byte by byte.
bool utf8Declaration(std::string_view decl) {
    // A declaration that names no encoding passes, since XML then defaults to UTF-8 here;
    // encoding='utf-8' passes in either case of letters, and GBK does not.
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return true;
    at += 8;
    while (at < decl.size() && isBlank(decl[at])) ++at;
    if (at >= decl.size() || decl[at] != '=') return false;
    ++at;
    while (at < decl.size() && isBlank(decl[at])) ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return false;
    size_t end = decl.find(decl[at], at + 1);
    return end != std::string_view::npos && equalsNoCase(decl.substr(at + 1, end - at - 1), "utf-8");
}

// Both are views into head, tag with its attributes, so they last only as long as those bytes; a
// found frame gets copies.
struct TOpen {
    std::string_view qname, tag;
};

}  // namespace

const TRowLayout* RowLayoutFor(const std::string& fileName) {
    static const std::map<std::string, TRowLayout> layouts = {
        {"TaxMLBd_BDA0610135.xml", {{"taxML", "kjgrsdsbgbBzds", "body", "kjgrsdsbgbs"}, "kjgrsdsbgbMx"}},
        {"TaxMLBd_BDA0619908.xml", {{"taxML", "kjgrsdsbgbBzds", "body", "kjgrsdsbgbs"}, "kjgrsdsbgbMx"}},
        {"TaxMLBd_kjbgbfjxxcj_v1.0.xml", {{"taxML", "kjgrsdsbgbFjxx", "body", "kjgrsdsbgbFjxxLb"}, "kjgrsdsbgbFjxxMx"}},
        {"TaxMLBd_zrrxxdjbkjcj_v1.0.xml",
         {{"taxML", "zrrxxdjbkjFjxxcjBzds", "zrrxxdjbkjFjxxBody", "zrrxxdjbkjFjxxcjLb"}, "zrrxxdjbkjFjxxMx"}},
        {"TaxMLBd_BDA0610416.xml", {{"taxML", "zrrxxdjbkjBzds", "zrrxxdjbkjBody", "zrrxxdjbkj"}, "zrrxxdjbkjMx"}},
        {"TaxMLBd_tdhyndsbFjxxcj_v1.0.xml", {{"taxML", "tdhyndsbFjxx", "body", "tdhyndsbFjxxLb"}, "tdhyndsbFjxxMx"}},
    };
    auto it = layouts.find(fileName);
    return it == layouts.end() ? nullptr : &it->second;
}

TFrameResult FindPartFrame(std::string_view head, const TRowLayout& layout, TPartFrame& frame) {
    // Once a mebibyte has gone by without a row, wanting more turns into No, so a caller that
    // keeps adding bytes comes to an end.
    const TFrameResult more = head.size() >= kMaxHead ? TFrameResult::No : TFrameResult::More;
    size_t i = 0;
    if (head.size() < 3) return more;
    if (head.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    std::string_view decl;
    if (head.size() < i + 6) return more;
    // The blank after the name keeps an xml-stylesheet instruction from being taken for the
    // declaration.
    if (head.substr(i, 5) == "<?xml" && isBlank(head[i + 5])) {
        size_t end = head.find("?>", i);
        if (end == std::string_view::npos) return more;
        decl = head.substr(i, end + 2 - i);
        if (!utf8Declaration(decl)) return TFrameResult::No;
        i = end + 2;
    } else if (i == 0 && head[0] != '<') {
        return TFrameResult::No;  // another encoding, or no document
    }
    std::vector<TOpen> open;
    for (;;) {
        i = head.find('<', i);
        if (i == std::string_view::npos || i + 1 >= head.size()) return more;
        std::string_view rest = head.substr(i);
        // The search starts behind the opening marker, so its own characters cannot close it; i
        // moves only when the closing marker is found.
        auto skipTo = [&](std::string_view marker, size_t from) {
            size_t end = head.find(marker, i + from);
            if (end == std::string_view::npos) return false;
            i = end + marker.size();
            return true;
        };
        if (rest.substr(0, 4) == "<!--") {
            if (!skipTo("-->", 4)) return more;
            continue;
        }
        if (rest.substr(0, 9) == "<![CDATA[") {
            if (!skipTo("]]>", 9)) return more;
            continue;
        }
        // A document type, or what no document may hold (once it can be told).
        if (rest[1] == '!') return rest.size() < 9 ? more : TFrameResult::No;
        if (rest[1] == '?') {
            if (!skipTo("?>", 2)) return more;
            continue;
        }
        if (rest[1] == '/') {
            size_t end = rest.find('>');
            if (end == std::string_view::npos) return more;
            std::string_view name = rest.substr(2, end - 2);
            while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
            // An end tag has to close the innermost open element, or the stack would no longer
            // describe where a row stands.
            if (open.empty() || open.back().qname != name) return TFrameResult::No;
            open.pop_back();
            i += end + 1;
            continue;
        }
        // A start tag: its name, then attributes up to the '>' outside quotes.
        size_t j = 1;
        while (j < rest.size() && !isBlank(rest[j]) && rest[j] != '/' && rest[j] != '>' && rest[j] != '<') ++j;
        if (j >= rest.size()) return more;
        std::string_view qname = rest.substr(1, j - 1);
        if (qname.empty()) return TFrameResult::No;
        // Quoted values are jumped over whole, because a '>' inside one, as in a="x>y", does not
        // end the tag.
        for (;;) {
            if (j >= rest.size()) return more;
            char c = rest[j];
            if (c == '"' || c == '\'') {
                size_t end = rest.find(c, j + 1);
                if (end == std::string_view::npos) return more;
                j = end + 1;
                continue;
            }
            if (c == '<') return TFrameResult::No;
            if (c == '>') break;
            ++j;
        }
        const bool empty = rest[j - 1] == '/';
        std::string_view tag = rest.substr(0, j + 1);
        i += j + 1;
        // An element closed in its own tag leaves nothing open, so it does not join the stack; a
        // row written that way is not taken as the first row.
        if (empty) continue;
        if (open.size() == layout.path.size() && localName(qname) == layout.row) {
            bool inPlace = true;
            for (size_t k = 0; k < open.size() && inPlace; ++k) inPlace = localName(open[k].qname) == layout.path[k];
            if (inPlace) {
                frame.prefix.assign(decl);
                frame.suffix.clear();
                for (const auto& o : open) frame.prefix.append(o.tag);
                // Runs from the innermost element outwards: with a open and b inside it, the
                // suffix closes b, then a.
                for (size_t k = open.size(); k-- > 0;) frame.suffix.append("</").append(open[k].qname).append(">");
                frame.rowName.assign(qname);
                // i already stands behind the tag, so its length is taken off again. A leading
                // byte order mark counts in the offset.
                frame.firstRow = i - tag.size();
                frame.listDepth = static_cast<int>(open.size());
                return TFrameResult::Found;
            }
        }
        if (open.size() >= kMaxOpen) return TFrameResult::No;
        open.push_back({qname, tag});
    }
}

// With rowName Mx and the data </Mx>, a newline and <Mx>, the end tag takes 5 bytes, next moves
// from 5 to 6 over the newline, and 6 is returned. Where something other than blanks stands
// between two rows, the search goes on to a later end tag.
size_t FindPartCut(std::string_view data, size_t from, const std::string& rowName) {
    const std::string end = "</" + rowName + ">";
    for (size_t at = from;;) {
        at = data.find(end, at);
        if (at == std::string_view::npos) return std::string_view::npos;
        size_t next = at + end.size();
        while (next < data.size() && isBlank(data[next])) ++next;
        // The row's start tag and the byte after its name.
        if (next + 1 + rowName.size() >= data.size()) return std::string_view::npos;
        if (data[next] == '<' && data.compare(next + 1, rowName.size(), rowName) == 0) {
            // The match may be only the beginning of a longer name, such as Mx2 for Mx, so the
            // next byte has to end the name.
            char after = data[next + 1 + rowName.size()];
            if (isBlank(after) || after == '>' || after == '/') return next;
        }
        at += end.size();
    }
}

}  // namespace taxdecl::check
