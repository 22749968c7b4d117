// Withholding agents: one agent's registration data (a KJYWRXX row), the
// list of all agents, the manager service and the helpers that add an
// agent and choose the current one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "frame/f_DBIntf.h"
#include "frame/f_KjywrIntf.h"
#include "frame/f_SysConfigIntf.h"

namespace taxdecl::host {

// The columns of KJYWRXX an agent may be given, in table order.
const std::vector<std::string>& KjywrColumns();

// Why value may not be stored in an agent's column (a control character
// or one XML cannot hold); empty when it may.
std::string KjywrValueProblem(const std::string& column, const std::string& value);

// One agent. The values are a snapshot of the row taken when the object
// was made; names are kept in upper case, so GetValue ignores case.
class TKjywrInfo final : public TInterfaced<IKjywrInfo> {
public:
    // An empty map makes the invalid "no agent" object.
    explicit TKjywrInfo(const std::map<std::string, std::string>& values = {});

    int32_t GetKJYWRID() override;
    std::string GetKJYWRMC() override { return GetValue("KJYWRMC"); }
    std::string GetNSRSBH() override { return GetValue("NSRSBH"); }
    std::string GetDJXH() override { return GetValue("DJXH"); }
    std::string GetSWJGDM() override { return GetValue("SWJGDM"); }
    std::string GetValue(const std::string& column) override;
    bool IsValid() override { return GetKJYWRID() > 0; }
    // KJYWRXXBZ; 1 when the column is empty or missing.
    int32_t GetKJYWRXXBZ() override;
    bool GetSFSS() override;         // SFSS other than empty or 0
    Currency GetGSGBZE() override;   // GSGBZE, 0 when not a number

private:
    std::map<std::string, std::string> values_;
};

class TKjywrInfoList final : public TInterfaced<IKjywrInfoList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<IKjywrInfo> Item(int32_t index) override;  // empty when out of range
    void Add(ComPtr<IKjywrInfo> item) { items_.push_back(std::move(item)); }

private:
    std::vector<ComPtr<IKjywrInfo>> items_;
};

// Reads the agent with that id; empty when absent. A failed query leaves
// its reason in error and gives empty.
ComPtr<IKjywrInfo> LoadKjywr(IDBMechanism* db, int32_t kjywrid, std::string& error);
// The agent whose id is the CurrentKJYWRID setting, else the one with the
// lowest KJYWRID, else the invalid empty agent. Never empty.
ComPtr<IKjywrInfo> LoadCurrentKjywr(IDBMechanism* db, ISysConfig* config, std::string& error);
// Inserts an agent from column name -> value (names in any case; only the
// columns of KjywrColumns; KJYWRMC and NSRSBH required; KJYWRID, when
// given, a positive whole number). Values are bound, never pasted.
// Returns the new KJYWRID, or -1 with the reason in error.
int32_t AddKjywr(IDBMechanism* db, const std::map<std::string, std::string>& values, std::string& error);

// The withholding-agent manager service. Failures of its queries are kept
// in its error record (code 1, the database's message).
class TKjywrInfoManager final : public TInterfaced<IKjywrInfoManager> {
public:
    TKjywrInfoManager(ComPtr<IDBMechanism> db, ComPtr<ISysConfig> config);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    ComPtr<IKjywrInfoList> GetAllKjywr() override;
    ComPtr<IKjywrInfo> FindKjywr(int32_t kjywrid) override;

    // The current agent (see LoadCurrentKjywr); never empty.
    ComPtr<IKjywrInfo> GetCurrentKjywr();
    // Makes an existing agent the current one (the CurrentKJYWRID
    // setting). 0, or -1 with the reason in the error record.
    int32_t SetCurrentKjywr(int32_t kjywrid);
    int32_t AddKjywr(const std::map<std::string, std::string>& values);

private:
    void fail(const std::string& message);

    ComPtr<IDBMechanism> db_;
    ComPtr<ISysConfig> config_;
    ComPtr<IErrorInfo> error_;
};

}  // namespace taxdecl::host
