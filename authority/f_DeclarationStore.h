// The authority's store: every received declaration's files, byte for
// byte, under <store>/<tran_id>/<wysbh>/ beside its verdict.json.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace taxdecl::authority {

// A name that may become one path component of the store: not empty, at
// most 255 bytes, no "/", "\", NUL or other control character, no "..",
// not starting with ".".
bool IsStoreName(const std::string& name);

// The name of the verdict file; no received file may take it.
inline constexpr const char* kVerdictFileName = "verdict.json";

struct TVerdict {
    std::string tranId, wysbh, received;  // received: UTC, "2026-12-22T18:30:00Z"
    std::vector<std::string> reasons;     // empty: accepted
};

// The verdict.json text of a verdict.
std::string VerdictJson(const TVerdict& verdict);

// A request is received into a new staging folder of its own (inside the
// store, under ".incoming", which no store name can reach) and moved into
// place as a whole once it is checked, so a reader never sees half a
// declaration. A declaration received again under the same number replaces
// the earlier one.
class TDeclarationStore {
public:
    // Creates the store folder; staging folders left by an earlier run are
    // removed. False (with the reason) when the folder cannot be made.
    bool Open(const std::string& root, std::string& error);

    // A new, empty staging folder (full path, ending without "/"); empty on failure.
    std::string NewStaging();
    // Removes a staging folder made by NewStaging.
    void Discard(const std::string& staging);
    // Writes verdict.json into the staging folder and moves the folder to
    // <root>/<tranId>/<wysbh>. False when a step fails; the staging folder
    // is then discarded. tranId and wysbh must pass IsStoreName.
    bool Commit(const std::string& staging, const TVerdict& verdict, std::string& error);

    const std::string& Root() const { return root_; }

private:
    std::string root_, incoming_;
    std::mutex commitMutex_;
};

}  // namespace taxdecl::authority
