// taxauthd as a child process of a test and the requests sent to it:
// envelopes, business archives, withholding reports and the multipart
// post of docs/protocol.md.
#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "host/net/f_Http.h"
#include "tests/support/test_host.h"

// Starts taxauthd as a child process, builds the XML, zip and base64 payloads it receives, posts
// them over HTTP and reads back what it stored. Business documents go into a zip, the zip as
// base64 into a request document, and that document as CDATA text into an envelope, which is
// posted together with a JSON head. A TAuthd has to be alive around all of this, because its
// constructor learns the port that requests go to and its destructor stops the process. Answers
// come from two places: the HTTP reply, decoded into a TAnswer, and the verdict file under the
// store directory.
extern char** environ;

namespace taxdecl::test::authd {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string kTaxNs = "http://www.taxauthority.example/dataspec/";
inline const std::string kServiceNs = "http://www.taxauthority.example/spec/";
inline const std::string kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// A file that is missing or can't be opened reads as an empty string, the same as an empty file.
// The TAuthd constructor depends on this while it waits for the port file to appear.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- the simulated authority as a child process ------------------------

class TAuthd {
public:
    explicit TAuthd(std::vector<std::string> extraArgs = {}) {
        store_ = dir_.Path() + "store";
        const std::string portFile = dir_.Path() + "port";
        // Port 0 lets the system pick a free port, so several children can run at once. The port
        // chosen is then read from the port file.
        std::vector<std::string> args = {TAXDECL_AUTHD_PATH, "--listen", "127.0.0.1:0", "--store", store_,
                                         "--port-file", portFile};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        // The pointers refer to the strings inside args, so args must not grow or change between
        // here and posix_spawn. The closing null pointer marks the end of the argument list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 of the child go to files, which lets Output() and Errors() read them
        // at any time without a pipe that could fill up and block the child.
        posix_spawn_file_actions_addopen(&actions, 1, (dir_.Path() + "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_.Path() + "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself. With pid_ back at -1, Stop() does nothing
        // and Port() stays 0.
        if (rc != 0) {
            pid_ = -1;
            return;
        }
        // Waits up to 10 seconds for one of two events: text in the port file, or the end of the
        // child. If neither comes, port_ stays 0 while pid_ is kept, so the destructor still stops
        // the child.
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            std::string text = readFile(portFile);
            if (!text.empty()) {
                port_ = std::stoi(text);
                break;
            }
            // A child that ends before it reports a port is reaped here. Clearing pid_ keeps
            // Stop() from signalling a process number the system may have given to another
            // process.
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    // The body runs before the members are destroyed, so the child has ended by the time dir_,
    // which holds its store and output files, goes away.
    ~TAuthd() { Stop(SIGTERM); }

    int Port() const { return port_; }
    const std::string& Store() const { return store_; }
    std::string Output() const { return readFile(dir_.Path() + "out.txt"); }
    std::string Errors() const { return readFile(dir_.Path() + "err.txt"); }

    // Sends the signal to the child started here and waits for it; the
    // exit status, or nullopt when it did not stop within the time.
    std::optional<int> Stop(int sig, std::chrono::milliseconds within = 10s) {
        // Covers a failed start, an early exit and a second Stop(), so a test may stop the child
        // itself before the destructor does. The check also matters because kill() with 0 or -1
        // addresses whole groups of processes. A nullopt can therefore also mean that there was no
        // child to stop.
        if (pid_ <= 0) return std::nullopt;
        kill(pid_, sig);
        for (auto until = std::chrono::steady_clock::now() + within; std::chrono::steady_clock::now() < until;) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                // This is the raw waitpid status, not the exit code; callers take it apart with
                // WIFEXITED, WEXITSTATUS and WTERMSIG.
                return status_;
            }
            std::this_thread::sleep_for(5ms);
        }
        // SIGKILL can't be caught or ignored, so the blocking waitpid that follows comes to an end
        // and leaves no zombie behind.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        pid_ = -1;
        return std::nullopt;
    }

private:
    taxdecl::test::TTempDir dir_;
    std::string store_;
    pid_t pid_ = -1;
    int status_ = 0;
    int port_ = 0;
};

// ---- building requests -------------------------------------------------

inline std::string base64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. Five bytes need 4 * 2 + 1 = 9; the call returns 8, and the resize
    // drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

using TMembers = std::vector<std::pair<std::string, std::string>>;

// Writes the archive to a temporary directory and reads it back as bytes. Members keep the order
// of the list.
inline std::string makeZip(const TMembers& members) {
    taxdecl::test::TTempDir dir;
    const std::string path = dir.Path() + "a.zip";
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, bytes] : members) {
        // The last argument 0 leaves ownership with the caller. libzip reads the buffers when
        // zip_close writes the archive, so members must stay unchanged until then.
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
    return readFile(path);
}

// The amounts of a row in the order report() writes them, for the rows as well as for the totals.
// The rate sl1 is not among them; report() writes it separately and doesn't sum it.
inline const std::vector<std::string> kRowAmounts = {"sre",  "mssdje", "ylbxje",  "yilbxje",    "sybxje",     "zfgjjje",
                                              "ccyzje", "yxkcdfye", "sqkcxmqtje", "sqkcxmjehj", "jcfye", "zykcdjze",
                                              "ynssde", "ynse",  "jmse",    "yingkjse",   "ykjse",      "ybtse"};

// Turns the name of a row amount into the name of its total: "ybtse" becomes "hjYbtse".
inline std::string totalName(const std::string& row) {
    std::string t = "hj" + row;
    t[2] = static_cast<char>(std::toupper(t[2]));
    return t;
}

// Sums are kept in whole cents to avoid floating-point rounding. "8000.50" gives 8000 * 100 + 50 =
// 800050, "0.5" is padded to "50", and "5000" has no fraction and gives 500000. Digits after the
// second decimal are cut off, not rounded.
inline long long cents(const std::string& text) {
    size_t dot = text.find('.');
    long long whole = std::stoll(text.substr(0, dot));
    long long frac = dot == std::string::npos ? 0 : std::stoll((text.substr(dot + 1) + "00").substr(0, 2));
    return whole * 100 + frac;
}

using TValues = std::map<std::string, std::string>;

// A withholding report (standard or extended form) whose totals are the
// sums of the rows, except where totals overrides them ("" leaves one out).
inline std::string report(const std::vector<TValues>& rows, const TValues& totals = {}, bool extended = false) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<taxML xsi:type=\"kjgrsdsbgbYwbw\" xmlbh=\"String\" "
                    "bbh=\"v1.1\" xmlmc=\"String\" xsi:schemaLocation=\"" + kTaxNs + " TaxMLBDA0610135_v1.1.xsd\" "
                    "xmlns=\"" + kTaxNs + "\" xmlns:xsi=\"" + kXsiNs + "\"> <kjgrsdsbgbBzds>\r\n  <head>"
                    "<kjywrsbh>91330000MA0000000X</kjywrsbh><kjywrmc>甲公司</kjywrmc><kjrs>" +
                    std::to_string(rows.size()) + "</kjrs></head>\r\n  <body>\r\n   <kjgrsdsbgbs>";
    std::map<std::string, long long> sums;
    int xh = 0;
    for (const auto& row : rows) {
        x += "<kjgrsdsbgbMx><xh>" + std::to_string(++xh) + "</xh><sfmxsb>1</sfmxsb><nsrxm>张三</nsrxm>";
        for (const auto& name : kRowAmounts) {
            auto it = row.find(name);
            // An amount the row doesn't name is written as 0 and adds nothing to its sum, so a
            // test states just the amounts it cares about.
            std::string v = it == row.end() ? "0" : it->second;
            x += "<" + name + ">" + v + "</" + name + ">";
            if (name == "sl1") continue;
            sums[name] += cents(v);
        }
        x += "<sl1>0.2</sl1><bz></bz>";
        // The extension block repeats names of the row; they are not rows.
        if (extended) x += "<kjgrsdsbgbMxXpzd><sfgnry>Y</sfgnry><sre>999999</sre><ynse>5</ynse></kjgrsdsbgbMxXpzd>";
        x += "</kjgrsdsbgbMx>";
    }
    x += "</kjgrsdsbgbs>\r\n   <kjgrsdsbgbHj>";
    for (const auto& name : kRowAmounts) {
        const std::string t = totalName(name);
        std::string v;
        // Overrides are looked up by the name of the total, such as "hjYnse", not by that of the
        // row amount.
        if (auto it = totals.find(t); it != totals.end()) {
            if (it->second.empty()) continue;
            v = it->second;
        } else {
            // Formats the cents with two decimals. For kRows, ynse is 29000 + 9002 = 38002, which
            // gives 380 and 2, and the added zero makes it "380.02". The sign is written
            // separately because the division drops it for amounts below one unit: -5 cents
            // becomes "-0.05".
            long long c = sums[name];
            v = (c < 0 ? "-" : "") + std::to_string(std::llabs(c) / 100) + "." +
                (std::llabs(c) % 100 < 10 ? "0" : "") + std::to_string(std::llabs(c) % 100);
        }
        x += "<" + t + ">" + v + "</" + t + ">";
    }
    if (extended)
        x += "<kjgrsdsbgbHjXpzd><kjgrsdsbgbHjXpzdGn><sreHj>1</sreHj></kjgrsdsbgbHjXpzdGn></kjgrsdsbgbHjXpzd>";
    x += "</kjgrsdsbgbHj>\r\n  </body>\r\n  <bodyAffix>text</bodyAffix> </kjgrsdsbgbBzds></taxML>";
    return x;
}

