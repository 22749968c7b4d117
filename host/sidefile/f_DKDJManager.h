// The bureau's initialisation items of the current agent (DKDJCSHXX): one
// type id and the MD5 code of the data of that type the agent holds.
#pragma once

#include <string>
#include <vector>

#include "frame/f_GlobalIntf.h"
#include "frame/f_SideFileIntf.h"

namespace taxdecl::host {

class TDKDJItem final : public TInterfaced<IDKDJItem> {
public:
    TDKDJItem(std::string typeId, std::string md5) : typeId_(std::move(typeId)), md5_(std::move(md5)) {}
    std::string GetTypeId() override { return typeId_; }
    std::string GetMd5() override { return md5_; }

private:
    std::string typeId_, md5_;
};

class TDKDJItemList final : public TInterfaced<IDKDJItemList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<IDKDJItem> Item(int32_t index) override;  // empty when out of range
    void Add(ComPtr<IDKDJItem> item) { items_.push_back(std::move(item)); }
    void Clear() { items_.clear(); }

private:
    std::vector<ComPtr<IDKDJItem>> items_;
};

// Failures (no database, no current agent, a failed read, a list that is
// not one of this manager's) leave code 1 and the reason in the error
// record.
class TDKDJManager final : public TInterfaced<IDKDJManager> {
public:
    explicit TDKDJManager(ComPtr<IGlobalAccess> global);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // kind is reserved; every list is the same kind.
    ComPtr<IDKDJItemList> NewItemList(int32_t kind) override;
    // Replaces the list's content with the current agent's items in stored
    // order (all and arg are reserved). The number of items, or -1.
    int32_t LoadInitItems(IDKDJItemList* list, bool all, int32_t arg) override;
    // Each file of the zip is the data of one type: its name without the
    // extension is the type id, the MD5 of its bytes the item's code; the
    // agent's items of those types are replaced, then list (if given) is
    // loaded. The number of types imported, or -1 (f_DKDJImport.cpp).
    int32_t ImportRevenueInfos(IDKDJItemList* list, int32_t arg, const std::string& path) override;

private:
    ComPtr<IGlobalAccess> global_;
    ComPtr<IErrorInfo> error_;
};

}  // namespace taxdecl::host
