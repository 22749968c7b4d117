/*
 * Judges a package of enciphered declarations and writes one feedback package for it.
 * RunMediaFeedback unpacks the package into a scratch folder, has readMember decipher and check
 * the members, builds the feedback zip in memory, and then stores the declarations and writes the
 * result. That order keeps declarations out of the store when a member, the script or the feedback
 * can't be used. Failures give a message on standard error and the return value 1.
 */
#include "authority/f_MediaFeedback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "authority/f_ArchiveCheck.h"
#include "authority/f_DeclarationStore.h"
#include "authority/f_EnvelopeCheck.h"
#include "authority/f_FeedbackDocs.h"
#include "authority/f_FeedbackScript.h"
#include "host/base/f_Cipher.h"
#include "host/base/f_Zip.h"

namespace taxdecl::authority {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxKeyBytes = 4096;
constexpr int kNameTries = 200;

int fail(const std::string& message) {
    std::cerr << "taxauthd media-feedback: " << message << "\n";
    return 1;
}

// Trailing line breaks are cut, so a key file saved by an editor works; other spaces stay part of
// the key. The size is tested before that: 4096 key bytes plus a line break make 4097 and are
// refused.
bool readKey(const std::string& path, std::string& key, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "无法读取密钥文件" + path;
        return false;
    }
    key.assign(kMaxKeyBytes + 1, '\0');
    in.read(key.data(), static_cast<std::streamsize>(key.size()));
    key.resize(static_cast<size_t>(in.gcount()));
    if (key.size() > kMaxKeyBytes) {
        error = "密钥文件过大";
        return false;
    }
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    if (key.empty()) {
        error = "密钥文件为空";
        return false;
    }
    return true;
}

// "yyyymmddhhnnsszzz", local time.
std::string timeText() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    std::tm tm;
    localtime_r(&tv.tv_sec, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    char ms[8];
    // Microseconds are cut to milliseconds and padded to three digits, so 7345 gives 007 and the
    // text keeps its 17 characters.
    std::snprintf(ms, sizeof ms, "%03d", static_cast<int>(tv.tv_usec / 1000));
    return std::string(text) + ms;
}

// Removes the scratch folder however the run ends.
class TScratch {
public:
    TScratch(TDeclarationStore& store, std::string path) : store_(store), path_(std::move(path)) {}
    ~TScratch() { store_.Discard(path_); }
    const std::string& Path() const { return path_; }

private:
    TDeclarationStore& store_;
    std::string path_;
};

// One declaration of the package, deciphered and checked.
struct TMediaDeclaration {
    std::string member;                // the package member it came from
    // These are paths inside the scratch folder, so stage has to copy them before TScratch removes
    // it.
    std::vector<std::string> files;    // what is stored: the envelopes, or the member itself
    TVerdict verdict;
};

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The unique declaration number of a member: the request document's, the
// envelope head's, or, for a package that cannot be read, the name the
// declaring side gives it (<wysbh>00040.zip); empty when none is known.
std::string numberOf(const TDeclarationFacts& facts, const std::string& member) {
    if (!facts.jywysbh.empty()) return facts.jywysbh;
    if (!facts.headWysbh.empty()) return facts.headWysbh;
    const std::string suffix = "00040.zip";
    // For example, X_Y_Z00040.zip gives X_Y_Z.
    return endsWith(member, suffix) ? member.substr(0, member.size() - suffix.size()) : std::string();
}

