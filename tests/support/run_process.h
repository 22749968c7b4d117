// Runs a program with an argument vector (never a shell) and collects its
// exit code and output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace taxdecl::test {

struct TProcessResult {
    int exitCode = -1;
    std::string out, err;
};

// env entries are added to (or replace in) the current environment.
TProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                          int timeoutSeconds = 60);

}  // namespace taxdecl::test
