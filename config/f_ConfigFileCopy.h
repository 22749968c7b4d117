// Reading one of the shipped configuration files: the host's registry names
// it, the host deciphers it into an exclusive temporary copy, the caller
// parses that copy, and the copy is removed whatever happens.
#pragma once

#include <functional>
#include <string>

#include "frame/f_BusinessIntf.h"

namespace taxdecl {

// False with the error record set when the file is not registered or not
// there (ErrConfigFileMissing), or when the host could not decipher it (the
// host's own error). A missing host or registry, and load's exceptions,
// throw to the caller's method frame.
bool ReadConfigFileCopy(IErrorInfo* error, const char* name, const std::function<void(const std::string&)>& load);

}  // namespace taxdecl
