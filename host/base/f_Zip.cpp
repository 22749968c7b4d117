/*
 * Packs files into a deflate archive and unpacks archives under limits on member count and size.
 * ZipFiles builds the archive under a temporary name beside the target and renames it into place
 * once it is complete. UnzipSafely first has planMembers check the whole directory of the archive,
 * then creates folders and files relative to open descriptors while TCreated records them. An
 * early return thus leaves cleanup to destructors: descriptors close, the archive handle is
 * discarded, and recorded output is removed.
 */
#include "host/base/f_Zip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include "host/base/f_TempFile.h"

namespace taxdecl::host {

namespace {

constexpr size_t blockSize = size_t{64} * 1024;

std::string zipErrorText(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // The text belongs to the error object, so it is copied before zip_error_fini frees it.
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// A descriptor closed at the end of its scope.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() { reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    TFd& operator=(TFd&& o) noexcept {
        // Without this check a self-move would close the descriptor and lose it.
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it; the destructor then has nothing left
    // to do.
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct ZipClose {
    // Drops changes not yet written. After a successful zip_close the handle is already freed, so
    // the owner must release it first.
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipClose>;

// One member as planned before anything is written.
struct TPlanned {
    // Position in the archive, used to open the member again when it is extracted.
    zip_uint64_t index;
    // Name components accepted by SplitMemberName, never empty; for a file the last one is the
    // file name.
    std::vector<std::string> parts;
    bool isDirectory;
};

// What one extraction created, removed again unless the run succeeds.
class TCreated {
public:
    ~TCreated() {
        if (keep_) return;
        // Files go before folders, and the newest folder before its parent, because rmdir removes
        // only empty folders. A folder that holds something else therefore stays.
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) ::unlink(it->c_str());
        for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) ::rmdir(it->c_str());
    }
    void file(const std::string& p) { files_.push_back(p); }
    void dir(const std::string& p) { dirs_.push_back(p); }
    void keep() { keep_ = true; }

private:
    std::vector<std::string> files_, dirs_;
    bool keep_ = false;
};

// Opens (creating when missing) the directory component under parent,
// never following a link. Directories made here are recorded.
int openOrMakeDir(int parent, const std::string& name, const std::string& fullPath, TCreated& created,
                  std::string& error) {
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    // A link or a file under this name ends here; only a missing entry is created.
    if (errno != ENOENT) {
        error = fullPath + " is not a plain directory";
        return -1;
    }
    if (::mkdirat(parent, name.c_str(), 0777) != 0) {
        error = "cannot create " + fullPath + ": " + std::strerror(errno);
        return -1;
    }
    // Recorded only after mkdirat succeeded, so cleanup does not try to remove a folder that was
    // there before.
    created.dir(fullPath);
    fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) error = "cannot open " + fullPath + ": " + std::strerror(errno);
    return fd;
}

// Checks every member before extraction starts.
bool planMembers(zip_t* za, const TZipLimits& limits, std::vector<TPlanned>& plan, std::string& error) {
    zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) {
        error = "cannot read the archive's directory";
        return false;
    }
    if (static_cast<uint64_t>(count) > limits.maxMembers) {
        error = "too many members: " + std::to_string(count);
        return false;
    }
    uint64_t claimedTotal = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* rawName = zip_get_name(za, i, ZIP_FL_ENC_GUESS);
        if (!rawName) {
            error = "member " + std::to_string(i) + " has no name";
            return false;
        }
        std::string name = rawName;
        TPlanned p{i, {}, false};
        std::string why;
        if (!SplitMemberName(name, p.parts, p.isDirectory, why)) {
            error = "member \"" + name + "\" refused: " + why;
            return false;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
            // Archives made on Unix keep the file mode in the upper 16 bits. A link with mode
            // 0120777 has the type S_IFLNK and is refused.
            mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
            if (type == S_IFLNK) {
                error = "member \"" + name + "\" refused: a link";
                return false;
            }
            // The mode can mark a folder whose name lacks the final slash. A type of 0 means that
            // none was recorded, and the slash alone decides.
            if (type == S_IFDIR) p.isDirectory = true;
            else if (type != 0 && type != S_IFREG) {
                error = "member \"" + name + "\" refused: not a regular file";
                return false;
            }
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0) {
            error = "cannot read member \"" + name + "\"";
            return false;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            error = "member \"" + name + "\" refused: encrypted";
            return false;
        }
        // These sizes are the archive's own claims and allow an early refusal before anything is
        // written. extractMember counts the real bytes again.
        if (!p.isDirectory && (st.valid & ZIP_STAT_SIZE)) {
            if (st.size > limits.maxMemberBytes) {
                error = "member \"" + name + "\" too large";
                return false;
            }
            claimedTotal += st.size;
            if (claimedTotal > limits.maxTotalBytes) {
                error = "archive unpacks to too many bytes";
                return false;
            }
        }
        plan.push_back(std::move(p));
    }
    return true;
}

