// The declaring benchmark. For each month (withholding months of two
// sizes, 100,000 and 200,000 taxpayers with a wage and an annual bonus
// each, and specific-industry months of two sizes) three things are timed
// in one round, each in its own child process with its own peak memory:
//  - the package build alone: the library's network declaration with the
//    network replaced by a sink that runs the host's check of the package
//    and answers at once, so the time is the way from the generated month
//    to the checked envelope file;
//  - its floor: the month's report rows read once, the same business-file
//    bytes written, each deflated from memory with libdeflate level 1 into
//    one zip, and the zip Base64-encoded into the envelope's place; the
//    floor's files are compared with the package's byte for byte;
//  - the declaration end to end against the simulated authority, with the
//    authority's own check time (from its log) on a line of its own.
// Rounds interleave the months; medians are reported.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <libdeflate.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <optional>
#include <thread>

#include "bench/f_BenchSupport.h"
#include "frame/f_LibraryIntf.h"
#include "host/base/f_BaseFuncs.h"
#include "host/core/f_Host.h"
#include "host/core/f_ServiceLibrary.h"
#include "host/db/f_SqliteDB.h"
#include "host/net/f_Http.h"
#include "host/net/f_NetWrapper.h"
#include "host/net/f_PackageGate.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace taxdecl;

