/*
 * Keeps received requests as folders under a root, one path level per name, each with its files
 * and a verdict.json. After Open, a request gets a private folder from NewStaging, and Commit adds
 * the verdict and renames the folder to its final place; staging lies inside the root so that this
 * can be a plain rename. The verdict functions turn a TVerdict into JSON, read one back and fill
 * it from the facts found in the files. Commits and MarkVoided take the same mutex, so a verdict
 * is not rewritten while its folder is being replaced.
 */
#include "authority/f_DeclarationStore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "authority/f_EnvelopeCheck.h"

namespace taxdecl::authority {

namespace fs = std::filesystem;

// A name has to work as a single path component. Refusing a leading dot also keeps requests away
// from .incoming and from the temporary file of MarkVoided. Two dots in a row are refused
// anywhere, so "a..b" fails as well.
bool IsStoreName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name.front() == '.') return false;
    if (name.find("..") != std::string::npos) return false;
    // Unsigned, so that the bytes of UTF-8 names, 0x80 and up, do not turn negative and count as
    // control characters.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string VerdictJson(const TVerdict& verdict) {
    nlohmann::ordered_json j;
    j["tran_id"] = verdict.tranId;
    j["wysbh"] = verdict.wysbh;
    j["received"] = verdict.received;
    // There is no separate flag: a verdict is accepted exactly when it has no reasons.
    j["verdict"] = verdict.reasons.empty() ? "accepted" : "refused";
    j["reasons"] = nlohmann::ordered_json::array();
    for (const auto& r : verdict.reasons) j["reasons"].push_back(r);
    j["nsrsbh"] = verdict.nsrsbh;
    j["month"] = verdict.month;
    j["category"] = verdict.category;
    j["declaration_type"] = verdict.declarationType;
    j["tax_due"] = verdict.taxDue;
    j["channel"] = verdict.channel;
    j["channel_id"] = verdict.channelId;
    if (!verdict.unifiedPayer.empty()) {
        j["unified"]["paying_unit"] = verdict.unifiedPayer;
        j["unified"]["agents"] = nlohmann::ordered_json::object();
        for (const auto& [serial, rows] : verdict.unifiedRows) {
            // An agent with rows but no tax entry is written with "0.00".
            auto tax = verdict.unifiedTax.find(serial);
            j["unified"]["agents"][serial] = {{"rows", rows},
                                              {"tax_due", tax == verdict.unifiedTax.end() ? "0.00" : tax->second}};
        }
    }
    if (!verdict.voidedBy.empty()) j["voided"] = {{"request_id", verdict.voidedBy}, {"at", verdict.voidedAt}};
    // A reason may quote bytes of a document that are not UTF-8.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

constexpr std::streamsize kMaxVerdictBytes = 1 << 20;

// The part with the given index, counted from 0, or an empty string when there are too few. For
// "A_B_C" and index 1 the first separator is at 1, so start is 2, end is 3 and the result is "B".
std::string field(const std::string& text, size_t index, char separator) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        start = text.find(separator, start);
        if (start == std::string::npos) return std::string();
        ++start;
    }
    size_t end = text.find(separator, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// An empty text does not count as digits, which lets callers fall through to their next source.
bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string UtcTimeText() {
    std::time_t t = std::time(nullptr);
    std::tm tm;
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

bool ReadVerdictObject(const std::string& path, nlohmann::json& j, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "无法读取" + path;
        return false;
    }
    // One byte more than allowed: if that byte gets filled the file is too long, and its size need
    // not be asked for beforehand.
    std::string text(static_cast<size_t>(kMaxVerdictBytes) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file ends the read early and sets the stream's fail state, so the length comes
    // from gcount and not from the state.
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > static_cast<size_t>(kMaxVerdictBytes)) {
        error = path + "过大";
        return false;
    }
    j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = path + "不是JSON对象";
        return false;
    }
    return true;
}

