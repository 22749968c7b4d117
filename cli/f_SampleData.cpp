/*
 * Fills an agent's tables with made-up taxpayers and one month of wage and bonus rows, inside a
 * transaction that WriteSampleData opens and then commits or rolls back. writeAll adds people if
 * the agent has none, stops if the month already has income rows, then reads the month's employees
 * back from the database and writes a wage row, and perhaps a bonus row, for each. The helpers for
 * registration values and reductions work on those stored rows, so they must run afterwards.
 * TSampleRng objects are keyed by seed, purpose, taxpayer and, where it matters, month, so one
 * taxpayer's draws do not shift another's.
 */
#include "host/db/f_Schema.h"
#include "cli/f_SampleData.h"
#include "cli/f_SampleYear.h"

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "cli/f_IdNumber.h"
#include "cli/f_SampleExtras.h"
#include "cli/f_MonthText.h"
#include "cli/f_TaxRates.h"

namespace taxdecl::cli {
namespace {

// splitmix64: small, fast and the same everywhere, so a seed always gives
// the same data (std::random_device and the std distributions do not).
class TSampleRng {
public:
    // Hashes seed and stream together and the keys a and b apart from them, so each purpose and
    // taxpayer gets a sequence of its own. The + 1 matters because mix maps 0 to 0: with a and b
    // both 0 the second half would otherwise add nothing.
    TSampleRng(uint64_t seed, uint64_t stream, uint64_t a = 0, uint64_t b = 0) {
        state_ = mix(seed ^ mix(stream + 0x51ED27A5u)) ^ mix(a * 0x9E3779B97F4A7C15ull + b + 1);
    }
    uint64_t Next() {
        // The step is odd, so the state runs through all 2^64 values before it repeats.
        state_ += 0x9E3779B97F4A7C15ull;
        return mix(state_);
    }
    // Uniform in [lo, hi].
    int64_t Range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(Next() % uint64_t(hi - lo + 1)); }
    // N is deduced from the array, so a list can grow without a change here. A changed length or
    // order does give other data for the same seed.
    template <class T, size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Next() % N];
    }

private:
    static uint64_t mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t state_;
};

// Two more streams are derived from these by addition: PersonStream + 100 (101) for the wage base
// and MonthStream + 1 (3) for the bonus. A new value must avoid both, or two purposes would share
// one sequence.
enum Stream : uint64_t { PersonStream = 1, MonthStream = 2 };

// Strings rather than single characters, because the last three surnames have two characters each.
const char* const surnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱",
                                "胡", "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯",
                                "邓", "曹", "彭", "曾", "田", "董", "袁", "潘", "蔡", "蒋", "余", "于", "杜", "叶",
                                "程", "苏", "魏", "吕", "丁", "任", "沈", "姚", "卢", "姜", "崔", "钟", "谭", "陆",
                                "汪", "范", "金", "石", "廖", "贾", "夏", "韦", "方", "白", "邹", "孟", "熊", "秦",
                                "欧阳", "司马", "上官"};
const char* const givenChars[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟",
                                  "涛", "明", "超", "秀", "霞", "平", "刚", "华", "玉", "萍", "红", "建", "文", "辉",
                                  "力", "鹏", "宇", "浩", "欣", "怡", "佳", "婷", "子", "轩", "涵", "博", "思", "雨",
                                  "晨", "俊", "峰", "琳", "颖", "凯", "鑫", "昊", "然", "瑞", "嘉", "诗", "梓", "晓",
                                  "志", "海", "国", "春", "云", "亮", "斌", "倩", "雪", "慧", "婉", "晴", "睿", "哲"};
// Characters outside GBK, as some people's names have them: such a name
// travels as a placeholder in the files.
const char* const rareChars[] = {"䶮", "𠀀"};
// Area codes of the first six digits of a resident identity number.
const char* const areaCodes[] = {"110101", "110105", "310104", "310115", "330102", "330106", "320102", "320506",
                                 "440103", "440305", "510104", "420106", "610113", "370202", "350203", "500103",
                                 "120101", "430102", "410105", "210102"};

