// The authority's own checks (check/) run on every declaration package
// before it leaves the host: a package the authority would refuse is
// neither sent nor saved on the medium, and the declaration fails as when
// its package could not be built.
#pragma once

#include <string>
#include <vector>

#include "frame/f_GlobalIntf.h"
#include "frame/f_ManagerIntf.h"
#include "frame/f_SysConfigIntf.h"

namespace taxdecl::host {

inline constexpr const char* PackageRefusedText = "申报包未通过税务机关的检查，未发送：";
inline constexpr const char* MediaPackageRefusedText = "介质申报包未通过税务机关的检查：";

// What the authority would refuse a declaration request for (its files,
// checked as the authority checks a received declaration); empty when it
// would accept it. An annual batch (a batch number in the head) is checked
// as the authority checks a batch: a reason of one taxpayer refuses him,
// and the batch does not go.
std::vector<std::string> CheckDeclarationRequest(INetRequest* request);

// The same as the gate of a send: true when the request may go; otherwise
// false with error set (code -1, PackageRefusedText and the reasons, one a
// line: the envelope or member, the parser's line where it gave one, and
// the reason).
bool PassPackageGate(INetRequest* request, IErrorInfo* error);

// The media packages (zips of <number>00040.zip, each the bureau-enciphered
// zip of a declaration's envelope), each declaration checked as above;
// scratch files go to a private folder under dataDir's tmp/ and are
// removed. True when all would be accepted; otherwise false with refused
// (MediaPackageRefusedText and the reasons).
bool CheckMediaPackages(IStringList* paths, ISysConfig* config, const std::string& dataDir, std::string& refused);

// While one lives, the gates pass everything: for a transport whose own
// tests carry stand-in files rather than packages. Nothing in the host or
// the command makes one.
class TPackageGateOff {
public:
    TPackageGateOff();
    ~TPackageGateOff();
    TPackageGateOff(const TPackageGateOff&) = delete;
    TPackageGateOff& operator=(const TPackageGateOff&) = delete;
};

}  // namespace taxdecl::host