// Leaves out as it was when the key is missing or holds something other than a string, so the
// caller's default stands.
void ReadVerdictText(const nlohmann::json& j, const char* key, std::string& out) {
    if (auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
}

// Appends to out without clearing it, and passes over elements that are not strings.
void ReadVerdictTexts(const nlohmann::json& j, const char* key, std::vector<std::string>& out) {
    if (auto it = j.find(key); it != j.end() && it->is_array())
        for (const auto& r : *it)
            if (r.is_string()) out.push_back(r.get<std::string>());
}

bool ReadVerdict(const std::string& path, TVerdict& verdict, std::string& error) {
    nlohmann::json j;
    if (!ReadVerdictObject(path, j, error)) return false;
    auto readText = [&](const char* key, std::string& out) { ReadVerdictText(j, key, out); };
    // Reset only after the file has been parsed, so a failed read leaves the caller's verdict
    // unchanged.
    verdict = TVerdict();
    readText("tran_id", verdict.tranId);
    readText("wysbh", verdict.wysbh);
    readText("received", verdict.received);
    readText("nsrsbh", verdict.nsrsbh);
    readText("month", verdict.month);
    readText("category", verdict.category);
    readText("tax_due", verdict.taxDue);
    readText("channel", verdict.channel);
    readText("channel_id", verdict.channelId);
    if (auto it = j.find("declaration_type"); it != j.end() && it->is_number_integer())
        verdict.declarationType = it->get<int>();
    ReadVerdictTexts(j, "reasons", verdict.reasons);
    if (auto it = j.find("voided"); it != j.end() && it->is_object()) {
        if (auto id = it->find("request_id"); id != it->end() && id->is_string()) verdict.voidedBy = id->get<std::string>();
        if (auto at = it->find("at"); at != it->end() && at->is_string()) verdict.voidedAt = at->get<std::string>();
        // An empty voidedBy means "not voided" to VerdictJson, which would then drop the mark on
        // the next write.
        if (verdict.voidedBy.empty()) verdict.voidedBy = "?";  // voided all the same
    }
    // A refused verdict without reasons must not turn into an accepted one.
    if (j.value("verdict", "") == "refused" && verdict.reasons.empty()) verdict.reasons.push_back("申报未通过校验");
    return true;
}

void CompleteVerdict(TVerdict& verdict, const TDeclarationFacts& facts, const std::string& params) {
    const std::string qsrq = ParameterOf(params, "QSRQ");
    const std::string& start = facts.periodStart;  // "yyyy-MM-dd"
    // QSRQ wins when it has 8 digits: "20240301" gives "202403". Otherwise a period start of
    // "2024-03-01" gives "2024" + "03". When neither fits, the month stays as it was.
    if (qsrq.size() == 8 && allDigits(qsrq))
        verdict.month = qsrq.substr(0, 6);
    else if (start.size() >= 7 && allDigits(start.substr(0, 4)) && start[4] == '-' && allDigits(start.substr(5, 2)))
        verdict.month = start.substr(0, 4) + start.substr(5, 2);

    verdict.category = ParameterOf(params, "BBLB");
    // Without BBLB the category is the part of the number before its first underscore. A number
    // without one leaves the category empty, where field would return the whole number.
    if (verdict.category.empty() && verdict.wysbh.find('_') != std::string::npos)
        verdict.category = field(verdict.wysbh, 0, '_');

    std::string type = facts.declarationType;
    // Falls back to the fourth part of the number: "A_B_C_12" gives 12. At most five digits are
    // converted, so std::stoi cannot overflow and throw; anything else becomes 0.
    if (!allDigits(type)) type = field(verdict.wysbh, 3, '_');
    verdict.declarationType = allDigits(type) && type.size() < 6 ? std::stoi(type) : 0;

    verdict.taxDue = facts.taxDue.empty() ? "0.00" : facts.taxDue;
    verdict.unifiedPayer = facts.unifiedPayer;
    verdict.unifiedRows = facts.unifiedRows;
    verdict.unifiedTax = facts.unifiedTax;
}

bool TDeclarationStore::Open(const std::string& root, std::string& error, bool keepStaging) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root)) {
        error = "无法创建存储目录" + root + "：" + ec.message();
        return false;
    }
    // Made absolute so that a later change of working directory does not move the store, and
    // without a trailing slash because paths are built as root_ + "/...".
    root_ = fs::absolute(root).lexically_normal().string();
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    incoming_ = root_ + "/.incoming";
    if (!keepStaging) fs::remove_all(incoming_, ec);  // staging folders of an earlier run
    // With keepStaging the folder may still be there, so EEXIST is no error.
    if (::mkdir(incoming_.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "无法创建暂存目录" + incoming_ + "：" + std::strerror(errno);
        return false;
    }
    return true;
}

// mkdtemp replaces the X's in place and creates the folder, so concurrent requests get different
// ones. An empty string means failure, and callers have to test for it.
std::string TDeclarationStore::NewStaging() {
    std::string tmpl = incoming_ + "/r-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) return std::string();
    return tmpl;
}

