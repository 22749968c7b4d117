// The generation benchmark: one month of 200,000 detail rows (100,000
// taxpayers with a wage and an annual bonus each) generated through the
// library's declaration manager, against the floor measured in the same
// run on a copy of the same database: one plain INSERT INTO KJSDSBGB ...
// SELECT of the same rows plus the summary's SUM/COUNT queries. Each side
// runs in its own child process on a fresh copy of the sample; its peak
// memory is that process image's own high-water mark. Rounds alternate
// the sides and the medians are reported. A second library (--baseline,
// for example a build of an earlier commit) can run as a third side of
// the same rounds, so that before and after are measured together.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "bench/f_BenchSupport.h"
#include "frame/f_LibraryIntf.h"
#include "host/core/f_Host.h"
#include "host/core/f_ServiceLibrary.h"
#include "host/db/f_SqliteDB.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace taxdecl;

namespace {

using namespace bench;

// --- the two sides, each in its own process -------------------------------

// The peak resident set of this process image. A spawned child's rusage
// is no use: its maximum keeps the parent's resident set from before the
// exec.
long OwnPeakKb() {
    // The kernel writes this line as the label, blanks, the figure and "kB". atol skips the blanks
    // and stops at the unit, so "VmHWM:   20480 kB" gives 20480. If the file cannot be read or has
    // no such line, the result is 0.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

std::string ScalarText(IDBMechanism* db, const std::string& sql) {
    auto q = db->NewQuery(sql);
    return q->Open() ? q->AsString(0) : "error: " + q->LastError();
}

// What the two sides must agree on: rows, income total, tax total.
std::string Totals(IDBMechanism* db, const std::string& month) {
    // The sums are formatted to two decimals inside the SQL because main compares the returned
    // texts for equality. Rows added in another order can change the last bits of a floating-point
    // sum, and rounding keeps such a difference out of the text.
    auto q = db->NewQuery("SELECT COUNT(*), printf('%.2f', SUM(SRE)), printf('%.2f', SUM(SJYNSE)) FROM KJSDSBGB "
                          "WHERE KJYWRID=1 AND SDYF=:SDYF AND CBBZ=0");
    q->SetParamText("SDYF", month);
    if (!q->Open()) return "error: " + q->LastError();
    return q->AsString(0) + " rows, SRE " + q->AsString(1) + ", SJYNSE " + q->AsString(2);
}

// Prints the three lines that ParseSide reads: seconds, totals, peak memory. The clock covers
// GenerateDeclareData alone; opening the library, finding the declaration record and adding up the
// totals lie outside it. rc stays 1 until the generation has succeeded, and main takes the exit
// code as the verdict.
int ChildGenerate(const std::string& dbPath, const std::string& month, const std::string& libraryPath) {
    int rc = 1;
    {
        TBenchLibrary side;
        if (!side.Open(dbPath, fs::path(dbPath).parent_path().string() + "/gen-data", "", libraryPath)) return 1;
        auto& manager = side.manager;
        auto& service = side.service;
        auto& host = side.host;
        auto info = service->GetOrCreateDeclareInfo(month, "SB0603");
        if (!info) {
            std::cerr << "no declaration record for " << month << std::endl;
            return 1;
        }
        auto start = TSteady::now();
        bool ok = manager->GenerateDeclareData(info.get(), nullptr);
        double seconds = SecondsSince(start);
        if (!ok) {
            std::cerr << info->GetSCXX() << std::endl;
        } else {
            std::cout << seconds << "\n" << Totals(host->DB().get(), month) << "\n";
            rc = 0;
        }
    }
    // The block above has ended, so side is already destroyed and the high-water mark also covers
    // whatever its teardown needed.
    if (rc == 0) std::cout << OwnPeakKb() << "\n";
    return rc;
}

// One list serves both as the column list of the INSERT and as that of each SELECT, so the
// positions match by construction. A column added here must exist in KJSDSBGB and in all three
// source tables.
const char* const CopyColumns =
    "KJYWRID, NSRID, SDYF, SDXM, CBBZ, QSRQ, ZZRQ, SRE, MSSD, YLBX, YLOBX, SYBX, ZFGJJ, CCYZ, YXKCSF, QT, SQKCXMHJ, "
    "FYKCBZ, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSE, SJYNSE, BZ";

// Does the month's work with plain SQL statements in one transaction and prints the same three
// lines as ChildGenerate, so ParseSide can read either side.
int ChildFloor(const std::string& dbPath, const std::string& month) {
    std::string error;
    auto db = host::OpenSqliteDatabase(dbPath, error);
    if (!db) {
        std::cerr << error << std::endl;
        return 1;
    }
    // The reason is passed in as an argument and printed first, so the text is fetched before
    // Rollback runs on the same connection.
    auto fail = [&](const std::string& what) {
        std::cerr << what << std::endl;
        db->Rollback();
        return 1;
    };
    std::string where = " WHERE KJYWRID=1 AND SDYF=:SDYF AND CBBZ=0";
    auto start = TSteady::now();
    if (db->StartTransaction() != 0) return fail(db->LastError());
    // Clears the month first. Rows already present under the same condition would otherwise be
    // counted together with the copied ones, and the totals would not agree with the other side's.
    auto del = db->NewCommand("DELETE FROM KJSDSBGB" + where);
    del->SetParamText("SDYF", month);
    if (!del->Execute()) return fail(del->LastError());
    std::string select;
    // Builds one SELECT per source table, with the joining words put before every table but the
    // first. UNION ALL keeps equal rows; a plain UNION would merge them and lose income. The name
    // :SDYF then occurs three times in the statement and is bound once.
    for (const char* table : {"ZCGZXJMXB", "QNYCXSR", "NTBCB"})
        select += std::string(select.empty() ? "" : " UNION ALL ") + "SELECT " + CopyColumns + " FROM " + table + where;
    auto copy = db->NewCommand(std::string("INSERT INTO KJSDSBGB (") + CopyColumns + ") " + select);
    copy->SetParamText("SDYF", month);
    if (!copy->Execute()) return fail(copy->LastError());
    // The summary: totals, taxpayers, and the rows of each income item.
    std::vector<std::string> queries = {
        "SELECT SUM(SJYNSE), SUM(YSBSE), SUM(SRE), COUNT(1) FROM KJSDSBGB" + where,
        "SELECT COUNT(DISTINCT NSRID) FROM KJSDSBGB" + where};
    for (const char* sdxm : {"0101", "0108", "0103", "0107"})
        queries.push_back("SELECT COUNT(*) FROM KJSDSBGB" + where + " AND SDXM='" + sdxm + "'");
    // These queries run before the commit on the same connection, so they see the rows just
    // inserted, and their time counts towards the floor.
    for (const auto& sql : queries) {
        auto q = db->NewQuery(sql);
        q->SetParamText("SDYF", month);
        if (!q->Open()) return fail(q->LastError());
        q->AsString(0);
    }
    if (db->Commit() != 0) return fail(db->LastError());
    // The clock stops after the commit, so the cost of making the rows durable is included; the
    // check totals below are not timed.
    double seconds = SecondsSince(start);
    std::cout << seconds << "\n" << Totals(db.get(), month) << "\n" << OwnPeakKb() << "\n";
    return 0;
}

// The result of one child run. main keeps one per side and overwrites it each round, so after the
// loop the totals are those of the last round.
struct TSide {
    double seconds = 0;
    long peakKb = 0;
    std::string totals;
};

// Takes a copy because sorting reorders it. An odd count gives the middle value, {3, 1, 2} gives
// 2; an even count gives the mean of the two middle ones, {1, 2, 4, 8} gives 3. An empty list
// gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool ParseSide(const TChildResult& r, TSide& side) {
    if (r.exitCode != 0) return false;
    std::istringstream in(r.out);
    in >> side.seconds;
    // The extraction above stops in front of the line end. Without dropping it, getline would
    // return the empty rest of the first line and the totals would be read as the peak.
    in.ignore();
    std::getline(in, side.totals);
    in >> side.peakKb;
    // The stream is still good only if all three values could be read, so output cut short gives
    // false.
    return static_cast<bool>(in);
}

}  // namespace

