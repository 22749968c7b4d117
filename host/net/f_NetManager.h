// The host's network manager: sends a request to the tax authority as one
// HTTP transaction (docs/protocol.md) and keeps the answer's code, message
// and files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/f_GlobalIntf.h"

namespace taxdecl::host {

// Limits on what an answer may make the host write.
inline constexpr size_t MaxAnswerFiles = 1000;
inline constexpr size_t MaxAnswerBytes = size_t(256) << 20;
// The answer as received (its files in Base64), unless a setting says less.
inline constexpr size_t DefaultMaxAnswerBytes = size_t(400) << 20;
// A declaration's answer with code 0 whose rest cannot be read: the
// authority took it in, so the record stays locked (this is no failure
// code of the authority's).
inline constexpr int32_t ReceivedAnswerUnreadable = 9998;
// A declaration whose request went out whole but whose answer never came
// (timeout, deadline, dropped connection, an answer past the size limit):
// the authority may hold it, so the record stays locked with its in-flight
// marker until reconciliation asks the authority (no failure code either).
inline constexpr int32_t SentAnswerMissing = 9997;

// Settings: "authority.url", "authority.connect_timeout_ms",
// "authority.read_timeout_ms" (also the write timeout; each wait restarts
// it), "authority.deadline_ms" (the whole transaction),
// "authority.max_answer_bytes", "authority.ca_file";
// the channel is "VoidChannelId" for the void transaction ("VoidTranId")
// and "DeclareChannelId" for every other one.
class TNetManager final : public TInterfaced<INetManager> {
public:
    // global is not owned: the global-access service holds this manager.
    explicit TNetManager(IGlobalAccess* global);

    // Holds the last Send's code and message (code -1 when nothing
    // answered).
    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    ComPtr<INetRequest> NewRequest(const std::string& tranId) override;
    // The answer's code. -1 when no answer came: a URL that is invalid or
    // plain to a host other than this machine (refused before connecting),
    // an unreadable request file or a bad file name, connection refused,
    // timeout, the transaction's deadline, an answer past the size limit
    // (receiving stops there), TLS failure; the message names the URL and
    // the reason. The request files are read as they are sent. A
    // declaration that went out whole gets SentAnswerMissing instead.
    // 9999 for an answer that is not HTTP 200 with the answer object, that
    // has a file name breaking the rules, too many or too large files, or
    // whose files cannot be written, except ReceivedAnswerUnreadable for a
    // declaration's answer with code 0. Otherwise the authority's code and
    // message (control characters made "?", cut when long), with its files
    // saved in a new folder of the work directory.
    int32_t Send(INetRequest* request) override;
    // Full paths of the last answer's files, each followed by CR LF.
    std::string GetResponseFiles() override;

private:
    struct TAnswerFile {
        std::string name, bytes;
    };

    int32_t noAnswer(const std::string& url, const std::string& reason);
    int32_t answerMissing(const std::string& url, const std::string& reason);
    int32_t unrecognised(int status, const std::string& detail);
    // Parses the body into code, message and files; false with a detail
    // text when it is not the answer object.
    bool parseAnswer(const std::string& body, int32_t& code, std::string& message, std::vector<TAnswerFile>& files,
                     std::string& detail);
    // Writes the files into a new folder of the work directory.
    bool saveFiles(const std::string& tranId, const std::vector<TAnswerFile>& files, std::string& detail);

    // An answer to a declaration ends its in-flight marker.
    void answered(const std::string& wysbh, int32_t code);

    IGlobalAccess* global_;
    ComPtr<IErrorInfo> error_;
    std::vector<std::string> responseFiles_;
};

}  // namespace taxdecl::host