namespace {

using namespace bench;

// The authority as a child of the benchmark, stopped at the end.
class TAuthority {
public:
    bool Start(const std::string& binary, const fs::path& work) {
        fs::path portFile = work / "authority.port";
        log_ = (work / "authority.log").string();
        fs::remove(portFile);
        std::vector<std::string> argv = {binary, "--listen", "127.0.0.1:0", "--store", (work / "store").string(),
                                         "--port-file", portFile.string()};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(portFile);
            if (in >> port_ && port_ > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The authority's own time for its last declaration check ("... checked
    // in N ms" in its log); -1 when it logged none.
    double LastCheckSeconds() const {
        std::ifstream in(log_);
        std::string line;
        double seconds = -1;
        while (std::getline(in, line)) {
            auto at = line.rfind(" checked in ");
            if (at != std::string::npos) seconds = std::atof(line.c_str() + at + 12) / 1000.0;
        }
        return seconds;
    }
    ~TAuthority() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string log_;
};

// The peak resident set of this process image. The child's rusage is no
// use: a spawned child starts on the parent's memory, and its maximum
// keeps the parent's resident set from before the exec.
long OwnPeakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// --- the declaring side ----------------------------------------------------

class TOneRecord final : public TInterfaced<IDeclareInfoList> {
public:
    explicit TOneRecord(ComPtr<IDeclareInfo> r) : r_(std::move(r)) {}
    int32_t Count() override { return 1; }
    ComPtr<IDeclareInfo> Item(int32_t index) override { return index == 0 ? r_ : ComPtr<IDeclareInfo>(); }
    int32_t IndexOfWYSBH(const std::string& w) override { return r_->GetWYSBH() == w ? 0 : -1; }

private:
    ComPtr<IDeclareInfo> r_;
};

// The network of the package side: every request is taken as received at
// once, nothing is sent.
// The host's check of the package before it leaves (the gate of the
// network send) is part of the build: the sink runs it, then answers.
class TSinkNet final : public host::TNetManagerWrapper {
public:
    using TNetManagerWrapper::TNetManagerWrapper;
    int32_t Send(INetRequest* request) override {
        return host::PassPackageGate(request, inner_->GetErrorInfo().get()) ? 0 : -1;
    }
    std::string GetResponseFiles() override { return ""; }
};

// sink: the package build alone (the host checks the package, the network
// answers at once).
int ChildDeclare(const std::string& dbPath, const std::string& month, const std::string& category,
                 const std::string& libraryPath, const std::string& workDir, bool sink) {
    TBenchLibrary side;
    if (!side.Open(dbPath, fs::path(dbPath).parent_path().string() + "/declare-data", workDir, libraryPath)) return 1;
    if (sink) {
        auto net = side.host->Global()->GetNetManager();
        side.host->ReplaceNetManager(MakeCom<TSinkNet>(net));
    }
    auto& manager = side.manager;
    auto& service = side.service;
    auto info = service->FindDeclareInfo(month, category, 0);
    if (!info) {
        std::cerr << "no " << category << " declaration record for " << month << std::endl;
        return 1;
    }
    auto feedback = manager->GetDeclareFeedback();
    auto condition = feedback->CreateCondition();
    auto list = MakeCom<TOneRecord>(info);
    auto start = TSteady::now();
    int32_t rc = feedback->Declare(condition.get(), list.get(), nullptr);
    double seconds = SecondsSince(start);
    if (rc != 0) {
        std::cerr << "declare: " << feedback->GetErrorInfo()->GetErrorMsg() << std::endl;
        return 1;
    }
    service->ReloadDeclareInfoList();
    auto now = service->FindDeclareInfo(month, category, 0);
    std::cout << seconds << " " << OwnPeakKb() << "\n"
              << now->GetWYSBH() << " flag " << now->GetSBBZ() << " state " << now->GetSBZT() << "\n";
    return 0;
}

// --- the floor --------------------------------------------------------------

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
    }
    if (i < in.size()) {
        uint32_t v = uint8_t(in[i]) << 16;
        if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The month's report rows of a category as its report reads them.
std::string ReportRowsSql(const std::string& category) {
    if (category == "SB0611")
        return "SELECT t.*, n.NSRSBH, n.ZZLX, n.ZZHM, n.XM, n.SFJWRY FROM TSHYGZXJB t, NSRJCXXZB n "
               "WHERE t.KJYWRID=1 AND t.SDYF=:SDYF AND t.KJYWRID=n.KJYWRID AND t.NSRID=n.NSRID "
               "ORDER BY t.SDYF DESC, t.ID";
    return "SELECT * FROM KJSDSBGB WHERE KJYWRID=1 AND SDYF=:SDYF AND CBBZ=0";
}

// The business files of a declared package and the envelope the network
// declaration sent ("<wysbh>.xml"); false when either is missing.
bool PackageFiles(const fs::path& dir, std::vector<fs::path>& business, fs::path& envelope) {
    business.clear();
    envelope.clear();
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().extension() != ".xml") continue;
        const std::string name = e.path().filename().string();
        if (name.rfind("TaxML", 0) == 0 || name.rfind("I_", 0) == 0)
            business.push_back(e.path());
        else if (name.rfind("technic_file_", 0) != 0)
            envelope = e.path();
    }
    std::sort(business.begin(), business.end());
    return !business.empty() && !envelope.empty();
}

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The files as one zip in memory, each member deflated whole with
// libdeflate level 1.
std::string ZipInMemory(const std::vector<std::pair<std::string, const std::string*>>& files) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    std::string zip, central, packed;
    for (const auto& [name, bytes] : files) {
        packed.resize(libdeflate_deflate_compress_bound(c, bytes->size()));
        packed.resize(libdeflate_deflate_compress(c, bytes->data(), bytes->size(), packed.data(), packed.size()));
        const uint32_t crc = libdeflate_crc32(0, bytes->data(), bytes->size());
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        for (std::string* h : {&zip, &central}) {
            Put32(*h, h == &zip ? 0x04034b50 : 0x02014b50);
            if (h == &central) Put16(*h, 20);
            Put16(*h, 20);
            Put16(*h, 0);
            Put16(*h, 8);
            Put32(*h, 0);
            Put32(*h, crc);
            Put32(*h, static_cast<uint32_t>(packed.size()));
            Put32(*h, static_cast<uint32_t>(bytes->size()));
            Put16(*h, static_cast<uint32_t>(name.size()));
            Put16(*h, 0);
            if (h == &central) {
                Put16(*h, 0);
                Put16(*h, 0);
                Put16(*h, 0);
                Put32(*h, 0);
                Put32(*h, offset);
            }
            *h += name;
        }
        zip += packed;
    }
    libdeflate_free_compressor(c);
    const uint32_t at = static_cast<uint32_t>(zip.size());
    zip += central;
    Put32(zip, 0x06054b50);
    Put32(zip, 0);
    Put16(zip, static_cast<uint32_t>(files.size()));
    Put16(zip, static_cast<uint32_t>(files.size()));
    Put32(zip, static_cast<uint32_t>(central.size()));
    Put32(zip, at);
    Put16(zip, 0);
    return zip;
}

