// The side-file family of host services: what the package's side files
// read besides the report rows: the bureau's initialisation items,
// commercial health insurance, operators and tax reductions, each created
// when the library first asks for it.
#include "host/core/f_HostServices.h"
#include "host/jmxx/f_JMXXManager.h"
#include "host/sidefile/f_CZYManager.h"
#include "host/sidefile/f_DKDJManager.h"
#include "host/sidefile/f_SYJKBXManager.h"

namespace taxdecl::host {

void RegisterSideFileServices(THostContext& ctx) {
    RegisterPerRequest<TDKDJManager, IDKDJManager>(ctx);
    RegisterPerRequest<TSYJKBXManager, ISYJKBXManager>(ctx);
    RegisterPerRequest<TCZYManager, ICZYManager>(ctx);
    // A new tax-reduction manager per request: its loaded month belongs to
    // the one who asked.
    RegisterPerRequest<TJMXXManager, IJMXXManager>(ctx);
}

}  // namespace taxdecl::host
