#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {

IErrorInfo* NewHostErrorInfo() {
    // Makes a fresh record; detach hands its one reference to the caller.
    return MakeCom<THostErrorInfo>().detach();
}

}  // namespace taxdecl::host
