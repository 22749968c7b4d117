/*
 * Compresses archive members in parallel while they are written, and joins the results into a
 * plain zip file. TStreamedMember gathers bytes into blocks, the threads of TPool compress each
 * block by itself, TSpillFile keeps the results on disk, and TStreamedArchive lays them out in the
 * order written. Each block carries up to 32 KiB of the data before it, so the separate pieces
 * form one valid deflate stream. A member has to be closed before Finish; a listed file without a
 * closed member is read from its path. Block results may be read only after the pool has drained.
 */
#include "host/base/f_Deflate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "host/base/f_Zip.h"

namespace taxdecl::host {
namespace {

namespace fs = std::filesystem;

// The farthest back a deflate match can reach; older bytes are of no use to the next block.
constexpr size_t kWindow = 32768;
// The last block of every member: a final fixed-code block holding only
// its end code.
constexpr char kFinalBlock[2] = {0x03, 0x00};
// The largest value that the 32-bit size and offset fields of a zip hold.
constexpr uint64_t kZipLimit = 0xFFFFFFFFull;

// One compressed block; out is set by a worker, and moved to the spill
// file when there is one (at, size).
struct TBlock {
    // The member fills input and window before submitting; from then until done, the block belongs
    // to one worker.
    std::string input, window, out;
    bool done = false, ok = true;
    // At -1 the compressed bytes are in out, and size is not used.
    int64_t at = -1;
    size_t size = 0;
};

// An unnamed file beside the archive's members that keeps their compressed
// blocks until the archive is laid out, so that memory does not grow with
// the month. Blocks are put at offsets taken in turn, from any thread.
class TSpillFile {
public:
    explicit TSpillFile(const fs::path& dir) {
#ifdef O_TMPFILE
        // Such a file never has a name, so the system frees it with the descriptor, even when the
        // process is killed.
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        // The fallback for systems or file systems without O_TMPFILE: the name is removed at once,
        // with the same effect.
        if (fd_ < 0) {
            std::string name = (dir / ".~blocksXXXXXX").string();
            fd_ = ::mkstemp(name.data());
            if (fd_ >= 0) ::unlink(name.c_str());
        }
    }
    ~TSpillFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    TSpillFile(const TSpillFile&) = delete;
    TSpillFile& operator=(const TSpillFile&) = delete;