// Keeps the names beside their gj code, so that a person's name and GJ agree. Each row needs all
// four entries in both lists: a shorter one would leave null pointers that Pick could return.
struct TForeignNames {
    const char* gj;
    const char* surnames[4];
    const char* given[4];
};
const TForeignNames foreignNames[] = {
    {"840", {"SMITH", "JOHNSON", "WILLIAMS", "BROWN"}, {"JOHN", "EMILY", "MICHAEL", "SARAH"}},
    {"392", {"TANAKA", "SATO", "SUZUKI", "TAKAHASHI"}, {"HIROSHI", "YUKI", "KENJI", "AOI"}},
    {"410", {"KIM", "LEE", "PARK", "CHOI"}, {"MINJUN", "SOYEON", "JIHOON", "SEOYEON"}},
    {"276", {"MUELLER", "SCHMIDT", "SCHNEIDER", "FISCHER"}, {"ANNA", "LUKAS", "LENA", "FELIX"}},
    {"250", {"MARTIN", "BERNARD", "DUBOIS", "LAURENT"}, {"LEA", "HUGO", "CHLOE", "LOUIS"}},
    {"826", {"TAYLOR", "DAVIES", "EVANS", "WILSON"}, {"OLIVER", "AMELIA", "HARRY", "ISLA"}},
};

// The values of one InsertTaxpayer row that differ from person to person; makePerson fills them
// and writeAll binds them.
struct TPerson {
    std::string xm, zzlx, zzhm, gj, xb, csrq, rzsj, lxdh;
    int32_t sfjwry = 0;
};

std::string dateText(TDateTime d) { return d.Format("yyyy-mm-dd"); }

// Whole days from from, with both ends possible. If to is not later than from the result is from,
// and one draw is still used.
TDateTime randomDate(TSampleRng& rng, TDateTime from, TDateTime to) {
    int64_t days = (to.Ms() - from.Ms()) / TDateTime::MsPerDay;
    return from.AddMs(rng.Range(0, days > 0 ? days : 0) * TDateTime::MsPerDay);
}

// Built digit by digit as text, so leading zeros stay and the length is exactly count.
std::string digits(TSampleRng& rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + rng.Range(0, 9));
    return s;
}

// The document type of a foreign person, or "" for a resident. A few in
// every sample: three among the first twenty, then one in fifty.
std::string foreignType(int32_t nsrid) {
    static const char* const types[] = {"208", "210", "213"};
    if (nsrid == 6) return "208";
    if (nsrid == 12) return "210";
    if (nsrid == 18) return "213";
    // For example 50 gives index 1 (210), 100 gives index 2 (213) and 150 gives index 0 (208).
    if (nsrid > 20 && nsrid % 50 == 0) return types[(nsrid / 50) % 3];
    return "";
}

