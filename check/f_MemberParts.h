// A large business file parsed in parts on several threads: it is cut
// between two of its rows, and each part is parsed as a document of its own
// inside copies of the start tags the rows stand in (with the namespaces
// they declare) and the matching end tags. The parts' findings are only
// trusted when every part passed and nothing was found; anything else is
// judged again by one pass over the whole file, so a refusal reads exactly
// as before.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace taxdecl::check {

// Where the rows of a file stand: the local names of the elements around
// them, from the root, and the row's local name.
struct TRowLayout {
    std::vector<std::string> path;
    std::string row;
};

// The layout of a file of this name; null for a file that is not cut.
const TRowLayout* RowLayoutFor(const std::string& fileName);

// What a part after the first is wrapped in.
struct TPartFrame {
    std::string prefix;   // the XML declaration and the start tags of the elements around the rows
    std::string suffix;   // their end tags
    std::string rowName;  // the row's name as the file writes it (prefix included)
    size_t firstRow = 0;  // offset of the first row's start tag
    int listDepth = 0;    // depth of the rows (the root is 0)
};

enum class TFrameResult { Found, More, No };

// Reads the start of a file up to its first row. More: the bytes end
// before it; No: the file is not cut (a construct this reading does not
// take, an encoding other than UTF-8, another structure).
TFrameResult FindPartFrame(std::string_view head, const TRowLayout& layout, TPartFrame& frame);

// The offset of a cut at or after from: the start of a row's start tag that
// follows a row's end tag (blanks between them); npos when there is none in
// data yet.
size_t FindPartCut(std::string_view data, size_t from, const std::string& rowName);

}  // namespace taxdecl::check
