// The bureau's initialisation data that a media feedback package brings.
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/base/f_Zip.h"
#include "host/sidefile/f_DKDJManager.h"

namespace taxdecl::host {
namespace {

// Gives the file's MD5 as 32 upper-case hex digits, with the byte 10 written as "0A". The whole
// file is read into memory first.
bool md5Hex(const std::string& path, std::string& hex) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) return false;
    hex.clear();
    char buf[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", digest[i]);
        hex += buf;
    }
    return true;
}

// Removes the folder and what is in it when the import is left.
struct TScratchDir {
    std::string path;
    // Uses the error_code form so that a failed removal does not throw out of the destructor. The
    // path stays empty until the folder exists, and then nothing is removed.
    ~TScratchDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

// Unpacks the package into a temporary folder and records one digest per file for the current
// agent. Returns the number of unpacked files, 0 for a package without any, or -1 with the reason.
// The second argument is not used.
int32_t TDKDJManager::ImportRevenueInfos(IDKDJItemList* list, int32_t, const std::string& path) {
    error_->Clear();
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
        if (!db || !agent || !agent->IsValid()) {
            error_->SetError(1, "没有可用的数据库或当前扣缴义务人，无法导入局端初始化信息。");
            return -1;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "taxdecl_cshxx_XXXXXX").string();
        TScratchDir scratch;
        // mkdtemp replaces the X characters in place, so the buffer must be writable and holds the
        // real folder name only after success.
        if (!::mkdtemp(pattern.data())) {
            error_->SetError(1, "导入局端初始化信息失败：无法创建临时文件夹。");
            return -1;
        }
        scratch.path = pattern;
        std::vector<std::string> files;
        std::string why;
        if (!UnzipSafely(path, scratch.path, TZipLimits{}, files, why)) {
            error_->SetError(1, "导入局端初始化信息失败：" + why);
            return -1;
        }
        // One transaction covers the whole package, so a file that fails leaves the agent's former
        // records as they were.
        if (db->StartTransaction() != 0) {
            error_->SetError(1, "导入局端初始化信息失败：" + db->LastError());
            return -1;
        }
        // The reason is already a finished text when this is called, so the rollback cannot
        // overwrite the database message it carries.
        auto abandon = [&](const std::string& reason) {
            db->Rollback();
            error_->SetError(1, "导入局端初始化信息失败：" + reason);
            return -1;
        };
        for (const auto& file : files) {
            // The file name without its extension is the record's type: "A1.xml" is stored under
            // "A1".
            std::string type = std::filesystem::path(file).stem().string(), md5;
            if (type.empty()) continue;
            if (!md5Hex(file, md5)) return abandon("无法读取文件" + file);
            // Deleting before inserting lets a repeated import replace the old digest. If two
            // files share a stem, the later one in the list remains.
            auto drop = db->NewCommand("DELETE FROM DKDJCSHXX WHERE KJYWRID = :KJYWRID AND LXID = :LXID");
            drop->SetParamInteger("KJYWRID", agent->GetKJYWRID());
            drop->SetParamText("LXID", type);
            if (!drop->Execute()) return abandon(drop->LastError());
            auto add = db->NewCommand("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (:KJYWRID, :LXID, :MD5BM)");
            add->SetParamInteger("KJYWRID", agent->GetKJYWRID());
            add->SetParamText("LXID", type);
            add->SetParamText("MD5BM", md5);
            if (!add->Execute()) return abandon(add->LastError());
        }
        if (db->Commit() != 0) return abandon(db->LastError());
        // Runs after the commit, so -1 from here means that only refilling the list failed and the
        // imported records stay stored. A null list skips this step.
        if (list && LoadInitItems(list, true, 0) < 0) return -1;
        return static_cast<int32_t>(files.size());
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("导入局端初始化信息失败：") + e.what());
        return -1;
    }
}

}  // namespace taxdecl::host
