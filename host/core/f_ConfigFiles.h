// The configuration files of the host's configuration-file registry:
// stored enciphered with the ConfigFileKey setting in <data>/config/,
// registered under their names when the host opens, installed from the
// shipped plain text when missing.
#pragma once

#include <string>
#include <vector>

#include "host/core/f_HostServices.h"

namespace taxdecl::host {

struct TShippedConfigFile {
    std::string name;      // registry name, e.g. "GenReportDataConfig"
    std::string fileName;  // in <data>/config/
    std::string text;      // the plain default
};

const std::vector<TShippedConfigFile>& ShippedConfigFiles();

// Registers every shipped file and installs the missing ones.
void InstallConfigFiles(THostContext& ctx);

// Enciphers a plain file (checked to be well-formed XML) into the place
// of a registered name, replacing what was there. 0, or -1 with error.
int32_t InstallConfigFile(IGlobalAccess* global, IConfigFileRegistry* registry, const std::string& name,
                          const std::string& plainPath, std::string& error);
// Deciphers the registered file of a name into plainPath. 0 or -1.
int32_t ExportConfigFile(IGlobalAccess* global, IConfigFileRegistry* registry, const std::string& name,
                         const std::string& plainPath, std::string& error);

}  // namespace taxdecl::host
