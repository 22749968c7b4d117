// The feedback script: a JSON file that tells the authority how to answer
// feedback for chosen declarations, read again for every feedback request
// so that a test can change the outcome between two commands.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace taxdecl::authority {

struct TScriptDebit {
    std::optional<int> sfcg;
    std::optional<std::string> ykkhj, ykje;  // decimal texts
    std::optional<std::string> fkxx;
};

struct TIdUpdate {
    std::string zzlxDm, zzhm, nsrsbh;
};

struct TRawMember {
    std::string name, text;
};

// How a void request named in a feedback request is answered: silent (as
// if it never arrived: no void feedback at all) or with the code and text
// given, each defaulting to the stored void verdict's.
struct TScriptVoid {
    bool silent = false;
    std::optional<int> sfcg;
    std::optional<std::string> fkxx;
};

// What a script entry sets; every value is optional and an unset one keeps
// the answer made from the stored verdict.
struct TScriptEntry {
    std::optional<int> sfcg;
    std::optional<std::string> fkxx;
    std::optional<uint64_t> pendingPolls;
    std::optional<std::optional<TScriptDebit>> debit;  // set to nullopt: no debit document
    std::optional<bool> summary;
    std::optional<std::vector<TIdUpdate>> idUpdates;
    std::optional<std::string> idAgent;  // the update's kjywrsbh; default: the declaring agent
    std::optional<std::vector<TRawMember>> rawMembers;
    std::optional<TScriptVoid> voidAnswer;

    // Takes every value that other sets.
    void Overlay(const TScriptEntry& other);
};

class TFeedbackScript {
public:
    static constexpr size_t kMaxBytes = 1 << 20;

    // Reads and checks the file; false with a reason naming the defect. A
    // file that does not exist is an empty script. Keys are unique
    // declaration numbers or "*" (every declaration).
    bool Load(const std::string& path, std::string& error);
    // Parses a script text (Load without the file).
    bool Parse(const std::string& text, std::string& error);

    // The entry for a declaration: "*" overlaid by the number's own entry.
    TScriptEntry For(const std::string& wysbh) const;

private:
    std::map<std::string, TScriptEntry> entries_;
};

// A decimal text as the feedback documents carry amounts: an optional
// minus, at most 15 digits before and 10 after the point.
bool IsDecimalText(const std::string& text);

}  // namespace taxdecl::authority