// The package floor: the package's business files (read before the clock
// starts) stand for what formatting the rows yields.
int ChildFloor(const std::string& dbPath, const std::string& month, const std::string& category,
               const std::string& sourceDir) {
    std::string error;
    auto db = host::OpenSqliteDatabase(dbPath, error);
    if (!db) {
        std::cerr << error << std::endl;
        return 1;
    }
    std::vector<fs::path> business;
    fs::path envelope;
    if (!PackageFiles(sourceDir, business, envelope)) {
        std::cerr << "no package files in " << sourceDir << std::endl;
        return 1;
    }
    std::vector<std::string> contents;
    for (const auto& p : business) contents.push_back(ReadFile(p));
    fs::path out = fs::path(dbPath).parent_path() / "floor-files";
    fs::create_directories(out);

    auto start = TSteady::now();
    // Reading the month's report rows once.
    auto q = db->NewQuery(ReportRowsSql(category));
    q->SetParamText("SDYF", month);
    if (!q->Open()) {
        std::cerr << q->LastError() << std::endl;
        return 1;
    }
    int64_t rows = 0;
    for (; !q->Eof(); q->Next()) {
        for (int32_t i = 0; i < q->FieldCount(); ++i) q->AsString(i);
        ++rows;
    }
    // The same bytes, one buffered write loop each.
    std::vector<std::pair<std::string, const std::string*>> members;
    for (size_t i = 0; i < business.size(); ++i) {
        fs::path p = out / business[i].filename();
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        constexpr size_t chunk = 1 << 16;
        for (size_t at = 0; at < contents[i].size(); at += chunk)
            f.write(contents[i].data() + at, static_cast<std::streamsize>(std::min(chunk, contents[i].size() - at)));
        f.close();
        members.emplace_back(business[i].filename().string(), &contents[i]);
    }
    std::string encoded = Base64(ZipInMemory(members));
    {
        std::ofstream f(out / "envelope.xml", std::ios::binary | std::ios::trunc);
        f.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
    }
    double seconds = SecondsSince(start);
    std::cout << seconds << " " << OwnPeakKb() << "\n"
              << rows << " rows, " << business.size() << " files, base64 " << encoded.size() << " bytes\n";
    return 0;
}

struct TSide {
    double seconds = 0;
    long peakKb = 0;
    std::string text;
};

bool ParseSide(const TChildResult& r, TSide& side) {
    if (r.exitCode != 0) return false;
    std::istringstream in(r.out);
    in >> side.seconds >> side.peakKb;
    in.ignore();
    std::getline(in, side.text);
    return static_cast<bool>(in);
}

// One month's round on fresh copies of the generated month: the package
// alone, its floor (whose files are compared with the package's byte for
// byte) and the declaration end to end against an authority of its own.
struct TRound {
    TSide package, floor, declared;
    double authoritySeconds = -1;
    size_t files = 0;
};

