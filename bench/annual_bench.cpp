// The annual benchmark: the proxy declaration of N taxpayers' annual
// reports (default 5,000) in one batch to the simulated tax authority, by
// `taxdecl annual declare` in a child process: the whole run, the time the
// envelope took to build, its size, and the child's peak memory, also for a
// batch a tenth the size, to show that memory is bounded by one taxpayer's
// document and the envelope's transmission, not by the batch.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "bench/f_BenchSupport.h"
#include "host/db/f_SqliteDB.h"

// Handed to posix_spawn so that the server runs with the benchmark's own environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace taxdecl;
using namespace bench;

namespace {

// Owns one server process: Start launches it and the destructor ends it, so the object must live
// as long as requests are sent to Url.
class TAuthority {
public:
    bool Start(const std::string& binary, const fs::path& work) {
        fs::path portFile = work / "authority.port";
        // A port file left by an earlier run in the same folder would otherwise be read at once
        // and point to a server that is gone.
        fs::remove(portFile);
        std::vector<std::string> argv = {
            binary, "--listen", "127.0.0.1:0", "--store", (work / "store").string(), "--port-file", portFile.string()};
        std::vector<char*> args;
        // The pointers refer to the strings in argv, which therefore must not change before the
        // spawn. The list has to end with a null pointer.
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server's output is discarded to keep it out of the benchmark's results; the port is
        // learned from the file instead.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        // Polls up to 400 times at 25 ms, about 10 seconds in all. A missing or empty file fails
        // the read and is tried again.
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(portFile);
            if (in >> port_ && port_ > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    ~TAuthority() {
        // The guard matters because kill with -1 would signal every process the user may signal.
        // waitpid then blocks until the server has ended, so it leaves no zombie and is not
        // running during the next measurement.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The agent of `init --sample 1`, then n taxpayers with a report of 2025
// each (wages of 150,000.00), straight into the tables.
bool MakeDatabase(const std::string& taxdecl, const fs::path& db, int n) {
    auto init = RunChild({taxdecl, "--db", db.string(), "init", "--sample", "1", "--month", "202501"});
    if (init.exitCode != 0) return false;
    std::string error;
    auto conn = host::OpenSqliteDatabase(db.string(), error);
    // All rows go into one transaction, which spares a commit per row and keeps the setup short
    // for large batches.
    if (!conn || conn->StartTransaction() != 0) return false;
    auto person = conn->NewCommand(
        "INSERT OR IGNORE INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, GJ) VALUES (1, :N, :XM, '201', :ZZHM, "
        "'156')");
    auto report = conn->NewCommand(
        "INSERT INTO GRSDS12WSBB (KJYWRID, SDNF, NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ, ZW, ZY, JYDWNSRSBH, JYDWNSRMC, "
        "ZHTS, JNSDE, SDEHJ, YNSSDE, YNSE, YKJSE, SBZT, SBLX, SBCS, WYSBH) VALUES (1, '2025', :N, :XM, '201', :ZZHM, "
        ":ZZHM, '156', '3', '20000', '91330100MA2XXXXX1A', '示例科技有限公司', 365, 150000, 150000, 90000, 10080, "
        "10080, 0, 0, 1, :W)");
    auto item = conn->NewCommand(
        "INSERT INTO GRSDS12WSBMXB (KJYWRID, SDNF, NSRID, NDSDXM, JNSDE, SDEHJ, YNSSDE, YNSE, YKJSE) VALUES (1, "
        "'2025', :N, '01', 150000, 150000, 90000, 10080, 10080)");
    for (int i = 1; i <= n; ++i) {
        char zzhm[32], wysbh[96];
        // The counter padded to eight digits makes each number distinct: i = 1 gives
        // 330106199000000001. The upper limit of 100,000 taxpayers fits well within the eight
        // digits.
        std::snprintf(zzhm, sizeof zzhm, "3301061990%08d", i);
        std::snprintf(wysbh, sizeof wysbh, "SB0627_91330100MA2XXXXX1A_2026010109%08d_0_01", i);
        // One loop binds the same names for all three statements, although :W occurs only in the
        // report and the item uses just :N. NSRID is i + 1, so the rows start at 2.
        for (ICommand* c : {person.get(), report.get(), item.get()}) {
            c->SetParamInteger("N", i + 1);
            c->SetParamText("XM", "纳税人" + std::to_string(i));
            c->SetParamText("ZZHM", zzhm);
            c->SetParamText("W", wysbh);
        }
        if (!person->Execute() || !report->Execute() || !item->Execute()) return false;
    }
    return conn->Commit() == 0;
}

// The figures of one Declare call; they are meaningful only when it returned true.
struct TRun {
    double seconds = 0, buildSeconds = 0;
    uintmax_t envelopeBytes = 0;
    long peakKb = 0;
};

// Prepares everything in its own folder, then measures a single command. The database comes before
// the server, and the server before the settings, because its address is known only once it has a
// port.
bool Declare(const std::string& taxdecl, const std::string& authd, const fs::path& work, int n, TRun& run) {
    fs::create_directories(work);
    fs::path db = work / "annual.db";
    if (!MakeDatabase(taxdecl, db, n)) return false;
    // A local object, so the server is stopped on every return below, including the failures.
    TAuthority authority;
    if (!authority.Start(authd, work)) return false;
    const std::string dir = (work / "annual").string() + "/";
    for (const auto& [key, value] :
         {std::pair{std::string("authority.url"), authority.Url()}, std::pair{std::string("AnnualDirectory"), dir}})
        if (RunChild({taxdecl, "--db", db.string(), "config", "set", key, value}).exitCode != 0) return false;
    // The clock starts after the tables, the server and the settings are ready, so only the
    // declaration itself is timed.
    auto start = TSteady::now();
    auto r = RunChild({taxdecl, "--db", db.string(), "annual", "declare", "--year", "2025"});
    run.seconds = SecondsSince(start);
    run.peakKb = r.peakKb;
    if (r.exitCode != 0) return false;
    // Build time: from the first business file to the finished envelope.
    fs::file_time_type first = fs::file_time_type::max(), envelope{};
    // The times come from the files left on disk, so measuring does not disturb the run. first
    // starts at the largest possible time and moves down to the earliest TaxMLBd_ file; if that
    // was written at 10.0 s and the envelope last at 12.5 s, the build took 2.5 s.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Proxy_Dec_technic_file_", 0) == 0) {
            envelope = e.last_write_time();
            run.envelopeBytes = e.file_size();
        } else if (name.rfind("TaxMLBd_", 0) == 0 && e.last_write_time() < first) {
            first = e.last_write_time();
        }
    }
    run.buildSeconds = std::chrono::duration<double>(envelope - first).count();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"annual benchmark: the proxy declaration of N taxpayers in one batch"};
    int taxpayers = 5000;
    std::string work, taxdecl = TAXDECL_CLI_PATH, authd = TAXDECL_AUTHD_PATH;
    bool keep = false;
    // The lower bound of 10 keeps the small batch from being empty, as 10 / 10 still gives one
    // taxpayer.
    app.add_option("--annual-taxpayers", taxpayers, "taxpayers of the batch")->check(CLI::Range(10, 100000));
    app.add_option("--work", work, "folder for the databases (default: a new temporary folder, removed afterwards)");
    app.add_flag("--keep", keep, "keep the databases and files");
    // Unknown arguments are accepted instead of ending the run with an error.
    app.allow_extras();
    CLI11_PARSE(app, argc, argv);
    bool ownWork = work.empty();
    if (ownWork) {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which
        // afterwards holds the real path.
        std::string tmpl = (fs::temp_directory_path() / "taxdecl-annual-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return 1;
        work = tmpl;
    }
    TRun small, large;
    const int tenth = taxpayers / 10;
    // Each size gets its own subfolder, and so its own database, store and port file. With the
    // default of 5,000 the first run has 500 taxpayers; if it fails, the second is not started.
    if (!Declare(taxdecl, authd, fs::path(work) / "small", tenth, small) ||
        !Declare(taxdecl, authd, fs::path(work) / "large", taxpayers, large)) {
        std::cerr << "the annual declaration failed" << std::endl;
        return 1;
    }
    // Bytes are divided by 1,048,576 and kilobytes by 1,024, so both sizes are printed in the same
    // unit. Peak memory that stays level between the two lines is the result to look for.
    for (const auto& [n, r] : {std::pair{tenth, small}, std::pair{taxpayers, large}})
        std::printf(
            "annual declaration of %6d taxpayers: %7.3f s in all, envelope built in %7.3f s (%6.1f MB), peak "
            "RSS %7.1f MB\n",
            n, r.seconds, r.buildSeconds, r.envelopeBytes / 1048576.0, r.peakKb / 1024.0);
    // Only a folder created here is removed; one given with --work stays even without --keep.
    if (ownWork && !keep) fs::remove_all(work);
    return 0;
}
