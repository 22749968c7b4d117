// Forwarding wrappers of the network manager and the media service: every
// call goes to the wrapped service, so that a subclass overrides only the
// calls it changes (f_FaultNet.h fails chosen ones; a test may script an
// answer).
#pragma once

#include <string>
#include <utility>

#include "frame/f_ManagerIntf.h"

namespace taxdecl::host {

class TNetManagerWrapper : public TInterfaced<INetManager> {
public:
    explicit TNetManagerWrapper(ComPtr<INetManager> inner) : inner_(std::move(inner)) {}

    ComPtr<IErrorInfo> GetErrorInfo() override { return inner_->GetErrorInfo(); }
    ComPtr<INetRequest> NewRequest(const std::string& tranId) override { return inner_->NewRequest(tranId); }
    int32_t Send(INetRequest* request) override { return inner_->Send(request); }
    std::string GetResponseFiles() override { return inner_->GetResponseFiles(); }

protected:
    ComPtr<INetManager> inner_;
};

class TCAManagerWrapper : public TInterfaced<ICAManager> {
public:
    explicit TCAManagerWrapper(ComPtr<ICAManager> inner) : inner_(std::move(inner)) {}

    ComPtr<IErrorInfo> GetErrorInfo() override { return inner_->GetErrorInfo(); }
    int32_t SaveSBFileToMedia(IStringList* paths, std::string& message) override {
        return inner_->SaveSBFileToMedia(paths, message);
    }
    int32_t GetDeclareCount() override { return inner_->GetDeclareCount(); }
    void SetDeclareCount(int32_t v) override { inner_->SetDeclareCount(v); }
    int32_t GetSecondCount() override { return inner_->GetSecondCount(); }
    void SetSecondCount(int32_t v) override { inner_->SetSecondCount(v); }

protected:
    ComPtr<ICAManager> inner_;
};

}  // namespace taxdecl::host
