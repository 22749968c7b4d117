// The unified-payment form of a withholding package: one paying unit
// declares the rows of every agent it pays for. Its report head says so
// (cztfbz and sftfdwsb "1", tfdwdjxh the paying unit's own serial), every
// row names the serial of the agent it belongs to (btfdwdjxh), the report
// attachment is written in one piece, and the payment certificate splits
// the report's tax into the part paid centrally (yjse) and the rest
// (ybtse). A normal package carries none of these serials.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace taxdecl::check {

struct TDeclarationFacts;

class TXmlHandler;

// The members it reads are parsed once, by the member check, which hands
// their elements on (ReaderFor); each member may be checked on its own
// thread, so the readers are made up front (Expect) and each is fed by one
// member only.
class TUnifiedPaymentCheck {
public:
    TUnifiedPaymentCheck();
    ~TUnifiedPaymentCheck();
    TUnifiedPaymentCheck(const TUnifiedPaymentCheck&) = delete;
    TUnifiedPaymentCheck& operator=(const TUnifiedPaymentCheck&) = delete;

    // Every member name of the archive, before any member is read. A name
    // that comes twice cannot be judged: it counts as a broken member.
    void Expect(const std::string& name);
    // The reader the member check hands the member's elements to; null for
    // a member this check does not read.
    TXmlHandler* ReaderFor(const std::string& name);
    // For a member parsed in parts (f_MemberParts.h): a reader of its own
    // for each part, null when the member's reader cannot be put together
    // from parts (or it has none: then CanReadInParts is true); the parts'
    // readers are absorbed in order once every part passed.
    bool CanReadInParts(const std::string& name);
    std::unique_ptr<TXmlHandler> PartReaderFor(const std::string& name);
    void AbsorbPart(const std::string& name, TXmlHandler& part);
    // A piece of the member's bytes, in order (the attachment is judged by
    // its bytes).
    void Raw(const std::string& name, const char* data, size_t size);
    // The member has been read: parsed is false when it was not read to its
    // end as a well-formed document.
    void Parsed(const std::string& name, bool parsed);
    // After the last member: what is wrong with the form, appended to
    // reasons; facts (when given) receives the paying unit and the rows
    // per agent of a unified package.
    void Finish(std::vector<std::string>& reasons, TDeclarationFacts* facts);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

}  // namespace taxdecl::check