void TDeclarationStore::Discard(const std::string& staging) {
    // The prefix test limits the recursive removal to the staging area. An empty path is let
    // through without effect, so CommitAt can pass an aside that was not needed.
    if (staging.empty() || staging.rfind(incoming_ + "/", 0) != 0) return;  // only our own folders
    std::error_code ec;
    fs::remove_all(staging, ec);
}

bool TDeclarationStore::Commit(const std::string& staging, const TVerdict& verdict, std::string& error) {
    return CommitAt(staging, {verdict.tranId, verdict.wysbh}, VerdictJson(verdict), error);
}

// Uses up the staging folder either way: it is moved on success and discarded on failure. The
// parts of where become nested folders, so {"a", "b"} ends up as root/a/b.
bool TDeclarationStore::CommitAt(const std::string& staging, const std::vector<std::string>& where,
                                 const std::string& text, std::string& error) {
    bool named = !where.empty();
    for (const auto& part : where) named = named && IsStoreName(part);
    if (!named) {
        error = "名称无效";
        Discard(staging);
        return false;
    }
    const std::string verdictPath = staging + "/" + kVerdictFileName;
    int fd = ::open(verdictPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A short write counts as failure, so a cut-off verdict does not reach the store.
    bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
        error = std::string("无法写入verdict.json：") + std::strerror(errno);
        Discard(staging);
        return false;
    }

    // Taken only for the moves. The verdict was written into a folder that belongs to this request
    // alone.
    std::lock_guard<std::mutex> lock(commitMutex_);
    std::string parent = root_;
    // Creates each level but the last, which the rename below supplies. A level left by an earlier
    // commit is fine.
    for (size_t i = 0; i + 1 < where.size(); ++i) {
        parent += "/" + where[i];
        if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
            error = std::string("无法创建目录：") + std::strerror(errno);
            Discard(staging);
            return false;
        }
    }
    const std::string target = parent + "/" + where.back();
    // An earlier folder of the same name is moved aside first (onto an
    // empty folder of the staging area) and removed once the new one is in
    // place.
    std::string aside;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
        aside = NewStaging();
        // rename can put a folder in place of an existing one only if that one is empty, which a
        // new staging folder is.
        if (aside.empty() || ::rename(target.c_str(), aside.c_str()) != 0) {
            error = std::string("无法替换先前的申报：") + std::strerror(errno);
            Discard(aside);
            Discard(staging);
            return false;
        }
    }
    if (::rename(staging.c_str(), target.c_str()) != 0) {
        error = std::string("无法保存申报：") + std::strerror(errno);
        // Puts the earlier declaration back, so a failed replacement does not lose it.
        if (!aside.empty()) ::rename(aside.c_str(), target.c_str());
        Discard(staging);
        return false;
    }
    Discard(aside);
    return true;
}

bool TDeclarationStore::MarkVoided(const std::string& wysbh, const std::string& received, const std::string& requestId,
                                   const std::string& at, std::string& error) {
    if (!IsStoreName(wysbh)) {
        error = "名称无效";
        return false;
    }
    // Under the commit lock, so that a declaration received again meanwhile
    // is either marked whole or left alone.
    std::lock_guard<std::mutex> lock(commitMutex_);
    const std::string folder = root_ + "/" + kDeclareTranId + "/" + wysbh;
    TVerdict verdict;
    if (!ReadVerdict(folder + "/" + kVerdictFileName, verdict, error)) return false;
    // The caller decided on a verdict it had read earlier. A different receive time means another
    // declaration has taken its place since, and that one must not be marked.
    if (verdict.received != received) {
        error = "申报已重新接收";
        return false;
    }
    verdict.voidedBy = requestId;
    verdict.voidedAt = at;
    const std::string text = VerdictJson(verdict);
    // Written beside and renamed over it: a reader sees the old or the new file.
    const std::string temp = folder + "/.verdict.json.new";
    // O_TRUNC reuses a temporary file left by an interrupted attempt.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0 && ::close(fd) != 0) written = false;
    // The rename is tried only after a complete write and close, so a failure leaves the old
    // verdict in place.
    if (!written || ::rename(temp.c_str(), (folder + "/" + kVerdictFileName).c_str()) != 0) {
        error = std::string("无法写入verdict.json：") + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace taxdecl::authority
