#include "cli/f_SampleYear.h"

namespace taxdecl::cli {
namespace {

uint64_t mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [lo, hi], the same for the same inputs.
int64_t pick(uint64_t seed, uint64_t stream, int32_t nsrid, uint64_t month, int64_t lo, int64_t hi) {
    uint64_t v = mix(seed ^ mix(stream ^ mix(static_cast<uint64_t>(nsrid) ^ mix(month))));
    return lo + static_cast<int64_t>(v % static_cast<uint64_t>(hi - lo + 1));
}

constexpr uint64_t kTierStream = 0x7EA1, kMonthStream = 0x7EA2, kBonusStream = 0x7EA3;

bool december(const std::string& month) { return month.size() == 6 && month.substr(4) == "12"; }

// Above the line: bases of 12,000 to 30,000 a month (at least 139,680 a
// year). Below: 3,000 to 8,000 (at most 100,800 with the monthly rise and
// 108,800 with a December bonus).
bool above(uint64_t seed, int32_t nsrid) { return pick(seed, kTierStream, nsrid, 0, 0, 99) >= 90; }

}  // namespace

Currency YearlySampleWage(uint64_t seed, int32_t nsrid, const std::string& month) {
    if (nsrid == 1) return Currency::FromYuan(10000);
    if (nsrid == 2) return december(month) ? *Currency::Parse("10000.01") : Currency::FromYuan(10000);
    const int64_t base = above(seed, nsrid) ? pick(seed, kTierStream + 1, nsrid, 0, 12000, 30000)
                                            : pick(seed, kTierStream + 1, nsrid, 0, 3000, 8000);
    // -3% .. +5% of the base, to the fen.
    const int64_t permille = pick(seed, kMonthStream, nsrid, std::stoull(month), 970, 1050);
    return Currency::FromScaled(base * Currency::Scale * permille / 1000 / 100 * 100);
}

bool YearlySampleBonus(uint64_t seed, int32_t nsrid, const std::string& month, int32_t bonusPercent, Currency& amount) {
    if (nsrid <= 2 || !december(month)) return false;
    if (pick(seed, kBonusStream, nsrid, 0, 0, 99) >= bonusPercent) return false;
    if (above(seed, nsrid)) {
        amount = Currency::FromYuan(pick(seed, kBonusStream + 1, nsrid, 0, 100, 400) * 100);
    } else {
        // At most the lowest wage of the year: the taxpayer stays below.
        amount = Currency::FromYuan(pick(seed, kBonusStream + 1, nsrid, 0, 10, 28) * 100);
    }
    return true;
}

}  // namespace taxdecl::cli