// Writes one member into a new file; counts the bytes against the limits.
bool extractMember(zip_t* za, const TPlanned& p, int parentFd, const std::string& path, const TZipLimits& limits,
                   uint64_t& total, TCreated& created, std::string& error) {
    // O_EXCL refuses a file that already exists, so nothing is overwritten and a second member
    // with the same name makes the extraction fail.
    TFd out(::openat(parentFd, p.parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0666));
    if (out.get() < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // Recorded before the first read, so that a half-written file is removed if a later step
    // fails.
    created.file(path);
    zip_file_t* zf = zip_fopen_index(za, p.index, 0);
    if (!zf) {
        error = "cannot read member of " + path + ": " + zip_strerror(za);
        return false;
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> member(zf, zip_fclose);
    std::vector<char> buf(blockSize);
    uint64_t written = 0;
    for (;;) {
        zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
        if (n < 0) {
            error = "damaged member " + path + ": " + zip_file_strerror(zf);
            return false;
        }
        if (n == 0) break;
        written += static_cast<uint64_t>(n);
        total += static_cast<uint64_t>(n);
        // The limits are checked before the block is written. With a limit of 100000 bytes, a
        // second full block raises written to 131072 and is refused, leaving 65536 bytes in the
        // file until cleanup.
        if (written > limits.maxMemberBytes) {
            error = "member " + path + " too large";
            return false;
        }
        if (total > limits.maxTotalBytes) {
            error = "archive unpacks to too many bytes";
            return false;
        }
        if (!WriteAll(out.get(), buf.data(), static_cast<size_t>(n))) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // The limits catch only members that grow too large; this comparison also catches one that
    // ends short of its stated size.
    if (zip_stat_index(za, p.index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size != written) {
        error = "member " + path + " differs from its header";
        return false;
    }
    // release keeps the smart pointer from closing the member a second time, while the result of
    // the close is still seen.
    if (zip_fclose(member.release()) != 0) {
        error = "damaged member " + path;
        return false;
    }
    if (!CloseChecked(out.release())) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// Takes one path per line, with LF or CRLF endings. "a\r\nb" gives "a" and "b"; blank lines are
// dropped, but spaces around a path are kept.
std::vector<std::string> SplitFileList(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    // The equal case reads the empty rest after a final newline, which is then dropped as blank;
    // start = end + 1 ends the loop.
    while (start <= list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) out.push_back(line);
        start = end + 1;
    }
    return out;
}

// Best ignores businessLevel; other forms clamp it to 0..9, so 12 becomes 9. An existing archive
// at zipPath stays untouched until the final rename.
bool ZipFiles(const std::vector<std::string>& files, const std::string& zipPath, TZipForm form,
              std::string& error, int businessLevel) {
    if (files.empty()) {
        error = "no file to compress";
        return false;
    }
    std::set<std::string> names;
    for (const auto& f : files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "not a regular file: " + f;
            return false;
        }
        std::string name = BareFileName(f);
        // Members are stored without their folders, so "a/x.txt" and "b/x.txt" would collide
        // inside the archive.
        if (name.empty() || !names.insert(name).second) {
            error = "two files with the name \"" + name + "\"";
            return false;
        }
    }

    std::string tmpPath;
    // The temporary file stands in the target's folder because rename cannot cross file systems.
    TFd tmp(CreateExclusiveFile(DirectoryOf(zipPath), "." + BareFileName(zipPath) + ".", ".part", 0666, tmpPath,
                                error));
    if (tmp.get() < 0) return false;
    // The file was created only to claim its name; the library opens it again by path.
    tmp.reset();
    struct TRemove {
        std::string path;
        ~TRemove() {
            if (!path.empty()) ::unlink(path.c_str());
        }
    } removeTmp{tmpPath};

    int code = 0;
    // Declared after removeTmp and therefore destroyed first: the handle is discarded before the
    // temporary file is unlinked.
    ZipPtr za(zip_open(tmpPath.c_str(), ZIP_TRUNCATE, &code));
    if (!za) {
        error = "cannot create the archive: " + zipErrorText(code);
        return false;
    }
    // 0: the library's default level.
    zip_uint32_t level = form == TZipForm::Best ? 9 : static_cast<zip_uint32_t>(std::clamp(businessLevel, 0, 9));
    for (const auto& f : files) {
        zip_source_t* src = zip_source_file(za.get(), f.c_str(), 0, -1);
        if (!src) {
            error = "cannot read " + f + ": " + zip_strerror(za.get());
            return false;
        }
        zip_int64_t idx = zip_file_add(za.get(), BareFileName(f).c_str(), src, ZIP_FL_ENC_GUESS);
        if (idx < 0) {
            // The archive takes over the source only when the add succeeds; until then it has to
            // be freed here.
            zip_source_free(src);
            error = "cannot add " + f + ": " + zip_strerror(za.get());
            return false;
        }
        if (zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, level) != 0) {
            error = std::string("cannot set compression: ") + zip_strerror(za.get());
            return false;
        }
    }
    // The sources are read and compressed during this call, not when they were added, so the input
    // files must still be in place.
    if (zip_close(za.get()) != 0) {
        error = std::string("cannot write the archive: ") + zip_strerror(za.get());
        return false;  // za's deleter discards it
    }
    (void)za.release();  // zip_close freed it
    if (::rename(tmpPath.c_str(), zipPath.c_str()) != 0) {
        error = "cannot replace " + zipPath + ": " + std::strerror(errno);
        return false;
    }
    // The temporary name no longer exists; an empty path tells the guard to leave it alone.
    removeTmp.path.clear();
    return true;
}

// Turns a member name into path components, or refuses it with a reason in why. "a/b/" gives a and
// b with isDirectory set; "a//b", "../a" and "/a" are refused.
bool SplitMemberName(const std::string& name, std::vector<std::string>& parts, bool& isDirectory,
                     std::string& why) {
    parts.clear();
    isDirectory = false;
    if (name.empty()) {
        why = "empty name";
        return false;
    }
    // Read as unsigned, bytes from 0x80 up, as in UTF-8 names, pass the control-character test.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            why = "control character in the name";
            return false;
        }
        if (c == '\\') {
            why = "backslash in the name";
            return false;
        }
        if (c == ':') {
            why = "drive or stream name";
            return false;
        }
    }
    if (name.front() == '/') {
        why = "absolute name";
        return false;
    }
    std::string body = name;
    // One final slash marks a folder and is taken off; a second one leaves an empty component,
    // which the loop refuses.
    if (body.back() == '/') {
        isDirectory = true;
        body.pop_back();
    }
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('/', start);
        if (end == std::string::npos) end = body.size();
        std::string part = body.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            why = part == ".." ? "parent folder in the name" : "empty or \".\" component";
            return false;
        }
        parts.push_back(std::move(part));
        start = end + 1;
    }
    return true;
}

