// taxauthd: the simulated tax authority. Listens on a loopback address,
// prints the bound port and serves until SIGTERM or SIGINT; or, as
// "taxauthd media-feedback ...", answers one media declaration package.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <libxml/parser.h>
#include <thread>

#include "authority/f_AuthorityOptions.h"
#include "authority/f_AuthorityServer.h"
#include "authority/f_DeclarationStore.h"
#include "authority/f_MediaFeedback.h"

using namespace taxdecl::authority;

namespace {

// Writes the bare port number beside the target and renames it into place,
// so a reader never sees a partial file.
bool writePortFile(const std::string& path, int port) {
    const std::string tmp = path + ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << port;
        out.close();
        if (!out) return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "media-feedback") {
        TMediaFeedbackOptions options;
        if (int rc = ParseMediaFeedbackOptions(argc - 1, argv + 1, options); rc >= 0) return rc;
        xmlInitParser();
        int rc = RunMediaFeedback(options);
        xmlCleanupParser();
        return rc;
    }
    TAuthorityOptions options;
    if (int rc = ParseAuthorityOptions(argc, argv, options); rc >= 0) return rc;

    // The stop signals are taken by one thread with sigwait; every other
    // thread (the server's workers included) inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    xmlInitParser();

    TDeclarationStore store;
    std::string error;
    if (!store.Open(options.store, error)) {
        std::cerr << "taxauthd: " << error << "\n";
        return 1;
    }
    TAuthorityServer server(options, store);
    int port = server.Bind();
    if (port <= 0) {
        std::cerr << "taxauthd: cannot listen on " << options.host << ":" << options.port << "\n";
        return 1;
    }
    if (!options.portFile.empty() && !writePortFile(options.portFile, port)) {
        std::cerr << "taxauthd: cannot write the port file " << options.portFile << "\n";
        return 1;
    }
    const bool v6 = options.host.find(':') != std::string::npos;
    std::cout << "listening on " << (v6 ? "[" + options.host + "]" : options.host) << ":" << port << std::endl;

    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.Stop();
    });
    bool ran = server.Run();
    // Run also ends without a signal when the server fails; wake the
    // stopper then so that it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread): the stopper waits for it in sigwait
    stopper.join();
    xmlCleanupParser();
    return ran ? 0 : 1;
}