// Builds one person from the seed and nsrid; monthStart only limits the hire date. numbers holds
// the identity numbers already given out in this run and gains this person's. Adding or removing a
// draw changes the values drawn after it for the same seed.
TPerson makePerson(uint64_t seed, int32_t nsrid, TDateTime monthStart, std::unordered_set<std::string>& numbers) {
    TSampleRng rng(seed, PersonStream, static_cast<uint64_t>(nsrid));
    TPerson p;
    p.zzlx = foreignType(nsrid);
    TDateTime born = randomDate(rng, *TDateTime::FromParts(1962, 1, 1), *TDateTime::FromParts(2003, 12, 31));
    // Decided before the number is built, because the number carries it in its 17th digit.
    bool male = rng.Range(0, 1) == 1;
    p.xb = male ? "1" : "2";
    if (p.zzlx.empty()) {
        p.zzlx = "201";
        p.gj = "156";
        do {
            // 6 digits of area, 8 of birth date, 2 random and 1 for the sex make 17. The last is
            // odd for a man and even for a woman: a draw of 3 gives 3 * 2 + 1 = 7 or 3 * 2 = 6.
            std::string first17 = std::string(rng.Pick(areaCodes)) + born.Format("yyyymmdd") + digits(rng, 2) +
                                  static_cast<char>('0' + rng.Range(0, 4) * 2 + (male ? 1 : 0));
            p.zzhm = first17 + ResidentIdCheckChar(first17);
            born = born.AddMs(TDateTime::MsPerDay);  // on a clash, try the next day
        } while (!numbers.insert(p.zzhm).second);
        // The loop moves born on even after the try that succeeds. Without this step back, CSRQ
        // would be a day later than the date inside ZZHM.
        born = born.AddMs(-TDateTime::MsPerDay);
        p.xm = rng.Pick(surnames);
        // Taxpayers 3, 1003, 2003 and so on. The index below alternates between the two
        // characters: 3 / 1000 is 0, 1003 / 1000 is 1, and 2003 / 1000 is 2, which gives 0 again.
        bool rare = nsrid == 3 || nsrid % 1000 == 3;
        p.xm += rare ? rareChars[(nsrid / 1000) % 2] : rng.Pick(givenChars);
        // A rare name always gets a second given character and skips the chance draw; the others
        // get one in seven cases out of ten.
        if (rare || rng.Range(0, 9) < 7) p.xm += rng.Pick(givenChars);
    } else {
        p.sfjwry = 1;
        // A clash draws the name and country again along with the number, so the three still
        // belong together. The key starts with the type, so equal digits under two types do not
        // clash.
        do {
            if (p.zzlx == "208") {
                const TForeignNames& f = rng.Pick(foreignNames);
                p.gj = f.gj;
                p.xm = std::string(rng.Pick(f.surnames)) + " " + rng.Pick(f.given);
                p.zzhm = std::string(1, static_cast<char>('A' + rng.Range(0, 25))) +
                         static_cast<char>('A' + rng.Range(0, 25)) + digits(rng, 7);
            } else if (p.zzlx == "210") {
                // One in four is 446 with the prefix M, the others are 344 with H; one flag sets
                // both, so they cannot disagree.
                bool macao = rng.Range(0, 3) == 0;
                p.gj = macao ? "446" : "344";
                p.xm = std::string(rng.Pick(surnames)) + rng.Pick(givenChars) + rng.Pick(givenChars);
                p.zzhm = (macao ? "M" : "H") + digits(rng, 8);
            } else {
                p.gj = "158";
                p.xm = std::string(rng.Pick(surnames)) + rng.Pick(givenChars) + rng.Pick(givenChars);
                p.zzhm = digits(rng, 8);
            }
        } while (!numbers.insert(p.zzlx + p.zzhm).second);
    }
    p.csrq = dateText(born);
    // Hired after the 18th birthday (and not before 2008), before the month.
    auto bp = born.Split();
    // The year 18 after a leap year is not a leap year, so 29 February has no counterpart there:
    // 1984-02-29 becomes 2002-02-28.
    TDateTime adult = *TDateTime::FromParts(bp.year + 18, bp.month, bp.day == 29 && bp.month == 2 ? 28 : bp.day);
    TDateTime from = std::max(adult, *TDateTime::FromParts(2008, 1, 1));
    // Ending 30 days before the month starts makes everyone added here already hired when writeAll
    // selects the month's employees. If that leaves no room after from, the end date itself is
    // taken without a draw.
    TDateTime to = monthStart.AddMs(-30 * TDateTime::MsPerDay);
    p.rzsj = dateText(from < to ? randomDate(rng, from, to) : to);
    static const char* const mobilePrefixes[] = {"13", "15", "17", "18", "19"};
    p.lxdh = std::string(rng.Pick(mobilePrefixes)) + digits(rng, 9);
    return p;
}

// The wage of a taxpayer: a base of his own, varied a little each month.
struct TWage {
    // sre is the pay before deductions; writeAll subtracts the other four from it.
    Currency sre, ylbx, ylobx, sybx, zfgjj;
};

