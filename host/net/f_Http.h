// The HTTP client and server library as the host uses it. The installed
// library is built with TLS support; every unit must see the same class
// layout, so the switch is set here, before the library's header, and
// nothing else includes that header directly.
#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
