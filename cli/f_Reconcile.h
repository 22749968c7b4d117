// Records whose declaring run died between the lock and the authority's
// answer: the authority is asked about each number (the feedback
// transaction; a number it does not know never arrived) and the record is
// unlocked or kept as sent. declare and feedback do this before anything
// else; recover does it on request.
#pragma once

#include <string>
#include <vector>

#include "cli/f_CliContext.h"

namespace taxdecl::cli {

enum class TInFlightOutcome {
    Released,     // never arrived: back to generated, not declared
    KeptAsSent,   // the authority has it: stays locked as sent
    Unresolved,   // the authority could not be asked; nothing changed
    RunAlive,     // another run is declaring it now; left alone
    SettledElse,  // another run settled it meanwhile
};

struct TInFlightResult {
    std::string SDYF, BBLB, WYSBH;
    TInFlightOutcome Outcome = TInFlightOutcome::Unresolved;
    std::string Message;  // for the user
};

// Reconciles the current agent's in-flight records (of the month only,
// when given). Each outcome's message is written to stderr unless quiet.
std::vector<TInFlightResult> ReconcileInFlight(TCliContext& ctx, const std::string& month, bool quiet = false);

// The result for a record, null when it was not in flight.
const TInFlightResult* FindInFlight(const std::vector<TInFlightResult>& results, const std::string& sdyf,
                                    const std::string& bblb);

// True when the record carries a marker whose run is gone (records shows
// it as interrupted).
bool InterruptedRecord(TCliContext& ctx, const std::string& sdyf, const std::string& bblb, int32_t xzcs);

}  // namespace taxdecl::cli