// A small document whose root carries the given xsi:type. The inner text is inserted as it is, so
// it must already be well-formed XML.
inline std::string taxml(const std::string& type, const std::string& inner = "<a>1</a>") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<taxML xsi:type=\"" + type + "\" xmlbh=\"String\" xmlns=\"" +
           kTaxNs + "\" xmlns:xsi=\"" + kXsiNs + "\">" + inner + "</taxML>";
}

// Sample rows whose totals come out as sre 18000.50, jcfye 5000.00, ynse 380.02, jmse 10.01 and
// ybtse 290.00; the other totals are 0.00. One amount has no decimals, so both ways of writing a
// number occur.
inline const std::vector<TValues> kRows = {{{"sre", "10000.00"}, {"ynse", "290.00"}, {"ybtse", "290.00"}},
                                    {{"sre", "8000.50"}, {"jcfye", "5000"}, {"ynse", "90.02"}, {"jmse", "10.01"}}};

// The report comes first and has real content; the other three members carry a root type and a
// single placeholder element.
inline TMembers standardPackage() {
    return {{"TaxMLBd_BDA0610135.xml", report(kRows)},
            {"TaxML_I_GS_SB_010_Request.xml", taxml("sbbyzxxbcrequest")},
            {"TaxMLBd_BDA0610416.xml", taxml("zrrxxdjbkjYwbw")},
            {"TaxMLBd_kjbgbfjxxcj_v1.0.xml", taxml("kjgrsdsbgbFjxxcjYwbw")}};
}

