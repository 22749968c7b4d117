// One request to the tax authority: its transaction id, head and the
// files it carries.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/f_ManagerIntf.h"

namespace taxdecl::host {

// Stores the head of a request as plain strings. The setters check nothing, and a value that was
// not set reads back empty; CheckDeclarationRequest tells an annual batch from a single
// declaration by whether SBPCH is empty.
class TNetHead final : public TInterfaced<INetHead> {
public:
    std::string GetWYSBH() override { return wysbh_; }
    void SetWYSBH(const std::string& v) override { wysbh_ = v; }
    std::string GetFileName() override { return fileName_; }
    void SetFileName(const std::string& v) override { fileName_ = v; }
    std::string GetParams() override { return params_; }
    void SetParams(const std::string& v) override { params_ = v; }
    std::string GetFeedbackRefs() override { return feedbackRefs_; }
    void SetFeedbackRefs(const std::string& v) override { feedbackRefs_ = v; }
    std::string GetVoidRequests() override { return voidRequests_; }
    void SetVoidRequests(const std::string& v) override { voidRequests_ = v; }

    std::string GetSBPCH() override { return sbpch_; }
    void SetSBPCH(const std::string& v) override { sbpch_ = v; }
    std::string GetSWJGDM() override { return swjgdm_; }
    void SetSWJGDM(const std::string& v) override { swjgdm_ = v; }
    std::string GetRequestId() override { return requestId_; }
    void SetRequestId(const std::string& v) override { requestId_ = v; }

private:
    std::string wysbh_, fileName_, params_, feedbackRefs_, voidRequests_, sbpch_, swjgdm_, requestId_;
};

// Entries in the order added; names are checked when the request is sent.
class TNetFileList final : public TInterfaced<INetFileList> {
public:
    // Signed, to compare directly with the int32_t indexes of GetName and GetPath.
    int32_t Count() override { return static_cast<int32_t>(entries_.size()); }
    std::string GetName(int32_t index) override;  // empty when out of range
    std::string GetPath(int32_t index) override;  // empty when out of range
    // Takes any pair, duplicates and empty names included, and does not look at the file behind
    // path. The first entry gets index 0.
    void Add(const std::string& name, const std::string& path) override { entries_.emplace_back(name, path); }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// The id is fixed at construction, while the head and the list are filled afterwards through the
// pointers handed out. Each call of GetHead or GetFileList gives the same object, so what one
// caller sets is what a later reader of the request finds.
class TNetRequest final : public TInterfaced<INetRequest> {
public:
    explicit TNetRequest(std::string tranId);
    std::string GetTranId() override { return tranId_; }
    ComPtr<INetHead> GetHead() override { return head_; }
    ComPtr<INetFileList> GetFileList() override { return files_; }

private:
    std::string tranId_;
    // Both objects are made in the constructor and not replaced later.
    ComPtr<TNetHead> head_;
    ComPtr<TNetFileList> files_;
};

}  // namespace taxdecl::host
