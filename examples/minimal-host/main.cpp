// A minimal host: the reference host opened over a database of its own,
// the service library loaded as the desktop application loads it, and the
// services the library registered listed. See docs/host.md.
#include <iostream>
#include <string>

#include "host/core/f_Host.h"
#include "host/core/f_ServiceLibrary.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: minimal-host DATABASE" << std::endl;
        return 2;
    }
    using namespace taxdecl;
    // 1. The host: database, host services and the published entry table.
    host::THostOptions options;
    options.dbPath = argv[1];
    std::string error;
    auto host = host::THost::Open(options, error);
    if (!host) {
        std::cerr << "cannot open the host: " << error << std::endl;
        return 1;
    }
    // 2. The library: it finds the published host while it is loaded, then
    // takes the application handle and the root service factory.
    host::TServiceLibrary library;
    if (!library.Load(SERVICE_LIBRARY, 1, host->Factory(), error)) {
        std::cerr << "cannot load " << SERVICE_LIBRARY << ": " << error << std::endl;
        return 1;
    }
    // 3. What it registered.
    std::cout << "service library " << SERVICE_LIBRARY << "\n";
    for (const auto& e : host::ListServiceClasses(host->Factory()->ServiceClasses().get()))
        std::cout << "  " << e.guid << "  " << e.className << "\n";
    // 4. The library goes before the host: its services hold references into it.
    library.Unload();
    host.reset();
    return 0;
}