// The request document inside the envelope's body, its own CDATA end split.
inline std::string requestDocument(const std::string& wysbh, const std::string& ywbwText,
                                   const std::string& yzpzzlDm = "BDA0610135", const std::string& version = "v1.1") {
    // The result is meant to be wrapped by envelopeWithBody. A plain "]]>" would end the
    // envelope's CDATA section too early, so it is split over two sections and comes back whole
    // once the envelope is parsed. Before that step the document is not well-formed by itself. The
    // payload must not contain "]]>" either, which base64 text can't.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML xsi:type=\"sbxxbcrequest\" xmlbh=\"String\" bbh=\"String\" "
           "xmlmc=\"String\" xsi:schemaLocation=\"" + kTaxNs + "TaxML_I_NF_SB_079_Request_V1.0.xsd\" xmlns=\"" + kTaxNs +
           "\" xmlns:xsi=\"" + kXsiNs + "\"><jywysbh>" + wysbh + "</jywysbh><yzpzzlDm>" + yzpzzlDm +
           "</yzpzzlDm><djxh>10113300000000001</djxh><sblxDm>0</sblxDm><version>" + version +
           "</version><ywbw><![CDATA[" + ywbwText + "]]]]><![CDATA[></ywbw></taxML>";
}

// The body travels as character data because it has an XML declaration of its own, which isn't
// allowed inside an element. It is not escaped here, so the caller has to split any "]]>" in it
// beforehand.
inline std::string envelopeWithBody(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<service xmlns=\"" + kServiceNs + "\" xmlns:xsi=\"" + kXsiNs +
           "\">\r\n<head>\r\n  <tran_id>6012</tran_id>\r\n  <channel_id>TAXDECL</channel_id>\r\n  <tran_seq>1</tran_seq>\r\n"
           "  <tran_date>20261222</tran_date>\r\n  <tran_time>183000000</tran_time>\r\n    <expand>        <name>version"
           "</name>        <value>v1.1</value>    </expand>  </head>\r\n<body><![CDATA[" + body + "]]></body>\r\n</service>";
}

inline std::string envelope(const std::string& wysbh, const TMembers& members) {
    return envelopeWithBody(requestDocument(wysbh, base64(makeZip(members))));
}

