#include "check/f_ArchiveCheck.h"

#include <libxml/parser.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "check/f_EnvelopeCheck.h"
#include "check/f_MemberCheck.h"
#include "check/f_UnifiedCheck.h"

namespace taxdecl::check {

namespace {

constexpr size_t kReadSize = size_t{256} * 1024;
// Members are checked on up to this many threads at once.
constexpr unsigned kMaxThreads = 8;
// A member at least this large is unpacked on a thread of its own while it
// is parsed, a few blocks ahead of the parser.
constexpr uint64_t kAheadFrom = uint64_t{4} << 20;
constexpr size_t kAheadBlock = size_t{1} << 20;
constexpr size_t kAheadBlocks = 4;

struct TZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct TZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using TZip = std::unique_ptr<zip_t, TZipCloser>;

// A member name of the business archive is a bare file name: the host packs
// its files under their names, without folders.
bool isBareName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// Opens the archive in memory (each thread its own handle over the same
// bytes); empty with the reason on failure.
TZip openArchive(const std::string& zipBytes, int flags, std::string& why) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    if (source == nullptr) {
        why = std::string("ywbw无法读取：") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return TZip();
    }
    TZip archive(zip_open_from_source(source, flags, &error));
    if (!archive) {
        zip_source_free(source);
        why = std::string("ywbw解码后不是有效的zip文件：") + zip_error_strerror(&error);
    }
    zip_error_fini(&error);
    return archive;
}

// Unpacks a member on its own thread, up to kAheadBlocks blocks ahead of
// the reader; Read gives the bytes in order as zip_fread would, -1 where
// zip_fread failed.
class TReadAhead {
public:
    explicit TReadAhead(zip_file_t* file) : file_(file), thread_([this] { run(); }) {}
    ~TReadAhead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    zip_int64_t Read(char* buffer, size_t size) {
        if (at_ == current_.size()) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !blocks_.empty() || ended_; });
            if (blocks_.empty()) return failed_ ? -1 : 0;
            current_ = std::move(blocks_.front());
            blocks_.pop_front();
            at_ = 0;
            lock.unlock();
            changed_.notify_all();
        }
        size_t n = std::min(size, current_.size() - at_);
        std::memcpy(buffer, current_.data() + at_, n);
        at_ += n;
        return static_cast<zip_int64_t>(n);
    }

private:
    void run() {
        for (;;) {
            std::string block(kAheadBlock, '\0');
            size_t filled = 0;
            bool failed = false;
            while (filled < block.size()) {
                zip_int64_t n = zip_fread(file_, block.data() + filled, block.size() - filled);
                if (n < 0) failed = true;
                if (n <= 0) break;
                filled += static_cast<size_t>(n);
            }
            block.resize(filled);
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return blocks_.size() < kAheadBlocks || cancelled_; });
            if (cancelled_) return;
            if (!block.empty()) blocks_.push_back(std::move(block));
            if (filled < kAheadBlock) {
                ended_ = true;
                failed_ = failed;
                lock.unlock();
                changed_.notify_all();
                return;
            }
            lock.unlock();
            changed_.notify_all();
        }
    }

    zip_file_t* file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> blocks_;
    bool ended_ = false, failed_ = false, cancelled_ = false;
    std::string current_;  // the reader's block
    size_t at_ = 0;
    std::thread thread_;  // last: started once the rest is set up
};

// One member to read and check, and what came of it.
struct TMember {
    zip_uint64_t index = 0;
    std::string name;
    uint64_t claimed = 0;  // the size its header gives
    bool opened = false;
    bool tooLarge = false, totalTooLarge = false, stopped = false;
    std::string readFailure;  // a reason that replaces the check's
    std::vector<std::string> reasons;
    std::string taxTotal, periodStart, certificateTax;
};

void checkMember(zip_t* archive, const TArchiveLimits& limits, TUnifiedPaymentCheck& unified,
                 std::atomic<uint64_t>& total, std::atomic<bool>& stop, TMember& m) {
    std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen_index(archive, m.index, 0));
    if (!file) {
        m.readFailure = "业务报文[" + m.name + "]无法读取：" + zip_strerror(archive);
        return;
    }
    m.opened = true;
    uint64_t memberBytes = 0;
    bool broken = false;
    std::unique_ptr<TReadAhead> ahead;
    if (m.claimed >= kAheadFrom) ahead = std::make_unique<TReadAhead>(file.get());
    // The sizes are counted on the bytes unpacked, as the parser asks for them.
    auto read = [&](char* buffer, size_t size) -> long {
        if (stop) {
            m.stopped = true;
            return -1;
        }
        zip_int64_t n = ahead ? ahead->Read(buffer, size) : zip_fread(file.get(), buffer, size);
        if (n < 0) {
            broken = true;
            return -1;
        }
        memberBytes += static_cast<uint64_t>(n);
        if ((total += static_cast<uint64_t>(n)) > limits.maxTotalBytes) {
            m.totalTooLarge = true;
            stop = true;
            return -1;
        }
        if (memberBytes > limits.maxMemberBytes) {
            m.tooLarge = true;
            return -1;
        }
        unified.Raw(m.name, buffer, static_cast<size_t>(n));
        return static_cast<long>(n);
    };
    TMemberChecker checker(m.name, limits.memberLines, unified.ReaderFor(m.name));
    checker.ParseAll(read);
    // A member that failed early is still read to its end: its stored
    // checksum is verified only then.
    std::string buffer;
    while (!broken && !m.stopped && !m.totalTooLarge && !m.tooLarge) {
        if (buffer.empty()) buffer.resize(kReadSize);
        if (read(buffer.data(), buffer.size()) <= 0) break;
    }
    ahead.reset();  // the file's error is read only once nothing reads it any more
    if (broken) m.readFailure = "业务报文[" + m.name + "]已损坏：" + zip_file_strerror(file.get());
    unified.Parsed(m.name, checker.Parsed() && m.readFailure.empty() && !m.tooLarge);
    m.reasons = checker.Reasons();
    m.taxTotal = checker.TaxTotal();
    m.periodStart = checker.PeriodStart();
    m.certificateTax = checker.CertificateTax();
}

}  // namespace

