// What the kernel counts on a TCP socket, apart from the HTTP library (its
// header and the kernel's cannot share a unit).
#pragma once

#include <cstdint>

namespace taxdecl::host {

// Bytes received on the connection so far; 0 when the kernel does not say.
uint64_t SocketBytesReceived(int fd);

}  // namespace taxdecl::host