TWage makeWage(uint64_t seed, int32_t nsrid, const std::string& month, bool foreign, bool yearly) {
    // The month is not part of this key, so the base and the fund rate come out the same in every
    // month.
    TSampleRng person(seed, PersonStream + 100, static_cast<uint64_t>(nsrid));
    int64_t tier = person.Range(0, 99);
    // The tiers hold 40, 35, 18, 6 and 1 percent of the taxpayers. A tier of 80 fails the first
    // two tests, passes tier < 93 and draws from 20000 to 40000.
    int64_t baseYuan = tier < 40   ? person.Range(4000, 9000)
                       : tier < 75 ? person.Range(9000, 20000)
                       : tier < 93 ? person.Range(20000, 40000)
                       : tier < 99 ? person.Range(40000, 80000)
                                   : person.Range(80000, 150000);
    // Whole percent; the multiplication by 100 below brings it to the unit of PercentOf, where
    // 10000 is the whole amount, so 7 becomes 700.
    int32_t fundRate = static_cast<int32_t>(person.Range(5, 12));
    TSampleRng monthRng(seed, MonthStream, static_cast<uint64_t>(nsrid), std::stoull(month));
    TWage w;
    // -3% .. +8% of the base (overtime, allowances), to the fen.
    w.sre = PercentOf(Currency::FromYuan(baseYuan), static_cast<int32_t>(monthRng.Range(9700, 10800)));
    // Has to come before the contributions, which are worked out on whichever wage stands here.
    if (yearly) w.sre = YearlySampleWage(seed, nsrid, month);
    // Contributions on the wage, within the base limits of the social insurance.
    Currency lo = Currency::FromYuan(4462), hi = Currency::FromYuan(24930);
    // A wage of 3,000 counts as 4,462 and one of 50,000 as 24,930. At 10,000 the wage itself is
    // the base, and the three rates below give 800, 200 and 50.
    Currency base = w.sre < lo ? lo : (w.sre > hi ? hi : w.sre);
    w.ylbx = PercentOf(base, 800);
    w.ylobx = PercentOf(base, 200);
    w.sybx = PercentOf(base, 50);
    w.zfgjj = foreign ? Currency() : PercentOf(base, fundRate * 100);
    return w;
}

// Carries the caller's error string by reference, so a failed step can set the reason and return
// false in one expression.
struct TWriter {
    IDBMechanism* db;
    std::string& error;

    bool fail(const std::string& what, const std::string& reason) {
        error = what + ": " + reason;
        return false;
    }
    // fail is reached only when Execute returns false, so a successful step leaves error alone.
    bool run(ICommand* cmd, const char* what) { return cmd->Execute() || fail(what, cmd->LastError()); }
};

// The fixed values matter later: SFGY = 1 and an empty LZSJ are what the employee query in
// writeAll looks for.
constexpr const char* InsertTaxpayer =
    "INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ, SFJWRY, XB, CSRQ, RZSJ, LZSJ, SFGY, LXDH, BZ) "
    "VALUES (:KJYWRID, :NSRID, :XM, :ZZLX, :ZZHM, '', :GJ, :SFJWRY, :XB, :CSRQ, :RZSJ, '', 1, :LXDH, '')";

// One statement for both detail tables; the table name is one of two
// constants, never outside text.
std::string insertIncome(const char* table) {
    // JMSE and YSBSE are fixed at 0, which is why the callers bind the same tax to YNSE and
    // SJYNSE. Every other placeholder must be bound for both tables.
    return std::string("INSERT INTO ") + table +
           " (KJYWRID, NSRID, SDYF, SDXM, CBBZ, QSRQ, ZZRQ, SRE, YLBX, YLOBX, SYBX, ZFGJJ, SQKCXMHJ, FYKCBZ, "
           "YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSE, SJYNSE) VALUES (:KJYWRID, :NSRID, :SDYF, :SDXM, 0, :QSRQ, :ZZRQ, "
           ":SRE, :YLBX, :YLOBX, :SYBX, :ZFGJJ, :SQKCXMHJ, :FYKCBZ, :YNSSDE, :SL, :SSKCS, :YNSE, 0, 0, :SJYNSE)";
}

// ok is only ever set to false here, so the caller must start it as true and test it before using
// the result: a failed query also returns 0. An empty month means that the statement has no SDYF
// parameter.
int64_t countOf(IDBMechanism* db, const std::string& sql, int32_t kjywrid, const std::string& month, bool& ok,
                std::string& error) {
    auto q = db->NewQuery(sql);
    q->SetParamInteger("KJYWRID", kjywrid);
    if (!month.empty()) q->SetParamText("SDYF", month);
    if (!q->Open()) {
        ok = false;
        error = q->LastError();
        return 0;
    }
    return q->AsInteger(0);
}

