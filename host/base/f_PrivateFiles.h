// Folders and files that hold the database, the log, work and temporary
// files: identities and secrets, so only the owner may reach them.
#pragma once

#include <string>
#include <system_error>

namespace taxdecl::host {

// Creates dir with its missing parents, each made here 0700 (folders that
// exist are left as they are). False with ec.
bool MakePrivateDir(const std::string& dir, std::error_code& ec);

// Creates the file empty with mode 0600 when it is missing; one that
// exists, belongs to this user and is open to others is narrowed to its
// owner's bits. Quietly does nothing it cannot do: opening the file then
// reports the problem.
void MakePrivateFile(const std::string& path);

}  // namespace taxdecl::host
