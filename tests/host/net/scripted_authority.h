// A scripted stand-in for the tax authority: an HTTP server on 127.0.0.1
// (ephemeral port) that records each request part by part, in order, and
// answers with the reply the test set. Stops when it goes out of scope.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/net/f_Http.h"

namespace taxdecl::test {

class TScriptedAuthority {
public:
    struct TReply {
        int status = 200;
        std::string body = R"({"code":0,"message":"已接收","files":[]})";
        int stallMs = 0;  // wait this long before answering
    };
    struct TPart {
        std::string name, filename, contentType, content;
    };
    struct TRequest {
        std::string method, path, contentType;
        std::vector<TPart> parts;
    };

    // Plain HTTP; with a certificate and key (PEM files) HTTPS.
    TScriptedAuthority(const std::string& certFile = "", const std::string& keyFile = "")
        : server_(certFile.empty() ? std::make_unique<httplib::Server>()
                                   : std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())),
          tls_(!certFile.empty()) {
        server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
            TRequest got{req.method, req.path, req.get_header_value("Content-Type"), {}};
            reader(
                [&](const httplib::MultipartFormData& part) {
                    got.parts.push_back({part.name, part.filename, part.content_type, {}});
                    return true;
                },
                [&](const char* data, size_t length) {
                    if (!got.parts.empty()) got.parts.back().content.append(data, length);
                    return true;
                });
            TReply reply;
            {
                std::unique_lock lock(mutex_);
                received_.push_back(std::move(got));
                reply = reply_;
                if (reply.stallMs > 0)
                    wake_.wait_for(lock, std::chrono::milliseconds(reply.stallMs), [this] { return stopping_; });
            }
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ > 0) thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() only acts on a running server: wait until it runs.
        for (int i = 0; i < 500 && port_ > 0 && !server_->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ~TScriptedAuthority() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    int Port() const { return port_; }
    std::string Url() const { return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_); }

    void Reply(TReply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    std::vector<TRequest> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_;
    std::thread thread_;
    int port_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    TReply reply_;
    std::vector<TRequest> received_;
};

}  // namespace taxdecl::test
