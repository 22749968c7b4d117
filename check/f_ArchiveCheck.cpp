#include "check/f_ArchiveCheck.h"

#include <zip.h>

#include <memory>

#include "check/f_EnvelopeCheck.h"
#include "check/f_MemberCheck.h"
#include "check/f_UnifiedCheck.h"

namespace taxdecl::check {

namespace {

constexpr size_t kReadSize = size_t{256} * 1024;

struct TZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct TZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A member name of the business archive is a bare file name: the host packs
// its files under their names, without folders.
bool isBareName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

void CheckBusinessArchive(const std::string& zipBytes, const TArchiveLimits& limits,
                          std::vector<std::string>& reasons, TDeclarationFacts* facts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    if (source == nullptr) {
        reasons.push_back(std::string("ywbw无法读取：") + zip_error_strerror(&error));
        zip_error_fini(&error);
        return;
    }
    std::unique_ptr<zip_t, TZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
        reasons.push_back(std::string("ywbw解码后不是有效的zip文件：") + zip_error_strerror(&error));
        zip_error_fini(&error);
        return;
    }
    zip_error_fini(&error);

    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count <= 0) {
        reasons.push_back("业务报文压缩包中没有文件");
        return;
    }
    if (static_cast<uint64_t>(count) > limits.maxMembers) {
        reasons.push_back("业务报文压缩包中的文件超过" + std::to_string(limits.maxMembers) + "个");
        return;
    }

    uint64_t total = 0;
    std::string buffer(kReadSize, '\0');
    TUnifiedPaymentCheck unified;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            (st.valid & ZIP_STAT_NAME) == 0) {
            reasons.push_back("业务报文压缩包的第" + std::to_string(i + 1) + "个文件无法读取");
            return;
        }
        const std::string name = st.name;
        if (!isBareName(name)) {
            reasons.push_back("业务报文压缩包中的文件名无效：" + name);
            continue;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
            reasons.push_back("业务报文[" + name + "]已加密");
            continue;
        }
        if ((st.valid & ZIP_STAT_SIZE) != 0) {
            if (st.size > limits.maxMemberBytes) {
                reasons.push_back("业务报文[" + name + "]解压后超过大小限制");
                continue;
            }
            if (total + st.size > limits.maxTotalBytes) {
                reasons.push_back("业务报文压缩包解压后超过大小限制");
                return;
            }
        }
        std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) {
            reasons.push_back("业务报文[" + name + "]无法读取：" + zip_strerror(archive.get()));
            continue;
        }
        if (facts != nullptr) facts->members.push_back(name);
        TMemberChecker checker(name, limits.memberLines);
        uint64_t memberBytes = 0;
        bool readFailed = false, tooLarge = false;
        for (;;) {
            zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
            if (n < 0) {
                readFailed = true;
                break;
            }
            if (n == 0) break;
            memberBytes += static_cast<uint64_t>(n);
            total += static_cast<uint64_t>(n);
            if (memberBytes > limits.maxMemberBytes || total > limits.maxTotalBytes) {
                tooLarge = true;
                break;
            }
            // A member that already failed is still read to its end: its
            // stored checksum is verified only then.
            checker.Feed(buffer.data(), static_cast<size_t>(n));
            unified.Feed(name, buffer.data(), static_cast<size_t>(n));
        }
        if (tooLarge) {
            reasons.push_back(total > limits.maxTotalBytes ? "业务报文压缩包解压后超过大小限制"
                                                           : "业务报文[" + name + "]解压后超过大小限制");
            if (total > limits.maxTotalBytes) return;
            continue;
        }
        if (readFailed) {
            reasons.push_back("业务报文[" + name + "]已损坏：" + zip_file_strerror(file.get()));
            continue;
        }
        checker.Finish();
        reasons.insert(reasons.end(), checker.Reasons().begin(), checker.Reasons().end());
        if (facts != nullptr && checker.Reasons().empty()) {
            if (facts->taxDue.empty()) facts->taxDue = checker.TaxTotal();
            if (facts->periodStart.empty()) facts->periodStart = checker.PeriodStart();
            if (facts->certificateTax.empty()) facts->certificateTax = checker.CertificateTax();
        }
    }
    unified.Finish(reasons, facts);
}

}  // namespace taxdecl::check
