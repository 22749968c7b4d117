// The names of the open elements of a pass, kept without allocating once
// the deepest level has been seen: the checks tell a document's structure
// by the parent's name, on every element of documents of millions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace taxdecl::check {

class TElementPath {
public:
    // Enters an element; gives its parent's name ("" for the root), valid
    // until the next Push.
    std::string_view Push(std::string_view name) {
        if (names_.size() <= depth_) names_.emplace_back();
        names_[depth_].assign(name.data(), name.size());
        ++depth_;
        return Parent();
    }
    void Pop() {
        if (depth_ > 0) --depth_;
    }
    // The parent of the innermost open element.
    std::string_view Parent() const { return depth_ >= 2 ? std::string_view(names_[depth_ - 2]) : std::string_view(); }

private:
    std::vector<std::string> names_;
    size_t depth_ = 0;
};

}  // namespace taxdecl::check
