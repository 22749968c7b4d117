// The HTTP side of the simulated authority: POST /tran/<tran_id> with the
// multipart request of docs/protocol.md, answered with the JSON object
// {code, message, files}.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "authority/f_ArchiveCheck.h"
#include "authority/f_AuthorityOptions.h"
#include "authority/f_DeclarationStore.h"
#include "authority/f_GuardedServer.h"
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

    using TFiles = std::vector<std::pair<std::string, std::string>>;  // name, bytes

private:
    // What a request brought, read by readRequest.
    struct TIncoming {
        std::string head;
        bool sawHead = false;
        std::vector<std::string> files;  // names, in request order
        TFiles memoryFiles;              // with TSink::Memory
        std::string invalid;             // why the request cannot be taken in
        bool oversize = false;
        bool storeFailed = false;
        uint64_t bytes = 0;
    };
    // Where the files of a request go: nowhere, the staging folder, memory.
    enum class TSink { Discard, Staging, Memory };

    void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void handleDeclaration(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                           uint64_t number);
    void handleFeedback(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                        uint64_t number);
    void handleVoid(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                    uint64_t number);
    // An annual proxy batch (a head with "sbpch"): the batch stored under
    // its number and each taxpayer's declaration under his. True when the
    // staging folder was taken over.
    bool handleAnnualBatch(httplib::Response& res, uint64_t number, const std::string& staging, const TIncoming& in);
    bool readRequest(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                     TSink sink, const std::string& staging, uint64_t limit, TIncoming& in);
    // readRequest, then what every transaction does before its own work:
    // an oversize or unreadable request answered 9999, the stall, an
    // injected failure answered. False when the request was answered.
    bool takeRequest(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                     const std::string& tranId, uint64_t number, TSink sink, const std::string& staging,
                     uint64_t limit, TIncoming& in);
    void answer(httplib::Response& res, const std::string& tranId, uint64_t number, int code,
                const std::string& message, const TFiles& files = {}, const std::string& note = std::string());
    void stall(const std::string& tranId);
    // Held by a request from the end of its reading until it is answered:
    // bounds the memory and processors the checks of concurrent requests
    // take, while any number of connections may still be reading.
    void takeCheckSlot();
    void giveCheckSlot();
    // The request number of this transaction (from 1), 0 for a transaction
    // that nothing counts.
    uint64_t countRequest(const std::string& tranId);
    int injectedCode(const std::string& tranId, uint64_t number) const;
    // Feedback requests that asked for a declaration so far, this one included.
    uint64_t countPoll(const std::string& wysbh);
    void log(const std::string& line);

    TAuthorityOptions options_;
    TDeclarationStore& store_;
    TArchiveLimits limits_;
    TGuardedServer server_;
    std::mutex slotMutex_;
    std::condition_variable slotFree_;
    size_t slotsTaken_ = 0;
    std::mutex countMutex_;
    std::map<std::string, uint64_t> requests_;  // per transaction id
    std::map<std::string, uint64_t> polls_;     // per unique declaration number
    std::mutex stopMutex_, logMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
};

// The answer object's text; files are Base64-encoded into it.
std::string AnswerJson(int code, const std::string& message, const TAuthorityServer::TFiles& files = {});
// The text answered with an authority failure code given by --fail.
std::string FailureMessage(int code);

}  // namespace taxdecl::authority