// extracted lists the files written, without folders, and stays empty on failure.
bool UnzipSafely(const std::string& zipPath, const std::string& targetDir, const TZipLimits& limits,
                 std::vector<std::string>& extracted, std::string& error) {
    extracted.clear();
    if (targetDir.empty()) {
        error = "no target folder";
        return false;
    }
    int code = 0;
    ZipPtr za(zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!za) {
        error = "cannot open the archive: " + zipErrorText(code);
        return false;
    }
    std::vector<TPlanned> plan;
    // The plan must be complete before the first folder is made, so a refused name in the last
    // member leaves the disk unchanged.
    if (!planMembers(za.get(), limits, plan, error)) return false;

    TCreated created;
    std::string base = targetDir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::error_code ec;
    if (!std::filesystem::exists(base, ec)) {
        // Record the folders made here so that a failed run removes them.
        std::vector<std::string> missing;
        // Walks upward from the target to the nearest existing folder, collecting the deepest
        // first. A relative path ends at an empty parent, an absolute one at the latest at the
        // root.
        for (std::filesystem::path p = base; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
            missing.push_back(p.string());
            if (p == p.parent_path()) break;
        }
        if (!std::filesystem::create_directories(base, ec) && ec) {
            error = "cannot create " + base + ": " + ec.message();
            return false;
        }
        // Recorded outermost first, since TCreated removes in reverse order and must reach the
        // inner folders before their parents.
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) created.dir(*it);
    }
    TFd root(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        error = "cannot open " + base + ": " + std::strerror(errno);
        return false;
    }
    if (base != "/") base += '/';

    // Shared by the members, so the total limit holds for the archive as a whole.
    uint64_t total = 0;
    std::vector<std::string> paths;
    for (const auto& p : plan) {
        // A duplicate, because the walk below closes parent at each step and root is needed again
        // for the next member.
        TFd parent(::dup(root.get()));
        std::string path = base;
        // For "a/b/c.txt" the first two of three parts are folders; for "a/b/" both parts are.
        // Parts are never empty, so the subtraction cannot wrap.
        size_t dirParts = p.isDirectory ? p.parts.size() : p.parts.size() - 1;
        for (size_t k = 0; k < dirParts; ++k) {
            path += p.parts[k];
            // Opening relative to the parent's descriptor ties the step to the folder already
            // checked, even if its path is changed meanwhile.
            TFd next(openOrMakeDir(parent.get(), p.parts[k], path, created, error));
            if (next.get() < 0) return false;
            parent = std::move(next);
            path += '/';
        }
        if (p.isDirectory) continue;
        path += p.parts.back();
        if (!extractMember(za.get(), p, parent.get(), path, limits, total, created, error)) return false;
        paths.push_back(path);
    }
    // From here on the output stays; an earlier return lets the destructor remove what was
    // recorded.
    created.keep();
    extracted = std::move(paths);
    return true;
}

}  // namespace taxdecl::host
