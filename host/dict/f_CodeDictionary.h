// Code dictionaries: the names and authority codes of identity-document
// types (DM_ZZLX), income items (DM_SDXM) and countries (DM_GJ). A
// dictionary is named "ZZLX", "SDXM" or "GJ" (without regard to case);
// any other name is refused before a table name is formed from it.
#pragma once

#include <map>
#include <string>

#include "frame/f_GlobalIntf.h"
#include "frame/f_ManagerIntf.h"
#include "host/db/f_Statements.h"

namespace taxdecl::host {

class TCodeDictionary final : public TInterfaced<ICodeDictionary> {
public:
    explicit TCodeDictionary(ComPtr<IGlobalAccess> global);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // Empty when the code is unknown; an unknown dictionary or a failed
    // read also gives empty, with the reason in the error record.
    std::string GetName(const std::string& dictionary, const std::string& code) override {
        return lookup(dictionary, code, "MC");
    }
    std::string GetZZLXName(const std::string& code) override { return lookup("ZZLX", code, "MC"); }
    std::string GetValue(const std::string& dictionary, const std::string& code, const std::string& column) override;
    // DM_TDDM: the code of (dictionary, role); empty when none.
    std::string GetDesignatedCode(const std::string& dictionary, const std::string& role) override;
    // DM_ZZLX rows with YDJ = 1, in stored order.
    std::string GetPreRegisterZZLX() override;
    std::string GetSWJGDM(const std::string& dictionary, const std::string& code) override {
        return lookup(dictionary, code, "SWJGDM");
    }
    // The DM of the first stored row whose SWJGDM is swjgdm.
    std::string GetLocalCode(const std::string& dictionary, const std::string& swjgdm) override;

private:
    std::string lookup(const std::string& dictionary, const std::string& code, const char* column);
    // Reads the first value of the statement's first row (with separator:
    // every row's value, each followed by it) and keeps it under key.
    std::string cached(const std::string& key, const std::string& sql, const TBindParams& bind,
                       const char* separator = nullptr);
    // Dictionaries are small and read per report row: answers are kept.
    std::map<std::string, std::string> cache_;

    ComPtr<IGlobalAccess> global_;
    ComPtr<IErrorInfo> error_;
};

}  // namespace taxdecl::host
