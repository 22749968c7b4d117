// A forwarding wrapper of the declaration-information service: every call
// goes to the wrapped service, so that a subclass overrides only the calls
// it changes (f_FaultDeclareInfo.h fails chosen ones).
#pragma once

#include <string>
#include <utility>

#include "frame/f_DeclareInfoIntf.h"

namespace taxdecl::host {

// Each method passes its arguments to inner_ and returns its answer unchanged, so with no
// overrides the wrapper behaves like the service it holds. An override sees only calls made
// through the wrapper; a call the wrapped object makes on itself does not come back here.
class TDeclareInfoServiceWrapper : public TInterfaced<IDeclareInfoService> {
public:
    // Takes over the reference. inner must not be empty, because the forwarding methods
    // dereference it without a test.
    explicit TDeclareInfoServiceWrapper(ComPtr<IDeclareInfoService> inner) : inner_(std::move(inner)) {}

    // Gives out the wrapped service's own error record, so a caller reads the failure of a
    // forwarded call here as well. An override that fails by itself must write to this same
    // record.
    ComPtr<IErrorInfo> GetErrorInfo() override { return inner_->GetErrorInfo(); }
    ComPtr<IDeclareInfo> FindDeclareInfo(const std::string& sdyf, const std::string& bblb, int32_t xzcs) override {
        return inner_->FindDeclareInfo(sdyf, bblb, xzcs);
    }
    ComPtr<IDeclareInfo> GetOrCreateDeclareInfo(const std::string& sdyf, const std::string& bblb) override {
        return inner_->GetOrCreateDeclareInfo(sdyf, bblb);
    }
    int32_t StoreDeclareInfo(IDeclareInfo* info, bool force, int32_t arg) override {
        return inner_->StoreDeclareInfo(info, force, arg);
    }
    int32_t DeleteDeclareInfo(IDeclareInfo* info, bool withDetail, int32_t arg) override {
        return inner_->DeleteDeclareInfo(info, withDetail, arg);
    }
    ComPtr<IDeclareInfoList> GetDeclareInfoList(int32_t which) override { return inner_->GetDeclareInfoList(which); }
    int32_t ReloadDeclareInfoList() override { return inner_->ReloadDeclareInfoList(); }
    bool RecordTest1(IDeclareInfo* info) override { return inner_->RecordTest1(info); }
    bool RecordTest2(IDeclareInfo* info) override { return inner_->RecordTest2(info); }
    int32_t GetCBBZ() override { return inner_->GetCBBZ(); }
    std::string GetMaxSDYF() override { return inner_->GetMaxSDYF(); }
    std::string GetCurSBYF() override { return inner_->GetCurSBYF(); }
    std::string GetCurSDYF() override { return inner_->GetCurSDYF(); }
    void SetCurSDYF(const std::string& sdyf) override { inner_->SetCurSDYF(sdyf); }
    int32_t GetCurXZBZ() override { return inner_->GetCurXZBZ(); }
    void SetCurXZBZ(int32_t value) override { inner_->SetCurXZBZ(value); }
    ComPtr<IEditableDeclareInfoList> NewDeclareInfoList() override { return inner_->NewDeclareInfoList(); }

protected:
    // Protected so that an override can still forward a call it decides not to change. The
    // reference keeps the wrapped service alive as long as the wrapper.
    ComPtr<IDeclareInfoService> inner_;
};

}  // namespace taxdecl::host
