// The HTTP side of the simulated authority: POST /tran/<tran_id> with the
// multipart request of docs/protocol.md, answered with the JSON object
// {code, message, files}.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "authority/f_ArchiveCheck.h"
#include "authority/f_AuthorityOptions.h"
#include "authority/f_DeclarationStore.h"
#include "host/net/f_Http.h"

namespace taxdecl::authority {

class TAuthorityServer {
public:
    TAuthorityServer(const TAuthorityOptions& options, TDeclarationStore& store);

    // Binds the listening socket; the bound port, or -1.
    int Bind();
    // Serves until Stop; false when the server could not run.
    bool Run();
    // Safe from any thread: ends Run and cuts short a stall in progress.
    void Stop();

private:
    struct TIncoming;

    void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    bool readRequest(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                     const std::string& staging, TIncoming& in);
    void stall();
    int injectedCode(uint64_t number) const;
    void log(const std::string& line);

    TAuthorityOptions options_;
    TDeclarationStore& store_;
    TArchiveLimits limits_;
    httplib::Server server_;
    std::atomic<uint64_t> declarations_{0};  // 6012 requests received
    std::mutex stopMutex_, logMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
};

// The answer object's text.
std::string AnswerJson(int code, const std::string& message);
// The text answered with an authority failure code given by --fail.
std::string FailureMessage(int code);

}  // namespace taxdecl::authority
