/*
 * Sets up a request with an empty head and an empty file list of its own, and answers an index
 * outside 0 to Count() - 1 with an empty string.
 */
#include "host/net/f_NetRequest.h"

namespace taxdecl::host {

std::string TNetFileList::GetName(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return entries_[static_cast<size_t>(index)].first;
}

std::string TNetFileList::GetPath(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return entries_[static_cast<size_t>(index)].second;
}

TNetRequest::TNetRequest(std::string tranId)
    : tranId_(std::move(tranId)), head_(MakeCom<TNetHead>()), files_(MakeCom<TNetFileList>()) {}

}  // namespace taxdecl::host
