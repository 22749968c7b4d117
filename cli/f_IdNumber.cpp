/*
 * Checks document numbers: type "201" gets the full test of length, digits, birth date and check
 * character, other types just a length and character test. The tests run in an order where later
 * ones rely on earlier ones.
 */
#include "cli/f_IdNumber.h"

#include "frame/f_Types.h"

namespace taxdecl::cli {

char ResidentIdCheckChar(std::string_view first17) {
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static const char checks[11] = {'1', '0', 'X', '9', '8', '7', '6', '5', '4', '3', '2'};
    if (first17.size() != 17) return '\0';
    int sum = 0;
    for (size_t i = 0; i < 17; ++i) {
        if (first17[i] < '0' || first17[i] > '9') return '\0';
        sum += (first17[i] - '0') * weights[i];
    }
    // A weighted sum of 167, for example, leaves 2 after division by 11 and gives 'X'.
    return checks[sum % 11];
}

std::string DocumentNumberProblem(const std::string& zzlx, const std::string& number) {
    if (number.empty()) return "证照号码为空";
    if (zzlx == "201") {
        if (number.size() != 18) return "居民身份证号码[" + number + "]应为18位";
        char check = ResidentIdCheckChar(std::string_view(number).substr(0, 17));
        if (check == '\0') return "居民身份证号码[" + number + "]前17位应为数字";
        // The first 17 characters are known to be digits here, so stoi cannot throw; 19491231 at
        // positions 6 to 13 gives 1949, 12 and 31.
        int y = std::stoi(number.substr(6, 4)), m = std::stoi(number.substr(10, 2)), d = std::stoi(number.substr(12, 2));
        if (y < 1900 || !TDateTime::FromParts(y, m, d)) return "居民身份证号码[" + number + "]的出生日期不正确";
        if (number[17] != check) return "居民身份证号码[" + number + "]的校验位不正确";
        return "";
    }
    if (number.size() > 30) return "证照号码[" + number + "]超过30位";
    for (char c : number) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '(' ||
                  c == ')';
        if (!ok) return "证照号码[" + number + "]含有不允许的字符";
    }
    return "";
}

}  // namespace taxdecl::cli