// The envelope of a declaration of another category, with its report's
// document code and version.
inline std::string envelopeOf(const std::string& wysbh, const TMembers& members, const std::string& yzpzzlDm,
                              const std::string& version = "v1.0") {
    return envelopeWithBody(requestDocument(wysbh, base64(makeZip(members)), yzpzzlDm, version));
}

// A payment certificate whose rows carry these taxes still to pay.
inline std::string certificate(const std::vector<std::string>& ybtse) {
    // Each tax becomes one sbbyzxx entry, written as given; an empty list leaves just the head.
    std::string inner = "<sbbyzxxHead>  <sfmxsb>1</sfmxsb></sbbyzxxHead>";
    for (const auto& tax : ybtse) inner += " <sbbyzxx><yjse>0</yjse><ybtse>" + tax + "</ybtse></sbbyzxx>";
    return taxml("sbbyzxxbcrequest", inner);
}

// The defaults tell failures apart: status 0 means no reply, while a real status with code -1
// means the body was not a JSON object with an integer code.
struct TAnswer {
    int status = 0;  // HTTP status, 0 when no answer came
    int code = -1;
    std::string message;
    std::vector<std::pair<std::string, std::string>> files;  // name, decoded bytes
};

// Malformed input gives an empty string, the same result as empty input.
inline std::string unbase64(const std::string& text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::string();
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off the length.
    // "QQ==" decodes to 3 bytes, has 2 padding signs and leaves the single byte "A".
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && pad < 2; --i) ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// Sends the head as a JSON part and the files as parts that all share the name "file". The timeout
// applies to reading the reply; writing has a fixed 20 seconds.
inline TAnswer post(int port, const std::string& tranId, const nlohmann::json& head,
             const std::vector<std::pair<std::string, std::string>>& files, std::chrono::milliseconds timeout = 20s) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(timeout);
    client.set_write_timeout(20s);
    httplib::MultipartFormDataItems items = {{"head", head.dump(), "", "application/json"}};
    for (const auto& [name, bytes] : files) items.push_back({"file", bytes, name, "application/octet-stream"});
    auto res = client.Post(("/tran/" + tranId).c_str(), items);
    TAnswer a;
    if (!res) return a;
    a.status = res->status;
    // With exceptions turned off, a body that isn't JSON gives a discarded value, which fails the
    // is_object test and leaves code at -1. The HTTP status isn't checked first, so an error reply
    // with a JSON body is decoded too.
    auto j = nlohmann::json::parse(res->body, nullptr, false);
    if (j.is_object() && j["code"].is_number_integer()) {
        a.code = j["code"].get<int>();
        a.message = j.value("message", "");
        EXPECT_TRUE(j["files"].is_array()) << res->body;
        if (j["files"].is_array())
            for (const auto& f : j["files"]) a.files.emplace_back(f.value("name", ""), unbase64(f.value("data", "")));
    }
    return a;
}

// The head for one declaration of the default category. Tests of another category replace params,
// whose BBLB entry names the category.
inline nlohmann::json headOf(const std::string& wysbh, const std::string& tranId = "6012") {
    return {{"tran_id", tranId}, {"channel", "TAXDECL"},       {"wysbh", wysbh},
            {"file_name", wysbh + ".zip"}, {"params", "QSRQ=20261101;ZZRQ=20261130;BBLB=SB0603"},
            {"nsrsbh", "91330000MA0000000X"}};
}

// The number goes into the head and the file name here, but the envelope has its own copy, so the
// caller must build it with the same wysbh unless a mismatch is wanted.
inline TAnswer declare(const TAuthd& authd, const std::string& wysbh, const std::string& envelopeBytes) {
    return post(authd.Port(), "6012", headOf(wysbh), {{wysbh + ".xml", envelopeBytes}});
}

// A verdict file that is missing or unreadable as JSON gives a discarded value instead of an
// exception; is_discarded() shows it.
inline nlohmann::json verdictOf(const TAuthd& authd, const std::string& wysbh) {
    return nlohmann::json::parse(readFile(authd.Store() + "/6012/" + wysbh + "/verdict.json"), nullptr, false);
}

// What the store holds besides its (empty) staging area.
inline std::vector<std::string> storedEntries(const TAuthd& authd) {
    std::vector<std::string> out;
    // The walk is recursive and lists directories as well as files, as paths relative to the
    // store. The order of a directory walk is unspecified, hence the sort before tests compare the
    // list.
    for (const auto& e : fs::recursive_directory_iterator(authd.Store())) {
        std::string rel = fs::relative(e.path(), authd.Store()).string();
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace taxdecl::test::authd