// What the side files of a package need: the bureau's initialisation
// items and the current operator (once per agent), the operator file
// switched on.
bool writeSideData(IDBMechanism* db, int32_t kjywrid, TWriter& w) {
    auto item = db->NewCommand("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (:KJYWRID, :LXID, :MD5BM)");
    item->SetParamInteger("KJYWRID", kjywrid);
    const std::pair<const char*, const char*> items[] = {{"NSRXX", "9F86D081884C7D659A2FEAA0C55AD015"},
                                                         {"KJYWRXX", "2C26B46B68FFC68FF99B453C1D304134"}};
    // KJYWRID stays bound from above; only the two values that change are set for each run.
    for (const auto& [lxid, md5] : items) {
        item->SetParamText("LXID", lxid);
        item->SetParamText("MD5BM", md5);
        if (!w.run(item.get(), "DKDJCSHXX")) return false;
    }
    // The condition covers the whole table, not one agent, so a second agent in the same database
    // adds no second current operator.
    auto czy = db->NewCommand(
        "INSERT INTO CZYXX (XM, YDDH, GDDH, GWMC, LXDZ, SFDQ) "
        "SELECT '王芳', '13800000000', '0571-88888888', '办税人员', '示例市示例区示例路1号', 1 "
        "WHERE NOT EXISTS (SELECT 1 FROM CZYXX WHERE SFDQ=1)");
    if (!w.run(czy.get(), "CZYXX")) return false;
    auto mode = db->NewCommand("INSERT OR IGNORE INTO XTPZ (PZX, PZZ) VALUES ('CZYMode', '1')");
    return w.run(mode.get(), "XTPZ");
}

// Commercial health insurance of the month for the first few employees.
bool writeHealthInsurance(IDBMechanism* db, int32_t kjywrid, const std::string& month, TWriter& w) {
    // Copies the identity columns from the stored taxpayers, so they match NSRJCXXZB exactly. The
    // number is padded to twelve digits: NSRID 7 gives SYBX000000000007. 200 a month is a twelfth
    // of the 2400.
    auto cmd = db->NewCommand(
        "INSERT INTO SYJKBXXX (KJYWRID, SDYF, NSRID, XM, ZZLX, ZZHM, SYSBH, NDBF, YDBF, BQKCJE) "
        "SELECT KJYWRID, :SDYF, NSRID, XM, ZZLX, ZZHM, 'SYBX' || printf('%012d', NSRID), 2400, 200, 200 "
        "FROM NSRJCXXZB WHERE KJYWRID=:KJYWRID AND SFJWRY=0 ORDER BY NSRID LIMIT 3");
    cmd->SetParamInteger("KJYWRID", kjywrid);
    cmd->SetParamText("SDYF", month);
    return w.run(cmd.get(), "SYJKBXXX");
}