    bool Usable() const { return fd_ >= 0; }
    // The block's bytes written at the next free offset; -1 when they
    // could not be (they then stay in memory).
    int64_t Put(const std::string& bytes) {
        // The addition reserves the range in one atomic step, so workers never overlap: blocks of
        // 100 and 50 bytes get offsets 0 and 100.
        const int64_t at = next_.fetch_add(static_cast<int64_t>(bytes.size()));
        size_t done = 0;
        while (done < bytes.size()) {
            // pwrite takes its offset as an argument, so the threads share no file position.
            const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(at) + static_cast<off_t>(done));
            // The reserved range is then left as an unused gap.
            if (n <= 0) return -1;
            done += static_cast<size_t>(n);
        }
        return at;
    }
    bool Read(int64_t at, size_t size, std::string& out) const {
        out.resize(size);
        size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pread(fd_, out.data() + done, size - done, static_cast<off_t>(at) + static_cast<off_t>(done));
            // A 0 means the file ends before the block does, which is a failure as well.
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::atomic<int64_t> next_{0};
};

// The workers of one archive and the blocks in flight. Submitting waits
// while twice as many blocks as workers are pending, so a writer faster
// than the workers keeps only a few blocks in memory.
class TPool {
public:
    // spill: where compressed blocks go (none: they stay in memory).
    TPool(int level, unsigned threads, std::shared_ptr<TSpillFile> spill) : level_(level), spill_(std::move(spill)) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
        // Eight workers allow sixteen pending blocks. With no threads the limit would be 0 and
        // Submit would wait forever; NewStreamedArchive sees to at least one.
        limit_ = 2 * static_cast<size_t>(threads);
    }
    ~TPool() {
        {
            // Set under the lock, so that a worker between its test and its wait cannot miss the
            // signal.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // Workers leave only when the queue is empty, so blocks still queued are compressed before
        // the join returns.
        for (auto& w : workers_) w.join();
    }
    TPool(const TPool&) = delete;
    TPool& operator=(const TPool&) = delete;

    void Submit(std::shared_ptr<TBlock> block) {
        std::unique_lock<std::mutex> lock(mutex_);
        // pending_ counts the blocks being compressed as well as the queued ones. A worker must
        // not call this, as it would wait for its own progress.
        done_.wait(lock, [this] { return pending_ < limit_; });
        ++pending_;
        queue_.push_back(std::move(block));
        wake_.notify_one();
    }
    // Waits until every submitted block is compressed.
    void Drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Once this returns, the results of the blocks submitted so far can be read without the
        // lock: the workers' last changes were made before they took the mutex.
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void Run() {
        z_stream z{};
        // Negative window bits give raw deflate without the zlib header, which is what a zip
        // member holds. Each worker keeps one stream and resets it for every block.
        bool ready = deflateInit2(&z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        for (;;) {
            std::shared_ptr<TBlock> block;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // Woken with an empty queue means stopping_ is set; otherwise there is work to
                // take.
                if (queue_.empty()) break;
                block = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs outside the lock. When the stream could not be set up the block is marked
            // failed but still counted off below, so nobody waits for it in vain.
            block->ok = ready && Compress(z, *block);
            // Swapped out: assigning an empty text would keep the buffer.
            std::string().swap(block->input);
            std::string().swap(block->window);
            if (block->ok && spill_) {
                block->size = block->out.size();
                block->at = spill_->Put(block->out);
                // When Put failed, out keeps the bytes and Build takes them from there.
                if (block->at >= 0) std::string().swap(block->out);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                block->done = true;
                --pending_;
            }
            // Wakes all, because Submit and Drain wait on the same condition with different tests.
            done_.notify_all();
        }
        if (ready) deflateEnd(&z);
    }

    // The block as deflate blocks that continue the stream: primed with
    // the bytes before it, ended by a sync flush (no final block).
    static bool Compress(z_stream& z, TBlock& b) {
        // Clears what the previous block left, which may belong to another member.
        if (deflateReset(&z) != Z_OK) return false;
        // Lets matches point into the bytes before the block, which the reader has already
        // unpacked by then. A member's first block has none.
        if (!b.window.empty() &&
            deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(b.window.data()),
                                 static_cast<uInt>(b.window.size())) != Z_OK)
            return false;
        // Sized so that one call normally suffices; the loop below covers the rest.
        b.out.resize(deflateBound(&z, static_cast<uLong>(b.input.size())) + 64);
        z.next_in = reinterpret_cast<Bytef*>(b.input.data());
        z.avail_in = static_cast<uInt>(b.input.size());
        z.next_out = reinterpret_cast<Bytef*>(b.out.data());
        z.avail_out = static_cast<uInt>(b.out.size());
        for (;;) {
            int rc = deflate(&z, Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
            // Output space left over means that the flush is complete. A full buffer may hide
            // bytes still to come, so it is doubled and deflate called again; Z_BUF_ERROR then
            // just says that nothing was left.
            if (z.avail_in == 0 && z.avail_out > 0) break;
            size_t used = b.out.size() - z.avail_out;
            b.out.resize(b.out.size() * 2);
            // Set again because resize may have moved the text.
            z.next_out = reinterpret_cast<Bytef*>(b.out.data() + used);
            z.avail_out = static_cast<uInt>(b.out.size() - used);
        }
        // Most blocks shrink twenty-fold: the kept text is cut to its size.
        b.out.resize(b.out.size() - z.avail_out);
        b.out.shrink_to_fit();
        return true;
    }

    int level_;
    // Shared with the archive, which reads the blocks back.
    std::shared_ptr<TSpillFile> spill_;
    size_t limit_ = 2;
    std::mutex mutex_;
    // wake_ calls the workers to the queue; done_ tells Submit and Drain that a block is finished.
    std::condition_variable wake_, done_;
    std::deque<std::shared_ptr<TBlock>> queue_;
    size_t pending_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

class TStreamedMember final : public TInterfaced<IArchiveMember> {
public:
    TStreamedMember(std::shared_ptr<TPool> pool, size_t blockBytes) : pool_(std::move(pool)), blockBytes_(blockBytes) {}

    bool Write(const char* data, size_t size) override {
        if (closed_ || failed_) return false;
        try {
            // Checksum and size run over the uncompressed bytes in the order written, independent
            // of the workers.
            crc_ = libdeflate_crc32(crc_, data, size);
            size_ += size;
            pending_.append(data, size);
            // The whole of pending_ goes out, so a block may exceed the limit: at 4096, two writes
            // of 3000 give one block of 6000.
            if (pending_.size() >= blockBytes_) Dispatch();
            return true;
        } catch (const std::exception&) {
            // The member stays failed, since checksum and size may already count bytes that were
            // not kept.
            failed_ = true;
            return false;
        }
    }
    bool Close() override {
        if (closed_ || failed_) return false;
        try {
            // An empty member gets no block at all; its stream is then kFinalBlock alone.
            if (!pending_.empty()) Dispatch();
            closed_ = true;
            return true;
        } catch (const std::exception&) {
            failed_ = true;
            return false;
        }
    }

    bool Closed() const { return closed_ && !failed_; }
    uint32_t Crc() const { return crc_; }
    uint64_t Size() const { return size_; }
    // After the pool drained: the compressed stream's blocks, false when
    // one failed.
    bool Compressed(std::vector<const TBlock*>& parts, uint64_t& bytes) const {
        parts.clear();
        // Counts the closing block that Build writes after the parts.
        bytes = sizeof kFinalBlock;
        for (const auto& b : blocks_) {
            if (!b->done || !b->ok) return false;
            // Plain pointers, valid as long as the member lives.
            parts.push_back(b.get());
            bytes += b->at >= 0 ? b->size : b->out.size();
        }
        return true;
    }

private:
    void Dispatch() {
        auto block = std::make_shared<TBlock>();
        // Taken before window_ is updated below: the block needs the bytes before it, not its own.
        block->window = window_;
        block->input.swap(pending_);
        const std::string& in = block->input;
        if (in.size() >= kWindow) {
            window_.assign(in, in.size() - kWindow, kWindow);
        } else {
            // A short block only shifts the window: 32768 old bytes and 10000 new ones make 42768,
            // and the first 10000 are dropped.
            window_ += in;
            if (window_.size() > kWindow) window_.erase(0, window_.size() - kWindow);
        }
        // Kept here in the order written, so it does not matter which worker finishes first.
        blocks_.push_back(block);
        pending_.reserve(blockBytes_ + blockBytes_ / 4);
        // From here on a worker may change the block, so the reference to its input must not be
        // used any more.
        pool_->Submit(std::move(block));
    }

    std::shared_ptr<TPool> pool_;
    size_t blockBytes_;
    std::string pending_, window_;
    std::vector<std::shared_ptr<TBlock>> blocks_;
    uint32_t crc_ = 0;
    uint64_t size_ = 0;
    bool closed_ = false, failed_ = false;
};

// Zip fields are little-endian: 0x1234 is stored as 34 12.
void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

class TStreamedArchive final : public TInterfaced<IArchiveWriter> {
public:
    explicit TStreamedArchive(const TDeflateSettings& s)
        : settings_(s), blockBytes_(std::max<size_t>(s.blockBytes, 4096)) {}

    ComPtr<IArchiveMember> AddMember(const std::string& path) override {
        auto member = MakeCom<TStreamedMember>(pool(fs::path(path).parent_path()), blockBytes_);
        // Keyed by the path exactly as given. The file list must spell it the same way, or Build
        // reads the file from disk. Adding a path again replaces the earlier member.
        members_[path] = member;
        return ComPtr<IArchiveMember>(member.get());
    }

    bool Finish(const std::string& fileList, const std::string& zipPath) override {
        // The compressed blocks are let go once the archive is written (or
        // not): a later Finish reads every file from its path.
        struct TRelease {
            std::map<std::string, ComPtr<TStreamedMember>>& members;
            ~TRelease() { members.clear(); }
        } release{members_};
        try {
            return Build(SplitFileList(fileList), zipPath);
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
    std::string LastError() override { return error_; }

private:
    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }

    // The workers, made with the first member: its folder keeps the
    // spill file (none where it cannot be made).
    const std::shared_ptr<TPool>& pool(const fs::path& dir) {
        // Made once; the folders of later members have no influence on where the spill file lies.
        if (!pool_) {
            auto spill = std::make_shared<TSpillFile>(dir.empty() ? fs::path(".") : dir);
            if (!spill->Usable()) spill.reset();
            // Kept for reading back. Without a spill file no block gets an offset, so Build never
            // reaches for the empty pointer.
            spill_ = spill;
            pool_ = std::make_shared<TPool>(settings_.level, settings_.threads, std::move(spill));
        }
        return pool_;
    }

    // A listed file that was not streamed: its bytes read in blocks.
    bool ReadMember(const std::string& path, ComPtr<TStreamedMember>& member) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return Fail("not a regular file: " + path);
        std::ifstream in(path, std::ios::binary);
        if (!in) return Fail("cannot read " + path);
        member = MakeCom<TStreamedMember>(pool(fs::path(path).parent_path()), blockBytes_);
        std::string buffer(blockBytes_, '\0');
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last read usually comes up short and ends the stream, yet its bytes count, so
            // they are written before the loop tests again.
            auto got = static_cast<size_t>(in.gcount());
            if (got > 0 && !member->Write(buffer.data(), got)) return Fail("cannot compress " + path);
        }
        // Reaching the end is the normal way out of the loop; only bad() tells of a real read
        // error.
        if (in.bad()) return Fail("cannot read " + path);
        return member->Close() || Fail("cannot compress " + path);
    }

    bool Build(const std::vector<std::string>& files, const std::string& zipPath) {
        if (files.empty()) return Fail("no files to compress");
        std::vector<std::pair<std::string, ComPtr<TStreamedMember>>> entries;
        std::set<std::string> names;
        for (const auto& path : files) {
            std::string name = fs::path(path).filename().string();
            // Entries carry no folder, so /a/x.xml and /b/x.xml would collide in the archive.
            if (name.empty() || !names.insert(name).second) return Fail("two files share the name " + name);
            auto found = members_.find(path);
            ComPtr<TStreamedMember> member;
            // A member that is still open or has failed is passed over, and the file itself is
            // read.
            if (found != members_.end() && found->second->Closed()) {
                member = found->second;
            } else if (!ReadMember(path, member)) {
                return false;
            }
            entries.emplace_back(name, member);
        }
        // Must come before the layout: the sizes belong in front of each member's data, and the
        // blocks are read without a lock.
        if (pool_) pool_->Drain();

        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Packs hours, minutes and half seconds into 16 bits: 13:45:30 gives 26624 + 1440 + 15 =
        // 28079. All entries carry the time of this build, not that of their files.
        const uint32_t dosTime = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
        // Zip years count from 1980 and tm_year from 1900, so 124 becomes 44. An earlier clock is
        // lifted to 1980, as the field has no sign.
        const uint32_t dosDate = static_cast<uint32_t>(((std::max(local.tm_year, 80) - 80) << 9) |
                                                       ((local.tm_mon + 1) << 5) | local.tm_mday);

        // Written beside the target and renamed at the end, so an archive already there stays
        // whole until the new one is complete.
        const std::string part = zipPath + ".~part";
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) return Fail("cannot create " + zipPath);
        auto discard = [&](const std::string& why) {
            out.close();
            std::error_code ec;
            fs::remove(part, ec);
            return Fail(why);
        };
        std::string central;
        uint64_t offset = 0;
        std::vector<const TBlock*> parts;
        std::string spilled;
        for (const auto& [name, member] : entries) {
            uint64_t compressed = 0;
            if (!member->Compressed(parts, compressed)) return discard("compression failed: " + name);
            // Tested before the header is built, because the casts below would silently cut larger
            // values.
            if (member->Size() > kZipLimit || compressed > kZipLimit || offset > kZipLimit)
                return discard("archive too large for the plain zip format");
            std::string header;
            Put32(header, 0x04034b50);
            // Version 2.0, which deflate needs. The flags after it are 0: sizes and checksum are
            // known already, so no descriptor follows the data.
            Put16(header, 20);
            Put16(header, 0);
            Put16(header, 8);
            Put16(header, dosTime);
            Put16(header, dosDate);
            Put32(header, member->Crc());
            Put32(header, static_cast<uint32_t>(compressed));
            Put32(header, static_cast<uint32_t>(member->Size()));
            Put16(header, static_cast<uint32_t>(name.size()));
            Put16(header, 0);
            header += name;
            out.write(header.data(), static_cast<std::streamsize>(header.size()));
            for (const TBlock* p : parts) {
                if (p->at < 0) {
                    out.write(p->out.data(), static_cast<std::streamsize>(p->out.size()));
                } else {
                    if (!spill_->Read(p->at, p->size, spilled)) return discard("cannot read back " + name);
                    out.write(spilled.data(), static_cast<std::streamsize>(spilled.size()));
                }
            }
            // The workers' blocks are all non-final, so this one ends the stream.
            out.write(kFinalBlock, sizeof kFinalBlock);

            // The central entry repeats the local header's values and adds the attributes and the
            // place of that header.
            Put32(central, 0x02014b50);
            Put16(central, (3u << 8) | 20);
            Put16(central, 20);
            Put16(central, 0);
            Put16(central, 8);
            Put16(central, dosTime);
            Put16(central, dosDate);
            Put32(central, member->Crc());
            Put32(central, static_cast<uint32_t>(compressed));
            Put32(central, static_cast<uint32_t>(member->Size()));
            Put16(central, static_cast<uint32_t>(name.size()));
            Put16(central, 0);
            Put16(central, 0);
            Put16(central, 0);
            Put16(central, 0);
            // The upper half holds the Unix mode, a regular file with rw-r--r--, matching the 3
            // for Unix in the version field above.
            Put32(central, 0100644u << 16);
            Put32(central, static_cast<uint32_t>(offset));
            central += name;
            // Advanced only now, since the entry above needs the start of its own header. A header
            // is 30 bytes plus the name: "a.xml" with 100 compressed bytes adds 135.
            offset += header.size() + compressed;
        }
        // offset is now the start of the central directory. The count has 16 bits, and 0xFFFF
        // itself is reserved as the zip64 mark.
        if (offset > kZipLimit || entries.size() >= 0xFFFF) return discard("archive too large for the plain zip format");
        std::string end;
        Put32(end, 0x06054b50);
        Put16(end, 0);
        Put16(end, 0);
        // Entries on this disk and in total, the same number in an undivided archive.
        Put16(end, static_cast<uint32_t>(entries.size()));
        Put16(end, static_cast<uint32_t>(entries.size()));
        Put32(end, static_cast<uint32_t>(central.size()));
        Put32(end, static_cast<uint32_t>(offset));
        Put16(end, 0);
        out.write(central.data(), static_cast<std::streamsize>(central.size()));
        out.write(end.data(), static_cast<std::streamsize>(end.size()));
        out.close();
        // Stream errors stick, so this one test after the close covers every write above and the
        // last flush.
        if (!out) return discard("cannot write " + zipPath);
        std::error_code ec;
        fs::rename(part, zipPath, ec);
        if (ec) return discard("cannot write " + zipPath + ": " + ec.message());
        return true;
    }

    TDeflateSettings settings_;
    std::shared_ptr<TSpillFile> spill_;
    std::shared_ptr<TPool> pool_;
    size_t blockBytes_;
    std::map<std::string, ComPtr<TStreamedMember>> members_;
    std::string error_;
};

}  // namespace

ComPtr<IArchiveWriter> NewStreamedArchive(const TDeflateSettings& settings) {
    TDeflateSettings s = settings;
    // Any level outside zlib's 1 to 9 becomes 1, the fastest; 0 would store without compressing.
    if (s.level < 1 || s.level > 9) s.level = 1;
    // hardware_concurrency may answer 0 when it does not know; the clamp then gives one thread,
    // and never more than eight.
    if (s.threads == 0) s.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return ComPtr<IArchiveWriter>(MakeCom<TStreamedArchive>(s).get());
}

}  // namespace taxdecl::host