bool RunRound(const fs::path& base, const fs::path& source, const std::string& month, const std::string& category,
              const std::string& taxdecl, const std::string& library, const std::string& authd, TRound& round) {
    fs::remove_all(base);
    fs::create_directories(base);
    fs::path packaged = base / "package.db", floor = base / "floor.db", declared = base / "declare.db";
    fs::path packageWork = base / "package-work", declareWork = base / "declare-work";
    const std::string self = SelfPath();

    CopyDatabase(source, packaged);
    auto packageRun = RunChild({self, "--library", library, "--child", "package", packaged.string(), month, category,
                                packageWork.string() + "/"});
    if (!ParseSide(packageRun, round.package)) {
        std::cerr << category << " package build failed (" << packageRun.exitCode << ")" << std::endl;
        return false;
    }
    fs::remove(packaged);

    CopyDatabase(source, floor);
    auto floorRun = RunChild({self, "--child", "floor", floor.string(), month, category, packageWork.string()});
    if (!ParseSide(floorRun, round.floor)) {
        std::cerr << category << " floor failed (" << floorRun.exitCode << ")" << std::endl;
        return false;
    }
    fs::remove(floor);
    std::vector<fs::path> business;
    fs::path envelope;
    if (!PackageFiles(packageWork, business, envelope)) {
        std::cerr << "no package files in " << packageWork << std::endl;
        return false;
    }
    for (const auto& p : business) {
        fs::path copy = base / "floor-files" / p.filename();
        if (!fs::exists(copy) || ReadFile(copy) != ReadFile(p)) {
            std::cerr << "the floor's " << p.filename().string() << " differs from the package's" << std::endl;
            return false;
        }
    }
    round.files = business.size();

    TAuthority authority;
    if (!authority.Start(authd, base)) {
        std::cerr << "taxauthd did not start" << std::endl;
        return false;
    }
    CopyDatabase(source, declared);
    auto set = RunChild({taxdecl, "--db", declared.string(), "config", "set", "authority.url", authority.Url()});
    if (set.exitCode != 0) {
        std::cerr << "config set failed" << std::endl;
        return false;
    }
    auto declareRun = RunChild({self, "--library", library, "--child", "declare", declared.string(), month, category,
                                declareWork.string() + "/"});
    if (!ParseSide(declareRun, round.declared)) {
        std::cerr << category << " declaration failed (" << declareRun.exitCode << ")" << std::endl;
        return false;
    }
    round.authoritySeconds = authority.LastCheckSeconds();
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A month measured over rounds: the medians of the rounds' times and peaks.
struct TMeasure {
    std::string label;
    long rows = 0;
    std::vector<TRound> rounds;
};

void Report(const TMeasure& m) {
    std::vector<double> ps, fs_, ds, as, pk, fk, dk, ratios;
    for (const auto& r : m.rounds) {
        ps.push_back(r.package.seconds);
        fs_.push_back(r.floor.seconds);
        ds.push_back(r.declared.seconds);
        as.push_back(r.authoritySeconds);
        pk.push_back(static_cast<double>(r.package.peakKb));
        fk.push_back(static_cast<double>(r.floor.peakKb));
        dk.push_back(static_cast<double>(r.declared.peakKb));
        ratios.push_back(r.floor.seconds > 0 ? r.package.seconds / r.floor.seconds : 0);
    }
    const double p = Median(ps), f = Median(fs_), d = Median(ds), a = Median(as);
    const char* of = m.rounds.size() > 1 ? " (medians)" : "";
    std::printf("%s, %ld rows, %zu round(s)%s\n", m.label.c_str(), m.rows, m.rounds.size(), of);
    std::printf("  package build (library, network sink): %8.3f s  peak RSS %7.1f MB\n", p, Median(pk) / 1024.0);
    std::printf("  package floor (libdeflate 1, Base64):  %8.3f s  peak RSS %7.1f MB  [%s]\n", f,
                Median(fk) / 1024.0, m.rounds.back().floor.text.c_str());
    std::printf("  package ratio %.2f; the floor's %zu business files are identical to the package's\n",
                Median(ratios), m.rounds.back().files);
    std::printf("  declaration end to end (taxauthd):     %8.3f s  peak RSS %7.1f MB  [%s]\n", d, Median(dk) / 1024.0,
                m.rounds.back().declared.text.c_str());
    std::printf("  authority's own check of it:           %8.3f s\n", a);
    std::fflush(stdout);
}

// A sample month made and generated for one category.
// withoutInsurance: the specific-industry rows lose their health-insurance
// premiums, so the package has no premium file.
bool MakeMonth(const std::string& taxdecl, const fs::path& db, const std::string& month, int taxpayers,
               const std::string& category, bool withoutInsurance) {
    fs::remove(db);
    std::vector<std::string> init = {taxdecl, "--db", db.string(), "init", "--sample", std::to_string(taxpayers),
                                     "--month", month, "--seed", "1"};
    if (category == "SB0611") {
        init.insert(init.end(), {"--industry", std::to_string(taxpayers)});
    } else {
        init.insert(init.end(), {"--bonus", "100"});
    }
    auto prep = RunChild(init);
    if (prep.exitCode != 0) {
        std::cerr << "taxdecl init failed (" << prep.exitCode << "):\n" << prep.out << std::endl;
        return false;
    }
    if (withoutInsurance) {
        std::string error;
        auto handle = host::OpenSqliteDatabase(db.string(), error);
        for (const char* sql : {"DELETE FROM SYJKBXXX WHERE BBLB='SB0611'", "UPDATE TSHYGZXJB SET SYJKBX=0"}) {
            auto cmd = handle ? handle->NewCommand(sql) : nullptr;
            if (!cmd || !cmd->Execute()) {
                std::cerr << "removing the premiums failed: " << (handle ? handle->LastError() : error) << std::endl;
                return false;
            }
        }
    }
    auto gen = RunChild({taxdecl, "--db", db.string(), "generate", "--month", month, "--category", category});
    if (gen.exitCode != 0) {
        std::cerr << "taxdecl generate " << category << " failed (" << gen.exitCode << "):\n" << gen.out << std::endl;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"declaring benchmark: the package build of a generated month against its floor (the same bytes, "
                 "libdeflate level 1, Base64), and the declaration end to end against the simulated authority"};
    std::vector<int> taxpayerSizes = {100000, 200000};
    int rounds = 3;
    std::vector<int> industrySizes = {50000, 100000};
    std::string work, category = "all", taxdecl = TAXDECL_CLI_PATH, library = TAXDECL_LIB_PATH,
                      authd = TAXDECL_AUTHD_PATH;
    bool keep = false, withInsurance = false;
    std::vector<std::string> child;
    app.add_option("--taxpayers", taxpayerSizes, "sizes of the withholding months (two detail rows per taxpayer)")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--industry-rows", industrySizes, "sizes of the specific-industry months (one row per taxpayer)")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--category", category, "the section to run: SB0603, SB0611 or all")
        ->check(CLI::IsMember({"all", "SB0603", "SB0611"}));
    // Off by default, so that the months compare with the earlier figures:
    // premiums add a side file of their own to the package.
    app.add_flag("--with-insurance", withInsurance,
                 "specific-industry months with health-insurance premiums (every second taxpayer)");
    app.add_option("--rounds", rounds, "declarations of each month, the sizes interleaved; medians are reported")
        ->check(CLI::Range(1, 20));
    app.add_option("--work", work, "folder for the databases (default: a new temporary folder, removed afterwards)");
    app.add_option("--library", library, "the service library");
    app.add_flag("--keep", keep, "keep the databases and files");
    app.add_option("--child", child,
                   "internal: run one side (declare|package DB MONTH CATEGORY WORKDIR | floor DB MONTH CATEGORY DIR)")
        ->expected(5);
    CLI11_PARSE(app, argc, argv);

    if (!child.empty()) {
        if ((child[0] == "declare" || child[0] == "package") && child.size() == 5)
            return ChildDeclare(child[1], child[2], child[3], library, child[4], child[0] == "package");
        if (child[0] == "floor" && child.size() == 5) return ChildFloor(child[1], child[2], child[3], child[4]);
        std::cerr << "unknown side " << child[0] << std::endl;
        return 2;
    }

    bool ownWork = work.empty();
    if (ownWork) {
        std::string tmpl = (fs::temp_directory_path() / "taxdecl-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::cerr << "cannot create a temporary folder" << std::endl;
            return 1;
        }
        work = tmpl;
    }
    fs::create_directories(work);
    const std::string month = PreviousMonth();

    std::vector<TMeasure> measures;
    std::vector<std::pair<fs::path, std::string>> sources;  // database, category
    if (category != "SB0611") {
        for (int taxpayers : taxpayerSizes) {
            std::cout << "withholding month: " << taxpayers << " taxpayers, income month " << month
                      << ", wage and annual bonus each" << std::endl;
            auto start = TSteady::now();
            fs::path db = fs::path(work) / ("source-SB0603-" + std::to_string(taxpayers) + ".db");
            if (!MakeMonth(taxdecl, db, month, taxpayers, "SB0603", false)) return 1;
            std::cout << "sample data written and generated in " << SecondsSince(start) << " s" << std::endl;
            measures.push_back({"SB0603 withholding report, " + std::to_string(taxpayers) + " taxpayers",
                                2L * taxpayers, {}});
            sources.emplace_back(db, "SB0603");
        }
    }
    if (category != "SB0603") {
        for (int rows : industrySizes) {
            std::cout << "specific-industry month: " << rows << " taxpayers with an annual row each, income month "
                      << month << (withInsurance ? ", premiums for every second" : ", no health-insurance premiums")
                      << std::endl;
            auto start = TSteady::now();
            fs::path db = fs::path(work) / ("source-SB0611-" + std::to_string(rows) + ".db");
            if (!MakeMonth(taxdecl, db, month, rows, "SB0611", !withInsurance)) return 1;
            std::cout << "sample data written and generated in " << SecondsSince(start) << " s" << std::endl;
            measures.push_back({"SB0611 specific-industry report, " + std::to_string(rows) + " taxpayers", rows, {}});
            sources.emplace_back(db, "SB0611");
        }
    }
    // Rounds interleave the months, so a slow spell of the machine falls on
    // every size alike.
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < measures.size(); ++i) {
            TRound round;
            fs::path base = fs::path(work) / ("round-" + std::to_string(i));
            if (!RunRound(base, sources[i].first, month, sources[i].second, taxdecl, library, authd, round)) return 1;
            measures[i].rounds.push_back(round);
            if (r + 1 == rounds) Report(measures[i]);
        }
    }
    if (ownWork && !keep) fs::remove_all(work);
    return 0;
}