// Must run inside the caller's transaction: on false, rows already written stay until the caller
// rolls back. It also relies on the month having been checked, since substr and stoi take it apart
// as yyyymm ("201903" gives 2019 and 3).
bool writeAll(IDBMechanism* db, int32_t kjywrid, const TSampleOptions& o, TSampleResult& r, std::string& error) {
    TWriter w{db, error};
    bool ok = true;
    std::string first = MonthFirstDay(o.month), last = MonthLastDay(o.month);
    TDateTime monthStart = *TDateTime::FromParts(std::stoi(o.month.substr(0, 4)), std::stoi(o.month.substr(4, 2)), 1);

    int64_t existing = countOf(db, "SELECT COUNT(*) FROM NSRJCXXZB WHERE KJYWRID=:KJYWRID", kjywrid, "", ok, error);
    if (!ok) return false;
    // An agent with taxpayers keeps them as they are, and o.count has no effect then.
    if (existing == 0) {
        auto cmd = db->NewCommand(InsertTaxpayer);
        cmd->SetParamInteger("KJYWRID", kjywrid);
        // Lives across the whole loop, so that a number is unique among all the people added, not
        // just within one call.
        std::unordered_set<std::string> numbers;
        numbers.reserve(static_cast<size_t>(o.count) * 2);
        for (int32_t nsrid = 1; nsrid <= o.count; ++nsrid) {
            TPerson p = makePerson(o.seed, nsrid, monthStart, numbers);
            cmd->SetParamInteger("NSRID", nsrid);
            cmd->SetParamText("XM", p.xm);
            cmd->SetParamText("ZZLX", p.zzlx);
            cmd->SetParamText("ZZHM", p.zzhm);
            cmd->SetParamText("GJ", p.gj);
            cmd->SetParamInteger("SFJWRY", p.sfjwry);
            cmd->SetParamText("XB", p.xb);
            cmd->SetParamText("CSRQ", p.csrq);
            cmd->SetParamText("RZSJ", p.rzsj);
            cmd->SetParamText("LXDH", p.lxdh);
            if (!w.run(cmd.get(), "NSRJCXXZB")) return false;
        }
        r.taxpayersAdded = o.count;
        // After the inserts, because the registration step that follows updates the new rows.
        if (!writeSideData(db, kjywrid, w)) return false;
        if (!WriteSampleRegistration(db, kjywrid, o.seed, error)) return false;
    }

    // A row in either table is enough to leave the month alone.
    int64_t monthRows =
        countOf(db, "SELECT (SELECT COUNT(*) FROM ZCGZXJMXB WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF) + "
                    "(SELECT COUNT(*) FROM QNYCXSR WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF)",
                kjywrid, o.month, ok, error);
    if (!ok) return false;
    if (monthRows > 0) {
        // Returning true lets the caller commit; the reductions and insurance rows are skipped as
        // well.
        r.monthHadData = true;
        return true;
    }

    // The employees of the month, as the taxpayer service counts them.
    struct TEmployee {
        int32_t nsrid;
        bool foreign;
    };
    // Read from the database rather than kept from the loop above, so taxpayers who were there
    // before are paid too. The list is complete before the first income row is written.
    std::vector<TEmployee> employees;
    {
        // An empty RZSJ or LZSJ sets no limit on that side. Dates are compared as text, which
        // works because year, month and day stand in that order.
        auto q = db->NewQuery(
            "SELECT NSRID, SFJWRY FROM NSRJCXXZB WHERE KJYWRID=:KJYWRID AND SFGY=1 AND (RZSJ='' OR RZSJ<=:LAST) "
            "AND (LZSJ='' OR LZSJ>=:FIRST) ORDER BY NSRID");
        q->SetParamInteger("KJYWRID", kjywrid);
        q->SetParamText("FIRST", first);
        q->SetParamText("LAST", last);
        if (!q->Open()) return w.fail("NSRJCXXZB", q->LastError());
        for (; !q->Eof(); q->Next())
            employees.push_back({static_cast<int32_t>(q->AsInteger(0)), q->AsInteger(1) != 0});
    }
    r.employees = static_cast<int32_t>(employees.size());

    auto wage = db->NewCommand(insertIncome("ZCGZXJMXB"));
    auto bonus = db->NewCommand(insertIncome("QNYCXSR"));
    // Values that are the same in every row are bound once here; the loop sets only the rest.
    for (ICommand* c : {wage.get(), bonus.get()}) {
        c->SetParamInteger("KJYWRID", kjywrid);
        c->SetParamText("SDYF", o.month);
        c->SetParamText("QSRQ", first);
        c->SetParamText("ZZRQ", last);
    }
    // WriteSampleReductions finds the wage rows by this code.
    wage->SetParamText("SDXM", "0101");
    bonus->SetParamText("SDXM", "0103");
    Currency zero;
    for (const auto& e : employees) {
        TWage pay = makeWage(o.seed, e.nsrid, o.month, e.foreign, o.yearly);
        // With a wage of 10,000 and a fund rate of 7 percent this is 800 + 200 + 50 + 700 = 1,750,
        // which leaves 8,250 before MonthlyDeduction.
        Currency deductions = pay.ylbx + pay.ylobx + pay.sybx + pay.zfgjj;
        Currency taxable = pay.sre - deductions - MonthlyDeduction;
        // A low wage can fall below the deductions; the row then shows a taxable amount of 0, not
        // a negative one.
        if (taxable < zero) taxable = zero;
        TTaxLine tax = MonthlyWageTax(taxable);
        wage->SetParamInteger("NSRID", e.nsrid);
        wage->SetParamCurrency("SRE", pay.sre);
        wage->SetParamCurrency("YLBX", pay.ylbx);
        wage->SetParamCurrency("YLOBX", pay.ylobx);
        wage->SetParamCurrency("SYBX", pay.sybx);
        wage->SetParamCurrency("ZFGJJ", pay.zfgjj);
        wage->SetParamCurrency("SQKCXMHJ", deductions);
        wage->SetParamCurrency("FYKCBZ", MonthlyDeduction);
        wage->SetParamCurrency("YNSSDE", taxable);
        wage->SetParamInteger("SL", tax.rate);
        wage->SetParamCurrency("SSKCS", tax.quick);
        wage->SetParamCurrency("YNSE", tax.tax);
        wage->SetParamCurrency("SJYNSE", tax.tax);
        if (!w.run(wage.get(), "ZCGZXJMXB")) return false;
        ++r.wageRows;

        // A stream apart from the wage's, so the bonus draws do not depend on how many numbers
        // makeWage used.
        TSampleRng monthRng(o.seed, MonthStream + 1, static_cast<uint64_t>(e.nsrid), std::stoull(o.month));
        Currency amount;
        if (o.yearly) {
            // amount is set only when this returns true, so a false result must skip the row.
            if (!YearlySampleBonus(o.seed, e.nsrid, o.month, o.bonusPercent, amount)) continue;
        } else {
            // With 20, draws 0 to 19 get a bonus; 0 gives nobody one and 100 everybody. The amount
            // is integer arithmetic: a wage of 9,876.54 and a draw of 250 give 9,876 * 250 / 100 =
            // 24,690, cut to 24,600.
            if (monthRng.Range(0, 99) >= o.bonusPercent) continue;
            // One to four months' wages, in whole hundreds.
            amount = Currency::FromYuan(pay.sre.Scaled() / Currency::Scale * monthRng.Range(100, 400) / 100 / 100 * 100);
        }
        TTaxLine bonusTax = AnnualBonusTax(amount);
        bonus->SetParamInteger("NSRID", e.nsrid);
        bonus->SetParamCurrency("SRE", amount);
        // insertIncome names these parameters for both tables. A bonus has no deductions of its
        // own, so its full amount is also the taxable one.
        for (const char* c : {"YLBX", "YLOBX", "SYBX", "ZFGJJ", "SQKCXMHJ", "FYKCBZ"}) bonus->SetParamCurrency(c, zero);
        bonus->SetParamCurrency("YNSSDE", amount);
        bonus->SetParamInteger("SL", bonusTax.rate);
        bonus->SetParamCurrency("SSKCS", bonusTax.quick);
        bonus->SetParamCurrency("YNSE", bonusTax.tax);
        bonus->SetParamCurrency("SJYNSE", bonusTax.tax);
        if (!w.run(bonus.get(), "QNYCXSR")) return false;
        ++r.bonusRows;
    }
    // A sample year keeps to its wages and bonuses, so that each taxpayer's
    // year stays on its side of the annual line.
    if (!o.yearly && !WriteSampleAttachmentValues(db, kjywrid, o.month, o.seed, error)) return false;
    // Chooses its taxpayers from the wage rows written above, so it cannot move before the loop.
    if (!WriteSampleReductions(db, kjywrid, o.month, o.seed, error)) return false;
    return writeHealthInsurance(db, kjywrid, o.month, w);
}

}  // namespace

// result is cleared at the start and again on each failure after that, so its counts never
// describe rows that were rolled back.
int32_t WriteSampleData(IDBMechanism* db, int32_t kjywrid, const TSampleOptions& options, TSampleResult& result,
                        std::string& error) {
    result = {};
    // Checked before the transaction starts, so a bad month leaves nothing to undo.
    if (!IsMonthText(options.month)) {
        error = "所得月份[" + options.month + "]不正确，应为yyyymm";
        return -1;
    }
    if (db->StartTransaction() != 0) {
        error = db->LastError();
        return -1;
    }
    // Stays false if writeAll throws, so an exception takes the same rollback path as an ordinary
    // failure.
    bool ok = false;
    try {
        ok = writeAll(db, kjywrid, options, result, error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!ok) {
        db->Rollback();
        result = {};
        return -1;
    }
    if (db->Commit() != 0) {
        // The reason is read before Rollback, while the failed commit is still the last operation
        // on db.
        error = db->LastError();
        db->Rollback();
        result = {};
        return -1;
    }
    // A failed refresh costs speed only; the data are in.
    std::string ignored;
    host::RefreshStatistics(db, ignored);
    return 0;
}

}  // namespace taxdecl::cli
