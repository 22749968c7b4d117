// The feedback the authority hands out for a declaration: the documents of
// one feedback file (declaration feedback, debit feedback, summary,
// identification update), the head file, and the zip archives that carry
// them. Documents are GBK, as the authority's own files are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authority/f_DeclarationStore.h"
#include "authority/f_FeedbackScript.h"
#include "authority/f_VoidRequest.h"

namespace taxdecl::authority {

struct TZipMember {
    std::string name, bytes;
};

// A deflated zip archive of the members, in their order, made in memory.
bool BuildZip(const std::vector<TZipMember>& members, std::string& bytes, std::string& error);

struct TDebitPlan {
    int sfcg = 1;
    std::string ykkhj, ykje, fkxx;
};

// What one feedback file says: the stored verdict's answer, changed by the
// script where it sets something.
struct TFeedbackPlan {
    int sfcg = 0;
    std::string fkxx;
    std::optional<TDebitPlan> debit;
    bool summary = false;
    std::optional<std::vector<TIdUpdate>> idUpdates;
    std::string idAgent;
    std::optional<std::vector<TRawMember>> rawMembers;
};

// poll: how many feedback requests (this one included) asked for the
// declaration; the first pendingPolls of them answer sfcg 2.
TFeedbackPlan PlanFeedback(const TVerdict& verdict, const TScriptEntry& script, uint64_t poll);

// The members of "FK_<wysbh>.zip", in this order: declaration feedback,
// debit feedback, summary, identification update (those the plan has), or
// the script's raw members instead.
std::vector<TZipMember> FeedbackMembers(const TVerdict& verdict, const TFeedbackPlan& plan);

// The feedback file of one declaration: "FK_<wysbh>.zip" and its bytes.
bool FeedbackFile(const TVerdict& verdict, const TScriptEntry& script, uint64_t poll, TZipMember& file,
                  std::string& error);

// The feedback file answering a void request (not silent): a declaration
// feedback row sfcg 6 when it voids the declaration, what the script adds
// (a debit object, summary true, identification updates; raw members
// instead of everything), and last the void feedback document.
// declaration: the stored declaration, nullptr when unknown.
bool VoidFeedbackFile(const TVoidVerdict& request, const TVoidAnswer& answer, const TVerdict* declaration,
                      const TScriptEntry& script, TZipMember& file, std::string& error);

// The single documents (GBK bytes).
std::string DeclarationFeedbackXml(const std::string& wysbh, int sfcg, const std::string& fkxx,
                                   const std::string& received);
std::string DebitFeedbackXml(const std::string& wysbh, const TDebitPlan& debit);
std::string SummaryXml(const TVerdict& verdict);
// The void feedback: body zffk with WYSBH, ZFPCH (the request id), FKXX, SFCG.
std::string VoidFeedbackXml(const std::string& wysbh, const std::string& requestId, const std::string& fkxx, int sfcg);
std::string IdUpdateXml(const std::string& agent, const std::vector<TIdUpdate>& updates);
// "SB_HEAD.xml": who the answer is for, when it was made and how many
// feedback files follow.
std::string HeadXml(const std::string& nsrsbh, const std::string& made, size_t fileCount);

// UTF-8 -> GBK; what GBK cannot hold (or is not UTF-8) becomes "?".
std::string ToGbk(const std::string& utf8);
// Text for an XML element or attribute value: & < > " ' escaped,
// characters XML does not allow left out.
std::string EscapeXml(const std::string& text);

}  // namespace taxdecl::authority
