// A void request as the authority keeps it: the check of its envelope, the
// verdict stored beside it under <store>/6047/<wysbh>/<request id>/, and the
// answer a later feedback request gets for it.
#pragma once

#include <string>
#include <vector>

#include "authority/f_DeclarationStore.h"
#include "authority/f_FeedbackScript.h"

namespace taxdecl::authority {

inline constexpr const char* kVoidAccepted = "accepted";
inline constexpr const char* kVoidRefused = "refused";
inline constexpr const char* kVoidUnknown = "unknown";  // no such declaration of the agent

struct TVoidVerdict {
    std::string wysbh, requestId, received;  // received: UTC, as the store writes it
    std::string outcome = kVoidRefused;      // kVoidAccepted, kVoidRefused or kVoidUnknown
    std::vector<std::string> reasons;        // empty only when accepted
    std::string nsrsbh, month, category, channelId;
    std::string declarationReceived;  // the receipt time of the declaration it voids; empty when unknown
};

std::string VoidVerdictJson(const TVoidVerdict& verdict);
// Reads a void request's verdict.json (at most 1 MiB); false with the reason
// when it is missing or not such an object.
bool ReadVoidVerdict(const std::string& path, TVoidVerdict& verdict, std::string& error);

// A request id that may name a store folder and travel in the feedback
// request's comma-separated list: a store name without ",", not "N".
bool IsVoidRequestId(const std::string& id);

// Checks a void envelope (at most a few KB, held in memory): the service
// document with head and body, and in the body the request document
// sbbzftjrequest whose jywysbh is wysbh. Appends what is wrong to reasons.
void CheckVoidEnvelope(const std::string& bytes, const std::string& fileName, const std::string& wysbh,
                       std::vector<std::string>& reasons);

// Decides the outcome from the envelope's reasons already in the verdict and
// the declaration stored under the number: unknown when the authority holds
// none of the agent, refused when it was refused, voided already, or the
// request names another month or category, otherwise accepted. params: the
// request head's parameter text.
void JudgeVoid(TVoidVerdict& verdict, const std::string& storeRoot, const std::string& params);

// What a feedback request that names the void request is answered.
struct TVoidAnswer {
    bool silent = false;  // as if it never arrived: no void feedback
    int sfcg = 0;         // 1 voided; anything else: not voided
    std::string fkxx;
};
TVoidAnswer PlanVoidAnswer(const TVoidVerdict& verdict, const TScriptEntry& script);

}  // namespace taxdecl::authority