// Failures to decipher, unzip or find envelopes become reasons in the verdict, not a false return,
// so such a member can still be stored and answered. False means that its number can't serve as a
// store name, and the caller then refuses the whole package.
bool readMember(const std::string& path, size_t index, const std::string& scratch, const std::string& key,
                const host::TZipLimits& limits, const TArchiveLimits& archiveLimits, TMediaDeclaration& out) {
    const std::string name = fs::path(path).filename().string();
    out.member = name;
    out.verdict.tranId = kDeclareTranId;
    out.verdict.received = UtcTimeText();
    out.verdict.channel = "media";
    TDeclarationFacts facts;
    // The index keeps the paths of different members apart.
    const std::string plain = scratch + "/plain-" + std::to_string(index) + ".zip";
    const std::string folder = scratch + "/member-" + std::to_string(index);
    std::string error;
    std::vector<std::string> envelopes;
    if (!host::BureauDecipherFile(path, plain, key, error)) {
        out.verdict.reasons.push_back("介质申报包[" + name + "]无法解密");
    } else if (!host::UnzipSafely(plain, folder, limits, envelopes, error)) {
        out.verdict.reasons.push_back("介质申报包[" + name + "]解密后无法解压：" + error);
    } else if (envelopes.empty()) {
        out.verdict.reasons.push_back("介质申报包[" + name + "]中没有申报报文");
    }
    for (const auto& envelope : envelopes) {
        const std::string envelopeName = fs::path(envelope).filename().string();
        // Facts and reasons gather over the member's envelopes, which is why the verdict is
        // completed after the loop.
        CheckEnvelopeFile(envelope, envelopeName, std::string(), archiveLimits, out.verdict.reasons, &facts);
    }
    out.verdict.wysbh = numberOf(facts, name);
    out.verdict.nsrsbh = facts.headNsrsbh;
    if (out.verdict.nsrsbh.empty()) {
        // The number's second field: category_agent_time_type_count.
        const std::string& w = out.verdict.wysbh;
        size_t first = w.find('_'), second = first == std::string::npos ? first : w.find('_', first + 1);
        // For 10_AGENT_2024 the underscores are at 2 and 8, so substr(3, 5) gives AGENT. With
        // fewer than two underscores the field stays empty.
        if (second != std::string::npos) out.verdict.nsrsbh = w.substr(first + 1, second - first - 1);
    }
    CompleteVerdict(out.verdict, facts, std::string());
    // What cannot be read is kept as it came.
    out.files = envelopes.empty() ? std::vector<std::string>{path} : envelopes;
    return IsStoreName(out.verdict.wysbh);
}

// The files of a declaration become names in its store folder: store
// names, each once, never the verdict's.
bool storableNames(const TMediaDeclaration& d, std::string& error) {
    // Storing flattens paths to the bare file name, so a/x.xml and b/x.xml would land on one name;
    // the set catches that before stage runs.
    std::set<std::string> names;
    for (const auto& file : d.files) {
        const std::string name = fs::path(file).filename().string();
        if (!IsStoreName(name) || name == kVerdictFileName || !names.insert(name).second) {
            error = "介质申报包[" + d.member + "]中的文件名无效：" + name;
            return false;
        }
    }
    return true;
}

// Copies into a staging folder first and hands it to Commit with the verdict once the copies are
// complete. A failed copy discards the folder.
bool stage(TDeclarationStore& store, const TMediaDeclaration& d, std::string& error) {
    std::string staging = store.NewStaging();
    if (staging.empty()) {
        error = "无法创建暂存目录";
        return false;
    }
    for (const auto& file : d.files) {
        const std::string name = fs::path(file).filename().string();
        std::error_code ec;
        if (!fs::copy_file(file, staging + "/" + name, ec) || ec) {
            error = "无法保存" + name + "：" + ec.message();
            store.Discard(staging);
            return false;
        }
    }
    return store.Commit(staging, d.verdict, error);
}

