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

class TUnifiedPaymentCheck {
public:
    TUnifiedPaymentCheck();
    ~TUnifiedPaymentCheck();
    TUnifiedPaymentCheck(const TUnifiedPaymentCheck&) = delete;
    TUnifiedPaymentCheck& operator=(const TUnifiedPaymentCheck&) = delete;

    // A piece of the archive member name, in order; the members it does
    // not need are ignored.
    void Feed(const std::string& name, const char* data, size_t size);
    // After the last member: what is wrong with the form, appended to
    // reasons; facts (when given) receives the paying unit and the rows
    // per agent of a unified package.
    void Finish(std::vector<std::string>& reasons, TDeclarationFacts* facts);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

}  // namespace taxdecl::check
