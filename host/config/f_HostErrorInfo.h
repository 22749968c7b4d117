// The host's error record: a code and a message that each service owns
// and hands out through its GetErrorInfo. Code 0 with empty text means
// "no error".
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"

namespace taxdecl::host {

class THostErrorInfo final : public TInterfaced<IErrorInfo> {
public:
    int32_t GetErrorCode() override { return code_; }
    std::string GetErrorMsg() override { return message_; }
    void SetError(int32_t code, const std::string& message) override {
        code_ = code;
        message_ = message;
    }
    void Clear() override {
        code_ = 0;
        message_.clear();
    }

private:
    int32_t code_ = 0;
    std::string message_;
};

// The host function published as "NewErrorInfo" (TNewErrorInfoFunc): a new,
// empty record with one reference owned by the caller.
IErrorInfo* NewHostErrorInfo();

}  // namespace taxdecl::host