// Reserves "FK_<agent>_<time>_<kind>.zip" in the folder: the name is made
// new (O_EXCL), waiting for the next time text while it is taken.
bool reserve(const std::string& folder, const std::string& agent, const char* kind, std::string& path,
             std::string& error) {
    // Each round builds a fresh time text, and a taken name costs a wait of at least 1 ms, for up
    // to 200 rounds. Other errors, such as a missing folder, end the loop at once, as waiting
    // would not cure them.
    for (int i = 0; i < kNameTries; ++i) {
        path = (fs::path(folder) / ("FK_" + agent + "_" + timeText() + "_" + kind + ".zip")).string();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    error = "无法创建" + path + "：" + std::strerror(errno);
    return false;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes, and a full disk may show up just then, so the state is read after it.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int RunMediaFeedback(const TMediaFeedbackOptions& options) {
    std::string key = kDefaultBureauKeyText, error;
    if (!options.bureauKeyFile.empty() && !readKey(options.bureauKeyFile, key, error)) return fail(error);
    TFeedbackScript script;
    // Loaded once per run, so the whole package is answered by one state of the script.
    if (!options.script.empty() && !script.Load(options.script, error)) return fail(error);

    struct stat st;
    if (::stat(options.package.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("介质申报包不存在：" + options.package);
    if (static_cast<uint64_t>(st.st_size) > options.maxPackageBytes)
        return fail("介质申报包超过大小限制（" + std::to_string(options.maxPackageBytes >> 20) + " MB）");

    // The store may be a running server's: its staging folders stay.
    TDeclarationStore store;
    if (!store.Open(options.store, error, true)) return fail(error);
    // Declared after store, so it is destroyed first and its folder is discarded through a live
    // store on every return below.
    TScratch scratch(store, store.NewStaging());
    if (scratch.Path().empty()) return fail("无法创建暂存目录");

    host::TZipLimits limits;
    limits.maxMembers = 1000;
    // A package cap of 50 MB sets 50 MB for one unpacked member and 100 MB for all together, since
    // compressed members may grow past the package's own size.
    limits.maxTotalBytes = 2 * options.maxPackageBytes;
    limits.maxMemberBytes = options.maxPackageBytes;
    std::vector<std::string> members;
    if (!host::UnzipSafely(options.package, scratch.Path() + "/package", limits, members, error))
        return fail("介质申报包无法解压：" + error);
    if (members.empty()) return fail("介质申报包中没有文件");

    // Everything is read and checked before anything is stored: a package
    // with a member that names no declaration is refused as a whole.
    TArchiveLimits archiveLimits;
    host::TZipLimits envelopeLimits;
    envelopeLimits.maxMembers = 100;
    envelopeLimits.maxTotalBytes = archiveLimits.maxTotalBytes;
    envelopeLimits.maxMemberBytes = archiveLimits.maxMemberBytes;
    std::vector<TMediaDeclaration> declarations(members.size());
    std::set<std::string> numbers;
    for (size_t i = 0; i < members.size(); ++i) {
        TMediaDeclaration& d = declarations[i];
        if (!readMember(members[i], i, scratch.Path(), key, envelopeLimits, archiveLimits, d))
            return fail("介质申报包中的[" + d.member + "]无法识别申报流水号" +
                        (d.verdict.reasons.empty() ? std::string() : "：" + d.verdict.reasons.front()));
        // Two members with one number would give a single declaration two verdicts.
        if (!numbers.insert(d.verdict.wysbh).second) return fail("介质申报包中申报流水号重复：" + d.verdict.wysbh);
        if (!storableNames(d, error)) return fail(error);
    }
    // front() is valid because a package without members was refused above. One feedback file
    // names one agent, so the others must match it.
    const std::string agent = declarations.front().verdict.nsrsbh;
    for (const auto& d : declarations)
        if (d.verdict.nsrsbh != agent) return fail("介质申报包含有多个扣缴义务人的申报");
    // The agent becomes part of the feedback's file name, so it must pass as a bare name before
    // reserve uses it.
    if (!IsStoreName(agent)) return fail("介质申报包的纳税人识别号无效：" + agent);

    std::vector<TZipMember> files;
    for (const auto& d : declarations) {
        TZipMember file;
        if (!FeedbackFile(d.verdict, script.For(d.verdict.wysbh), 1, file, error))
            return fail("无法生成" + d.verdict.wysbh + "的反馈：" + error);
        files.push_back(std::move(file));
    }
    // The head is built before insert runs, so files.size() counts the declarations without it: 3
    // declarations give 3, in a zip of 4 members.
    files.insert(files.begin(), {"SB_HEAD.xml", HeadXml(agent, UtcTimeText(), files.size())});
    std::string zip;
    if (!BuildZip(files, zip, error)) return fail("无法生成反馈包：" + error);

    for (const auto& d : declarations) {
        if (!stage(store, d, error)) return fail("无法保存申报" + d.verdict.wysbh + "：" + error);
        std::cerr << "taxauthd media-feedback: " << d.verdict.wysbh << ": "
                  << (d.verdict.Accepted() ? "accepted" : "refused (" + std::to_string(d.verdict.reasons.size()) +
                                                              " reasons)")
                  << "\n";
    }

    std::error_code ec;
    // The result is not tested here, since a folder that could not be made shows up when reserve
    // fails to create its file.
    fs::create_directories(options.out, ec);
    std::string path;
    // The name is taken before the content is written, so the steps below fill an existing empty
    // file and have to remove it on failure.
    if (!reserve(options.out, agent, options.plain ? "0005" : "0001", path, error)) return fail(error);
    bool written;
    if (options.plain) {
        written = writeFile(path, zip);
    } else {
        // Enciphering works from file to file, so the plain zip goes to the scratch folder and is
        // removed with it.
        const std::string plain = scratch.Path() + "/feedback.zip";
        written = writeFile(plain, zip) && host::BureauEncipherFile(plain, path, key, error);
    }
    if (!written) {
        ::unlink(path.c_str());
        return fail("无法写入反馈包" + path + (error.empty() ? std::string() : "：" + error));
    }
    // Printed last, so a path on standard output means that the package has been written.
    std::cout << path << std::endl;
    return 0;
}

}  // namespace taxdecl::authority
