// The authority's store: every received declaration's files, byte for
// byte, under <store>/<tran_id>/<wysbh>/ beside its verdict.json.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "check/f_PackageCheck.h"

namespace taxdecl::authority {

// The transactions the authority answers: declaring, feedback and voiding.
inline constexpr const char* kDeclareTranId = "6012";
inline constexpr const char* kFeedbackTranId = "6022";
inline constexpr const char* kVoidTranId = "6047";

// A name that may become one path component of the store: not empty, at
// most 255 bytes, no "/", "\", NUL or other control character, no "..",
// not starting with ".".
bool IsStoreName(const std::string& name);

// The name of the verdict file; no received file may take it.
inline constexpr const char* kVerdictFileName = "verdict.json";

struct TDeclarationFacts;

struct TVerdict {
    std::string tranId, wysbh, received;  // received: UTC, "2026-12-22T18:30:00Z"
    std::vector<std::string> reasons;     // empty: accepted
    // What feedback answers with.
    std::string nsrsbh;            // the declaring agent's identification number
    std::string month;             // income month "YYYYMM"; empty when not told
    std::string category;          // report category code, e.g. "SB0603"
    int declarationType = 0;       // 0 normal, 1 amended
    std::string taxDue = "0.00";   // the report's tax total, decimal text
    std::string channel;           // "network" or "media"
    std::string channelId;         // the sender's channel id (network only)
    // Unified payment: the paying unit's serial, the rows and their tax to
    // pay per agent serial; empty for a normal declaration.
    std::string unifiedPayer;
    std::map<std::string, long> unifiedRows;
    std::map<std::string, std::string> unifiedTax;
    // Set once the authority voided the declaration: the void request's id
    // and when its answer went out.
    std::string voidedBy, voidedAt;

    bool Accepted() const { return reasons.empty(); }
};

// The current time as the store writes it: UTC, "2026-12-22T18:30:00Z".
std::string UtcTimeText();

// The verdict.json text of a verdict.
std::string VerdictJson(const TVerdict& verdict);
// Reads a verdict.json (at most 1 MiB); false with the reason when it is
// missing or not such an object. Keys missing from an older file keep
// their defaults.
bool ReadVerdict(const std::string& path, TVerdict& verdict, std::string& error);

// A verdict file read as one JSON object, at most 1 MiB; false with error
// (unreadable, too large, not an object) otherwise.
bool ReadVerdictObject(const std::string& path, nlohmann::json& j, std::string& error);
// A verdict's text field into out, and its list of texts onto out; what is
// absent or of another type leaves out as it is.
void ReadVerdictText(const nlohmann::json& j, const char* key, std::string& out);
void ReadVerdictTexts(const nlohmann::json& j, const char* key, std::vector<std::string>& out);
// Fills month, category, declaration type and tax due from what the check
// gathered, the request head's parameter text ("QSRQ=20261101;...;BBLB=SB0603",
// may be empty) and the unique declaration number's fields
// (category_agent_time_type_count).
void CompleteVerdict(TVerdict& verdict, const TDeclarationFacts& facts, const std::string& params);
// One value of a request head's parameter text ("QSRQ=20261101;...");
// empty when it has none (shared with the host's check).
using check::ParameterOf;

// A request is received into a new staging folder of its own (inside the
// store, under ".incoming", which no store name can reach) and moved into
// place as a whole once it is checked, so a reader never sees half a
// declaration. A declaration received again under the same number replaces
// the earlier one.
class TDeclarationStore {
public:
    // Creates the store folder; staging folders left by an earlier run are
    // removed unless keepStaging (a second program on the store of a
    // running server must not remove the server's). False (with the
    // reason) when the folder cannot be made.
    bool Open(const std::string& root, std::string& error, bool keepStaging = false);

    // A new, empty staging folder (full path, ending without "/"); empty on failure.
    std::string NewStaging();
    // Removes a staging folder made by NewStaging.
    void Discard(const std::string& staging);
    // Writes verdict.json into the staging folder and moves the folder to
    // <root>/<tranId>/<wysbh>. False when a step fails; the staging folder
    // is then discarded. tranId and wysbh must pass IsStoreName.
    bool Commit(const std::string& staging, const TVerdict& verdict, std::string& error);
    // The same for any folder of the store: writes verdictText as
    // verdict.json and moves the staging folder to <root>/<where...>,
    // replacing an earlier one. Every component must pass IsStoreName.
    bool CommitAt(const std::string& staging, const std::vector<std::string>& where, const std::string& verdictText,
                  std::string& error);
    // Marks the stored declaration voided by a request, unless it is no
    // longer the receipt of that time (received again since). False with
    // the reason when there is nothing to mark or it cannot be written.
    bool MarkVoided(const std::string& wysbh, const std::string& received, const std::string& requestId,
                    const std::string& at, std::string& error);

    const std::string& Root() const { return root_; }

private:
    std::string root_, incoming_;
    std::mutex commitMutex_;
};

}  // namespace taxdecl::authority
