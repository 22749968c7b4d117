/*
 * Turns declaration codes into names, tables and cloud states, and builds, splits and rewrites
 * declaration numbers joined by underscores. The category lookups share one constant table, and
 * ParseWysbh and ReplaceWysbhStamp share one splitter. No state is kept between calls, so they
 * need no order.
 */
#include "frame/f_DeclareCodes.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "frame/f_Convert.h"

namespace taxdecl {
namespace {

// A missing name or table is an empty text, not null, because the lookups build a std::string from
// it.
struct TCategory {
    const char* Bblb;
    const char* Name;
    const char* Table;
};

constexpr TCategory Categories[] = {
    {BblbKJBGB, "扣缴所得税报告表", "KJSDSBGB"},
    {BblbXSG, "限售股转让所得报告表", "XSGZRSDB"},
    {BblbTDHY, "特定行业工资薪金报告表", "TSHYGZXJB"},
    {BblbSHGXHL, "", "SHGXHLMXB"},
    {Bblb12W, "", ""},
};

const TCategory* FindCategory(std::string_view bblb) {
    for (const auto& c : Categories)
        if (SameText(bblb, c.Bblb)) return &c;
    return nullptr;
}

// Empty fields are kept: "a__b" gives three, and an empty text gives one. The views point into s
// and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view s) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t p = s.find('_', start);
        if (p == std::string_view::npos) {
            fields.push_back(s.substr(start));
            return fields;
        }
        fields.push_back(s.substr(start, p - start));
        start = p + 1;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string CategoryName(std::string_view bblb) {
    const TCategory* c = FindCategory(bblb);
    return c ? c->Name : "";
}

std::string CategoryTable(std::string_view bblb) {
    const TCategory* c = FindCategory(bblb);
    return c ? c->Table : "";
}

void StateName(int32_t code, std::string& text) {
    static constexpr const char* Names[] = {"未反馈",   "接收成功",       "接收失败", "申报成功",
                                            "申报失败", "局端数据处理中", "申报作废"};
    // The array's order must follow the Sbzt constants, since the code is the index.
    if (code >= 0 && code < static_cast<int32_t>(std::size(Names))) text = Names[code];
}

int32_t CloudStateCode(std::optional<int32_t> overallState) {
    if (!overallState) return -1;
    switch (*overallState) {
        case 4: return 9;
        case 5:
        case 6:
        case 9: return 3;
        case 7:
        case 8: return 4;
        case 99: return 8;
        default: return -1;
    }
}

int32_t CloudStateCode(IDeclareInfo* info) {
    return info ? CloudStateCode(std::optional<int32_t>(info->GetZTZT())) : -1;
}

std::string WysbhStamp(TDateTime stamp) { return stamp.Format("yyyymmddhhnnsszzz"); }

std::string TwoDigitCount(int32_t count) {
    char buf[16];
    // Widened first, so that negating the lowest int32_t cannot overflow. The sign is printed
    // apart because "%02lld" counts it in the width and would turn -1 into "-1".
    long long v = count;
    std::snprintf(buf, sizeof buf, v < 0 ? "-%02lld" : "%02lld", v < 0 ? -v : v);
    return buf;
}

std::string BuildWysbh(std::string_view bblb, std::string_view nsrsbh, TDateTime stamp, int32_t sblx,
                       int32_t sbcs) {
    std::string out;
    // A "_" inside bblb or nsrsbh would add a field, and ParseWysbh would then refuse the number.
    out.append(bblb).append("_").append(nsrsbh).append("_").append(WysbhStamp(stamp)).append("_");
    out.append(std::to_string(sblx)).append("_").append(TwoDigitCount(sbcs));
    return out;
}

std::optional<TWysbhParts> ParseWysbh(std::string_view wysbh) {
    auto f = SplitFields(wysbh);
    if (f.size() != 5) return std::nullopt;
    return TWysbhParts{std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3]),
                       std::string(f[4])};
}

std::optional<std::string> ReplaceWysbhStamp(std::string_view wysbh, std::string_view newStamp) {
    if (newStamp.empty() || newStamp.find('_') != std::string_view::npos) return std::nullopt;
    auto f = SplitFields(wysbh);
    if (f.size() < 5) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (i > 0) out += '_';
        out.append(i == 2 ? newStamp : f[i]);
    }
    return out;
}

std::optional<std::string> RenewAnnualWysbh(std::string_view wysbh, int32_t sblx, int32_t sbcs) {
    if (wysbh.size() < 4) return std::nullopt;
    // A number ending in "_0_01" loses "0_01" but keeps the "_" before it; type 1 and count 2 then
    // make it end in "_1_02".
    std::string out(wysbh.substr(0, wysbh.size() - 4));
    out.append(std::to_string(sblx)).append("_").append(TwoDigitCount(sbcs));
    return out;
}

bool IsValidSdyf(std::string_view sdyf) {
    if (sdyf.size() != 6) return false;
    for (char c : sdyf)
        if (!IsDigit(c)) return false;
    // Relies on the digit check above: "202413" gives 1 * 10 + 3 = 13 and is refused.
    int month = (sdyf[4] - '0') * 10 + (sdyf[5] - '0');
    return sdyf.substr(0, 4) != "0000" && month >= 1 && month <= 12;
}

std::string SdyfCaption(std::string_view sdyf) {
    std::string out = "所得月份：";
    out.append(sdyf.substr(0, 4)).append("年");
    // substr throws when its start lies past the end, hence the guard; "2024" gives a caption
    // without month digits.
    if (sdyf.size() > 4) out.append(sdyf.substr(4, 2));
    out.append("月");
    return out;
}

}  // namespace taxdecl
