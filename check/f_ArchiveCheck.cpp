#include "check/f_ArchiveCheck.h"

#include <libxml/parser.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "check/f_EnvelopeCheck.h"
#include "check/f_MemberCheck.h"
#include "check/f_MemberParts.h"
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

// The archive's bytes: in memory, or in a file (path set).
struct TArchiveSource {
    const std::string* bytes = nullptr;
    std::string path;
};

// Opens the archive (each thread its own handle over the same bytes or
// file); empty with the reason on failure.
TZip openArchive(const TArchiveSource& from, int flags, std::string& why) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = from.bytes != nullptr
                               ? zip_source_buffer_create(from.bytes->data(), from.bytes->size(), 0, &error)
                               : zip_source_file_create(from.path.c_str(), 0, -1, &error);  // -1: to its end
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

// The parts of members read in parts, waiting for a thread; shared by the
// threads that check the members. A thread whose members are done runs
// parts until every member is done.
class TPartQueue {
public:
    explicit TPartQueue(size_t members) : remaining_(members) {}

    void Push(std::function<void()> part) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            parts_.push_back(std::move(part));
        }
        changed_.notify_all();
    }
    size_t Waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return parts_.size();
    }
    // Runs one waiting part; false when none waits.
    bool RunOne() {
        std::function<void()> part;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (parts_.empty()) return false;
            part = std::move(parts_.front());
            parts_.pop_front();
        }
        part();
        part = nullptr;
        // Under the lock, so that a thread about to wait for what this part
        // changed is woken too.
        { std::lock_guard<std::mutex> lock(mutex_); }
        changed_.notify_all();
        return true;
    }
    // Runs waiting parts until done() holds.
    void RunUntil(const std::function<bool()>& done) {
        while (!done()) {
            if (RunOne()) continue;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return !parts_.empty() || done(); });
        }
    }
    void MemberDone() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --remaining_;
        }
        changed_.notify_all();
    }
    // For a thread with no member left.
    void Drain() {
        RunUntil([this] { return remaining_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> parts_;
    std::atomic<size_t> remaining_;  // members not yet done
};

std::atomic<uint64_t> judgedFromParts{0}, judgedAgain{0};

// What came of one part of a member.
struct TPartOutcome {
    std::unique_ptr<TXmlHandler> reader;  // the unified check's reader for the part
    std::unique_ptr<TMemberChecker> checker;
    bool passed = false;
};

// A member being read in parts.
struct TPartRun {
    TPartFrame frame;
    std::vector<std::unique_ptr<TPartOutcome>> parts;  // in the member's order; grown by the reading thread
    std::atomic<size_t> pending{0};
    std::atomic<bool> failed{false};
};

// Parses one part: the bytes in the frame (the first part has no start
// tags before it, the last no end tags after it).
void parsePart(const std::string& name, bool lines, TUnifiedPaymentCheck& unified, TPartRun& run, TPartOutcome& out,
               const std::string& data, bool first, bool last) {
    if (run.failed) return;
    out.reader = unified.PartReaderFor(name);
    out.checker = std::make_unique<TMemberChecker>(name, lines, out.reader.get());
    out.checker->WatchPart(run.frame.listDepth, run.frame.rowName);
    static const std::string none;
    const std::string* pieces[3] = {first ? &none : &run.frame.prefix, &data, last ? &none : &run.frame.suffix};
    size_t piece = 0, at = 0;
    out.checker->ParsePart([&](char* buffer, size_t size) -> long {
        size_t filled = 0;
        while (filled < size && piece < 3) {
            const std::string& p = *pieces[piece];
            const size_t n = p.copy(buffer + filled, size - filled, at);
            filled += n;
            at += n;
            if (at == p.size()) {
                ++piece;
                at = 0;
            }
        }
        return static_cast<long>(filled);
    });
    out.passed = out.checker->PartPassed(last);
    if (!out.passed) run.failed = true;
}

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

// Reads the whole member through read, cutting it into parts that wait in
// queue for a thread; true when every part passed (then run.parts holds
// them in order). A member that cannot be cut is only read.
bool readInParts(const TMember& m, const TArchiveLimits& limits, const TRowLayout& layout,
                 TUnifiedPaymentCheck& unified, TPartQueue& queue, TPartRun& run,
                 const std::function<long(char*, size_t)>& read) {
    const size_t partBytes = std::max<size_t>(1, limits.partBytes);
    // Parts waiting at most: the bytes held stay a few parts per thread.
    const size_t mostWaiting = kMaxThreads / 2;
    std::string held, block(kReadSize, '\0');
    bool framed = false, cutting = true;
    size_t searchFrom = 0;
    const bool lines = limits.memberLines;
    auto submit = [&](std::string data, bool last) {
        while (queue.Waiting() >= mostWaiting && queue.RunOne()) {
        }
        const bool first = run.parts.empty();
        run.parts.push_back(std::make_unique<TPartOutcome>());
        TPartOutcome* out = run.parts.back().get();
        ++run.pending;
        queue.Push([&m, lines, &unified, &run, out, first, last, data = std::move(data)] {
            parsePart(m.name, lines, unified, run, *out, data, first, last);
            --run.pending;
        });
    };
    auto stopCutting = [&] {
        cutting = false;
        std::string().swap(held);
    };
    for (;;) {
        long n = read(block.data(), block.size());
        if (n < 0) {
            stopCutting();
            break;
        }
        if (n == 0) break;
        if (!cutting) continue;
        held.append(block.data(), static_cast<size_t>(n));
        if (!framed) {
            TFrameResult r = FindPartFrame(held, layout, run.frame);
            if (r == TFrameResult::No) stopCutting();
            if (r != TFrameResult::Found) continue;
            framed = true;
            searchFrom = std::max(partBytes, run.frame.firstRow + 1);
        }
        while (cutting && held.size() > searchFrom) {
            size_t cut = FindPartCut(held, searchFrom, run.frame.rowName);
            if (cut == std::string::npos) {
                // Rows far longer than a part: one pass reads them.
                if (held.size() > 16 * partBytes + (size_t{16} << 20)) {
                    stopCutting();
                    break;
                }
                const size_t keep = 2 * run.frame.rowName.size() + 256;
                if (held.size() > keep) searchFrom = std::max(searchFrom, held.size() - keep);
                break;
            }
            std::string part = std::move(held);
            held.clear();
            held.reserve(part.size() - cut + partBytes + kReadSize);
            held.append(part, cut, std::string::npos);
            part.resize(cut);
            submit(std::move(part), false);
            searchFrom = partBytes;
            if (run.failed) stopCutting();
        }
    }
    if (cutting && framed && !run.failed)
        submit(std::move(held), true);
    else if (cutting)
        stopCutting();
    queue.RunUntil([&run] { return run.pending == 0; });
    return cutting && framed && !run.failed;
}

void checkMember(zip_t* archive, const TArchiveLimits& limits, TUnifiedPaymentCheck& unified,
                 std::atomic<uint64_t>& total, std::atomic<bool>& stop, TPartQueue& queue, TMember& m) {
    std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen_index(archive, m.index, 0));
    if (!file) {
        m.readFailure = "业务报文[" + m.name + "]无法读取：" + zip_strerror(archive);
        return;
    }
    m.opened = true;
    uint64_t memberBytes = 0;
    bool broken = false;
    // The sizes and the raw bytes are taken on the first read only.
    bool counted = true;
    std::unique_ptr<TReadAhead> ahead;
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
        if (!counted) return static_cast<long>(n);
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
    auto checker = std::make_unique<TMemberChecker>(m.name, limits.memberLines, unified.ReaderFor(m.name));
    auto readFailed = [&] { return broken || m.stopped || m.totalTooLarge || m.tooLarge; };
    bool whole = true;
    const TRowLayout* layout = m.claimed >= limits.splitFrom ? RowLayoutFor(m.name) : nullptr;
    if (layout != nullptr && checker->CanParseParts() && unified.CanReadInParts(m.name)) {
        TPartRun run;
        bool passed = readInParts(m, limits, *layout, unified, queue, run, read);
        if (passed && !readFailed()) {
            std::vector<const TMemberChecker*> parts;
            for (const auto& p : run.parts) parts.push_back(p->checker.get());
            checker->FinishFromParts(parts);
            // Whatever the parts found is told by one pass, in its words.
            whole = !checker->Reasons().empty();
            if (!whole)
                for (const auto& p : run.parts)
                    if (p->reader) unified.AbsorbPart(m.name, *p->reader);
        }
        if (!readFailed()) ++(whole ? judgedAgain : judgedFromParts);
        if (whole && !readFailed()) {
            file.reset(zip_fopen_index(archive, m.index, 0));
            if (!file) {
                m.readFailure = "业务报文[" + m.name + "]无法读取：" + zip_strerror(archive);
                unified.Parsed(m.name, false);
                return;
            }
            counted = false;
            checker = std::make_unique<TMemberChecker>(m.name, limits.memberLines, unified.ReaderFor(m.name));
        } else {
            whole = false;
        }
    }
    if (whole) {
        if (m.claimed >= kAheadFrom) ahead = std::make_unique<TReadAhead>(file.get());
        checker->ParseAll(read);
        // A member that failed early is still read to its end: its stored
        // checksum is verified only then.
        std::string buffer;
        while (!readFailed()) {
            if (buffer.empty()) buffer.resize(kReadSize);
            if (read(buffer.data(), buffer.size()) <= 0) break;
        }
        ahead.reset();  // the file's error is read only once nothing reads it any more
    }
    if (broken) m.readFailure = "业务报文[" + m.name + "]已损坏：" + zip_file_strerror(file.get());
    unified.Parsed(m.name, checker->Parsed() && m.readFailure.empty() && !m.tooLarge);
    m.reasons = checker->Reasons();
    m.taxTotal = checker->TaxTotal();
    m.periodStart = checker->PeriodStart();
    m.certificateTax = checker->CertificateTax();
}

}  // namespace

