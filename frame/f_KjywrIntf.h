// The withholding agent: the current agent's information and the manager
// of all agents in the database.
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_Types.h"

namespace taxdecl {

// One withholding agent. Values not given a getter of their own are read
// by column name of the host's agent table (KJYWRXX), for example
// "SWJGMC" or "LXR"; an unknown column gives empty text.
struct IKjywrInfo : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{A15AB93B-8100-4AE9-AEEC-C4B1A14BFDD9}");
    virtual int32_t GetKJYWRID() = 0;
    virtual std::string GetKJYWRMC() = 0;  // name
    virtual std::string GetNSRSBH() = 0;   // taxpayer identification number
    virtual std::string GetDJXH() = 0;     // registration serial
    virtual std::string GetSWJGDM() = 0;   // tax authority code
    virtual std::string GetValue(const std::string& column) = 0;
    // False when no agent is selected (an empty database).
    virtual bool IsValid() = 0;
    // --- appended for the agent-information file ---
    // The indicator of the agent-information file: 0 = not sent.
    virtual int32_t GetKJYWRXXBZ() = 0;
    virtual bool GetSFSS() = 0;         // the SFSS indicator
    virtual Currency GetGSGBZE() = 0;   // share-capital total
};

struct IKjywrInfoList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{FBA93770-707A-437E-8F00-E1172E61D2E6}");
    virtual int32_t Count() = 0;
    virtual ComPtr<IKjywrInfo> Item(int32_t index) = 0;
};

struct IKjywrInfoManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{B87C6B38-FDDC-4316-9C4F-FBF0D438FEB0}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // Every agent of the database, ordered by KJYWRID.
    virtual ComPtr<IKjywrInfoList> GetAllKjywr() = 0;
    virtual ComPtr<IKjywrInfo> FindKjywr(int32_t kjywrid) = 0;  // empty when absent
};

}  // namespace taxdecl
