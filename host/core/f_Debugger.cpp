/*
 * Turns the library's diagnostics into lines of an spdlog logger that ends in a rotating file, or
 * in a null sink when there is no usable path. Message texts and the extra part of enter and leave
 * entries pass through the list of secrets on their way, so a value is masked only from the moment
 * it has been added. One level number drives both the logger's filter and the answer of IsActive.
 */
#include "host/core/f_Debugger.h"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>

namespace taxdecl::host {
namespace {

// The index doubles as spdlog's level number. "off" gives 5, which spdlog calls critical; since
// error (4) is the highest level written here, nothing passes. The match is exact, and unknown
// text such as "INFO" gives 2, info.
int ParseLevel(const std::string& level) {
    static const char* names[] = {"trace", "debug", "info", "warn", "error", "off"};
    for (int i = 0; i < 6; ++i)
        if (level == names[i]) return i;
    return 2;
}

std::string Line(const std::string& source, const std::string& text) {
    return source.empty() ? text : "[" + source + "] " + text;
}

}  // namespace

THostDebugger::THostDebugger(const std::string& logPath, const std::string& level) {
    static std::atomic<int> serial{0};
    std::string name = "taxhost-" + std::to_string(++serial);
    spdlog::sink_ptr sink;
    try {
        // Rotates at 5 MiB and keeps three older files beside the current one, about 20 MiB in
        // all.
        if (!logPath.empty())
            sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(logPath, 5 * 1024 * 1024, 3);
    } catch (const std::exception&) {
        sink.reset();  // an unwritable log folder must not stop the host
    }
    if (!sink) sink = std::make_shared<spdlog::sinks::null_sink_mt>();
    logger_ = std::make_shared<spdlog::logger>(name, sink);
    logger_->set_pattern("%Y-%m-%d %H:%M:%S.%e %l %v");
    // Errors reach the file at once; info and debug lines may stay buffered until Flush or the
    // destructor.
    logger_->flush_on(spdlog::level::warn);
    SetLevel(level);
}

THostDebugger::~THostDebugger() {
    if (logger_) logger_->flush();
}

void THostDebugger::SetLevel(const std::string& level) {
    level_ = ParseLevel(level);
    logger_->set_level(static_cast<spdlog::level::level_enum>(level_));
}

// True for trace, debug and info. At warn or error it is false although errors are still written.
bool THostDebugger::IsActive() { return level_ <= 2; }

void THostDebugger::EnterMethod(const std::string& method, const std::string& extra) {
    logger_->debug("-> {} {}", method, Redact(extra));
}

void THostDebugger::LeaveMethod(const std::string& method, const std::string& extra) {
    logger_->debug("<- {} {}", method, Redact(extra));
}

void THostDebugger::WriteMessage(const std::string& text, const std::string& source, int32_t) {
    // The text goes in as an argument of "{}" and not as the format, so braces inside it are
    // printed as they are.
    logger_->info("{}", Redact(Line(source, text)));
}

void THostDebugger::WriteErrorW(const std::string& text, const std::string& source, int32_t) {
    logger_->error("{}", Redact(Line(source, text)));
}

void THostDebugger::WriteError(const std::string& text, const std::string& source, int32_t) {
    logger_->error("{}", Redact(Line(source, text)));
}

void THostDebugger::AddSecret(const std::string& value) {
    // Very short values would mask ordinary words; secrets are longer.
    if (value.size() < 4) return;
    for (const auto& s : secrets_)
        if (s == value) return;
    secrets_.push_back(value);
}

std::string THostDebugger::Redact(const std::string& text) const {
    std::string out = text;
    for (const auto& s : secrets_) {
        // The search resumes behind the six asterisks: with the secret "abcd", "xabcdy" becomes
        // "x******y" and goes on at 7. Starting again at the same place would never end for a
        // secret made of asterisks.
        for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 6))
            out.replace(at, s.size(), "******");
    }
    return out;
}

void THostDebugger::Flush() { logger_->flush(); }

}  // namespace taxdecl::host
