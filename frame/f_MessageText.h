// Fills the fixed messages of f_ErrorCode.h. Each "%s" takes the next
// text and each "%d" the next integer, in the order they stand; "%%" is a
// percent sign. Nothing else of printf is understood, so a message can
// never read past its arguments: a wrong count or kind throws
// std::invalid_argument (the method frame records it).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace taxdecl {

class TMessageArg {
public:
    TMessageArg(const std::string& text) : value_(text) {}
    TMessageArg(const char* text) : value_(std::string(text ? text : "")) {}
    TMessageArg(int32_t number) : value_(static_cast<int64_t>(number)) {}
    TMessageArg(int64_t number) : value_(number) {}
    const std::variant<std::string, int64_t>& Value() const { return value_; }

private:
    std::variant<std::string, int64_t> value_;
};

std::string FormatMessageText(std::string_view format, std::initializer_list<TMessageArg> args);

}  // namespace taxdecl