TPartCounts PartCounts() { return {judgedFromParts.load(), judgedAgain.load()}; }

namespace {

void checkArchive(const TArchiveSource& zipBytes, const TArchiveLimits& limits, std::vector<std::string>& reasons,
                  TDeclarationFacts* facts) {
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
    TPartQueue queue(members.size());
    auto work = [&](zip_t* handle) {
        for (size_t k; (k = next++) < order.size();) {
            checkMember(handle, limits, unified, total, stop, queue, members[order[k]]);
            queue.MemberDone();
        }
        queue.Drain();
    };
    // A member read in parts keeps every thread busy.
    bool inParts = false;
    for (const auto& m : members) inParts = inParts || (m.claimed >= limits.splitFrom && RowLayoutFor(m.name));
    unsigned threads =
        std::min<unsigned>({kMaxThreads, std::max(1u, std::thread::hardware_concurrency()),
                            inParts ? kMaxThreads : static_cast<unsigned>(std::max<size_t>(1, members.size()))});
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

}  // namespace

void CheckBusinessArchive(const std::string& zipBytes, const TArchiveLimits& limits,
                          std::vector<std::string>& reasons, TDeclarationFacts* facts) {
    checkArchive(TArchiveSource{&zipBytes, {}}, limits, reasons, facts);
}

void CheckBusinessArchiveFile(const std::string& path, const TArchiveLimits& limits,
                              std::vector<std::string>& reasons, TDeclarationFacts* facts) {
    checkArchive(TArchiveSource{nullptr, path}, limits, reasons, facts);
}

}  // namespace taxdecl::check