void CheckBusinessArchive(const std::string& zipBytes, const TArchiveLimits& limits,
                          std::vector<std::string>& reasons, TDeclarationFacts* facts) {
    std::string why;
    TZip archive = openArchive(zipBytes, ZIP_RDONLY | ZIP_CHECKCONS, why);
    if (!archive) {
        reasons.push_back(why);
        return;
    }

    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count <= 0) {
        reasons.push_back("业务报文压缩包中没有文件");
        return;
    }
    if (static_cast<uint64_t>(count) > limits.maxMembers) {
        reasons.push_back("业务报文压缩包中的文件超过" + std::to_string(limits.maxMembers) + "个");
        return;
    }

    // What the headers tell decides first, in the archive's order; a
    // reason here stands in the member's place.
    struct TSlot {
        std::string reason;  // set: the member is not read
        size_t member = 0;   // else: its index in members
    };
    std::vector<TSlot> slots;
    std::vector<TMember> members;
    uint64_t claimedTotal = 0;
    bool abort = false;
    for (zip_int64_t i = 0; i < count && !abort; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            (st.valid & ZIP_STAT_NAME) == 0) {
            slots.push_back({"业务报文压缩包的第" + std::to_string(i + 1) + "个文件无法读取", 0});
            abort = true;
            break;
        }
        const std::string name = st.name;
        if (!isBareName(name)) {
            slots.push_back({"业务报文压缩包中的文件名无效：" + name, 0});
            continue;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
            slots.push_back({"业务报文[" + name + "]已加密", 0});
            continue;
        }
        uint64_t claimed = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
        if (claimed > limits.maxMemberBytes) {
            slots.push_back({"业务报文[" + name + "]解压后超过大小限制", 0});
            continue;
        }
        if (claimedTotal + claimed > limits.maxTotalBytes) {
            slots.push_back({"业务报文压缩包解压后超过大小限制", 0});
            abort = true;
            break;
        }
        claimedTotal += claimed;
        TMember m;
        m.index = static_cast<zip_uint64_t>(i);
        m.name = name;
        m.claimed = claimed;
        slots.push_back({std::string(), members.size()});
        members.push_back(std::move(m));
    }

    // The members are independent: each is read and checked on its own
    // thread with its own handle, the largest first. The XML library sets
    // itself up once, before any of them uses it.
    xmlInitParser();
    TUnifiedPaymentCheck unified;
    for (const auto& m : members) unified.Expect(m.name);
    std::vector<size_t> order(members.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return members[a].claimed > members[b].claimed; });
    std::atomic<uint64_t> total{0};
    std::atomic<bool> stop{false};
    std::atomic<size_t> next{0};
    auto work = [&](zip_t* handle) {
        for (size_t k; (k = next++) < order.size();) checkMember(handle, limits, unified, total, stop, members[order[k]]);
    };
    unsigned threads = std::min<unsigned>({kMaxThreads, std::max(1u, std::thread::hardware_concurrency()),
                                           static_cast<unsigned>(std::max<size_t>(1, members.size()))});
    std::vector<TZip> handles;
    for (unsigned t = 1; t < threads; ++t) {
        std::string ignored;
        TZip h = openArchive(zipBytes, ZIP_RDONLY, ignored);
        if (!h) break;
        handles.push_back(std::move(h));
    }
    {
        std::vector<std::thread> pool;
        pool.reserve(handles.size());
        for (auto& h : handles) pool.emplace_back(work, h.get());
        work(archive.get());
        for (auto& t : pool) t.join();
    }

    // The findings in the archive's order.
    for (const auto& slot : slots) {
        if (!slot.reason.empty()) {
            reasons.push_back(slot.reason);
            continue;
        }
        const TMember& m = members[slot.member];
        if (m.totalTooLarge || m.stopped) {
            reasons.push_back("业务报文压缩包解压后超过大小限制");
            return;
        }
        if (m.opened && facts != nullptr) facts->members.push_back(m.name);
        if (!m.readFailure.empty()) {
            reasons.push_back(m.readFailure);
            continue;
        }
        if (m.tooLarge) {
            reasons.push_back("业务报文[" + m.name + "]解压后超过大小限制");
            continue;
        }
        reasons.insert(reasons.end(), m.reasons.begin(), m.reasons.end());
        if (facts != nullptr && m.reasons.empty()) {
            if (facts->taxDue.empty()) facts->taxDue = m.taxTotal;
            if (facts->periodStart.empty()) facts->periodStart = m.periodStart;
            if (facts->certificateTax.empty()) facts->certificateTax = m.certificateTax;
        }
    }
    if (abort) return;
    unified.Finish(reasons, facts);
}

}  // namespace taxdecl::check