// Without --child this is the coordinator: it makes the sample, runs the sides as children of this
// same executable and reports. It returns 0 when the sides' totals agree, 1 when they differ or a
// step fails, and 2 for an unknown side name.
int main(int argc, char** argv) {
    CLI::App app{"generation benchmark: one month of two income items per taxpayer generated through the declaration "
                 "manager, against a plain INSERT ... SELECT of the same rows plus the summary queries"};
    int taxpayers = 100000;
    std::string work, taxdecl = TAXDECL_CLI_PATH, library = TAXDECL_LIB_PATH, baseline;
    bool keep = false;
    int rounds = 3;
    std::vector<std::string> child;
    app.add_option("--taxpayers", taxpayers, "taxpayers of the sample month (two detail rows each)")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--work", work, "folder for the databases (default: a new temporary folder, removed afterwards)");
    app.add_option("--taxdecl", taxdecl, "the taxdecl command that makes the sample data");
    app.add_option("--library", library, "the service library");
    app.add_option("--baseline", baseline,
                   "another service library (an earlier build) generating as a third side of the same rounds");
    app.add_flag("--keep", keep, "keep the databases");
    app.add_option("--rounds", rounds, "interleaved rounds of both sides; medians are reported")
        ->check(CLI::Range(1, 99));
    app.add_option("--child", child, "internal: run one side (generate|floor DB MONTH)")->expected(3);
    // The macro returns from main itself on a bad option or a help request, so nothing below runs
    // then.
    CLI11_PARSE(app, argc, argv);

    // A child must leave here, before the code below creates folders or removes databases that the
    // coordinator is using.
    if (!child.empty()) {
        if (child[0] == "generate") return ChildGenerate(child[1], child[2], library);
        if (child[0] == "floor") return ChildFloor(child[1], child[2]);
        std::cerr << "unknown side " << child[0] << std::endl;
        return 2;
    }

    bool ownWork = work.empty();
    if (ownWork) {
        // mkdtemp writes the final name over the X characters in place, so it needs a writable
        // buffer, and tmpl holds the real path afterwards.
        std::string tmpl = (fs::temp_directory_path() / "taxdecl-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::cerr << "cannot create a temporary folder" << std::endl;
            return 1;
        }
        work = tmpl;
    }
    fs::create_directories(work);
    fs::path source = fs::path(work) / "source.db", gen = fs::path(work) / "generate.db",
             floor = fs::path(work) / "floor.db", base = fs::path(work) / "baseline.db";
    // A folder given with --work may still hold the databases of an earlier run. Removing a file
    // that does not exist is not an error here.
    for (const auto& p : {source, gen, floor, base}) fs::remove(p);
    const std::string month = PreviousMonth();

    std::cout << "sample: " << taxpayers << " taxpayers, income month " << month << ", wage and annual bonus each"
              << std::endl;
    auto prepStart = TSteady::now();
    // The sample is made once, before the rounds, and each round copies it, so all sides and
    // rounds start from the same rows.
    auto prep = RunChild({taxdecl, "--db", source.string(), "init", "--sample", std::to_string(taxpayers), "--month",
                          month, "--bonus", "100", "--seed", "1"});
    if (prep.exitCode != 0) {
        std::cerr << "taxdecl init failed (" << prep.exitCode << "):\n" << prep.out << std::endl;
        return 1;
    }
    std::cout << "sample data written in " << SecondsSince(prepStart) << " s" << std::endl;
    std::string self = SelfPath();
    std::vector<double> gs, fs_, gk, fk, ratios, bs, bk, baseRatios;
    TSide g, f, b;
    const bool withBaseline = !baseline.empty();
    for (int round = 0; round < rounds; ++round) {
        // Each side changes its database, so a new copy is needed every round; otherwise the
        // second round would start with the month already filled.
        CopyDatabase(source, gen);
        CopyDatabase(source, floor);
        if (withBaseline) CopyDatabase(source, base);
        // The sides take turns in going first, so neither always finds
        // the page cache warmed by the other.
        auto runGenerate = [&] {
            auto run = RunChild({self, "--library", library, "--child", "generate", gen.string(), month});
            if (!ParseSide(run, g)) std::cerr << "generation failed (" << run.exitCode << ")" << std::endl;
            return run.exitCode == 0;
        };
        auto runFloor = [&] {
            auto run = RunChild({self, "--child", "floor", floor.string(), month});
            if (!ParseSide(run, f)) std::cerr << "floor failed (" << run.exitCode << ")" << std::endl;
            return run.exitCode == 0;
        };
        auto runBaseline = [&] {
            auto run = RunChild({self, "--library", baseline, "--child", "generate", base.string(), month});
            if (!ParseSide(run, b)) std::cerr << "baseline generation failed (" << run.exitCode << ")" << std::endl;
            return run.exitCode == 0;
        };
        bool ok;
        if (!withBaseline) {
            // The && operator skips the second side when the first has failed. Round 0 runs
            // generation then floor, round 1 floor then generation.
            ok = round % 2 == 0 ? runGenerate() && runFloor() : runFloor() && runGenerate();
        } else {
            // Each side goes first, second and third in turn.
            const std::function<bool()> sides[] = {runGenerate, runFloor, runBaseline};
            ok = true;
            // The start moves on by one each round: round 1 takes indexes 1, 2, 0, which is floor,
            // baseline, generation.
            for (int k = 0; k < 3 && ok; ++k) ok = sides[(round + k) % 3]();
        }
        if (!ok) return 1;
        gs.push_back(g.seconds);
        fs_.push_back(f.seconds);
        gk.push_back(static_cast<double>(g.peakKb));
        fk.push_back(static_cast<double>(f.peakKb));
        // The ratio is formed within one round, where both sides met similar machine conditions.
        // The figure reported later is the median of these ratios, which need not equal the ratio
        // of the two median times. A floor time of 0 gives 0 instead of a division by zero.
        ratios.push_back(f.seconds > 0 ? g.seconds / f.seconds : 0);
        std::printf("round %d: generation %.3f s, floor %.3f s, ratio %.2f", round + 1, g.seconds, f.seconds,
                    ratios.back());
        if (withBaseline) {
            bs.push_back(b.seconds);
            bk.push_back(static_cast<double>(b.peakKb));
            baseRatios.push_back(f.seconds > 0 ? b.seconds / f.seconds : 0);
            std::printf(", baseline %.3f s, ratio %.2f", b.seconds, baseRatios.back());
        }
        std::printf("\n");
    }

    // Two detail rows per taxpayer, so 100,000 taxpayers give 200,000 rows. The rate printed for
    // each side is this number divided by its median time.
    long rows = 2L * taxpayers;
    const double gsec = Median(gs), fsec = Median(fs_), ratio = Median(ratios);
    const char* of = rounds > 1 ? " (medians)" : "";
    std::printf("generation, %d round(s)%s\n", rounds, of);
    std::printf("generation (manager): %8.3f s  %10.0f rows/s  peak RSS %7.1f MB  [%s]\n", gsec, rows / gsec,
                Median(gk) / 1024.0, g.totals.c_str());
    std::printf("floor (INSERT SELECT): %7.3f s  %10.0f rows/s  peak RSS %7.1f MB  [%s]\n", fsec, rows / fsec,
                Median(fk) / 1024.0, f.totals.c_str());
    if (withBaseline)
        std::printf("baseline (manager):  %8.3f s  %10.0f rows/s  peak RSS %7.1f MB  [%s], ratio %.2f\n", Median(bs),
                    rows / Median(bs), Median(bk) / 1024.0, b.totals.c_str(), Median(baseRatios));
    bool same = g.totals == f.totals && (!withBaseline || b.totals == f.totals);
    // Peaks are held in kB, so the 150 MB limit is 153,600. Both targets are only printed; the
    // exit code depends on the totals alone.
    bool ratioOk = ratio <= 1.3, memoryOk = Median(gk) < 150 * 1024;
    std::printf("ratio %.2f (target <= 1.3: %s), peak RSS %s 150 MB, same rows: %s\n", ratio, ratioOk ? "met" : "missed",
                memoryOk ? "below" : "NOT below", same ? "yes" : "NO");
    // Only the temporary folder made above is deleted. A folder named by the caller stays, with
    // its databases.
    if (ownWork && !keep) fs::remove_all(work);
    return same ? 0 : 1;
}
