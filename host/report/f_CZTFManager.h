// The unified-payment amounts of the current agent (TYFFXX): the month's
// tax payable (DYYNSE) and the tax withheld (DYYKJSE) of a partition.
// A month without a row has 0; a failed read gives 0 with the reason in
// the error record.
#pragma once

#include "frame/f_GlobalIntf.h"
#include "frame/f_ReportIntf.h"

namespace taxdecl::host {

class TCZTFManager final : public TInterfaced<ICZTFManager> {
public:
    explicit TCZTFManager(ComPtr<IGlobalAccess> global);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    Currency GetCurMonthYNSE(const std::string& sdyf, int32_t cbbz) override { return amount("DYYNSE", sdyf, cbbz); }
    Currency GetCurMonthYKJSE(const std::string& sdyf, int32_t cbbz) override {
        return amount("DYYKJSE", sdyf, cbbz);
    }

private:
    Currency amount(const char* column, const std::string& sdyf, int32_t cbbz);

    ComPtr<IGlobalAccess> global_;
    ComPtr<IErrorInfo> error_;
};

}  // namespace taxdecl::host
