// taxauthd media-feedback: what the tax office does with a media declaration
// package brought to its counter. Every declaration in it is deciphered,
// checked and stored as a network declaration would be, and one feedback
// package for all of them is written for the clerk to take home.
#pragma once

#include "authority/f_AuthorityOptions.h"

namespace taxdecl::authority {

// The bureau cipher's key text when no key file is given: the host's
// default for its setting BureauCipherParam.
inline constexpr const char* kDefaultBureauKeyText = "taxdecl-bureau-v1";

// Runs the command; the exit code (0: the package's path printed on
// stdout; 1: nothing written, the reason on stderr).
int RunMediaFeedback(const TMediaFeedbackOptions& options);

}  // namespace taxdecl::authority
