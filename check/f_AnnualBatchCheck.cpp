/*
 * Checks an envelope holding many taxpayers' annual declarations by opening it layer by layer. The
 * envelope is read in blocks, its body text is cut into service documents as it arrives, and each
 * document is followed through request, Base64 and zip to the business file, whose amounts are
 * added up and compared with its totals. Faults are collected as reason texts, on the batch or on
 * the declaration concerned. A layer that cannot be opened ends the check of that one declaration,
 * while an unreadable envelope discards all declarations.
 */
#include "check/f_AnnualBatchCheck.h"

#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

#include "check/f_Amount.h"
#include "check/f_PackageCheck.h"
#include "check/f_XmlScanner.h"

namespace taxdecl::check {
namespace {

constexpr const char* kReportCode = "BDA0610009";
constexpr const char* kBusinessType = "nsdsewysnsrgrsdssbYwbw";
// Item name plus suffix gives the expected element name, and the order of both tables is the order
// required in the body. Element b * 11 + s must be kItems[b] + kSuffixes[s]; index 13, for
// example, is item 1 with suffix 2, "scjysdSdehj".
const char* const kItems[] = {"gzxj",   "scjysd", "cbczjysd", "lwbcsd", "gcsd", "txqsyfsd", "lxgxhlsd",
                              "cczlsd", "cczrsd", "gpzrsd",   "fwzrsd", "orsd", "qtsd"};
const char* const kSuffixes[] = {"Jnsde", "Jwsde", "Sdehj", "Ynssde", "Ynse", "Ykjse",
                                 "Dkse",  "Jmse",  "Ybse",  "Ytse",   "Bz"};
// Runs parallel to kSuffixes: entry s is the total of the column with suffix s, so the two tables
// must be changed together.
const char* const kTotals[] = {"jnsdehj", "jwsdehj", "allSdehj", "ynssdehj", "ynsehj", "ykjsehj",
                               "dksehj",  "jmsehj",  "ybsehj",   "ytsehj",   "bzHj"};
// The first ten columns of a block are amounts and are summed. The eleventh is checked by name
// only, which is why the block size is one larger.
constexpr size_t kAmounts = 10;
constexpr size_t kBlock = 11;

// Drops a namespace prefix without resolving it: "ns:abc" gives "abc", and a type without a colon
// is returned as it is.
std::string_view localType(std::string_view type) {
    size_t colon = type.find(':');
    return colon == std::string_view::npos ? type : type.substr(colon + 1);
}

// A service document or envelope: the head's transport elements, its
// expand entries (name -> value) and the body's text.
class TServiceHandler final : public TXmlHandler {
public:
    // Depth counts from 0 at the root, so head and body are at 1, transport elements and expand at
    // 2, and the name and value of an expand at 3. area_ remembers which depth 1 element is open,
    // since deeper elements are told apart by depth alone.
    void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view, int depth) override {
        if (depth == 0 && name != "service") scanner.Fail("根元素为" + std::string(name) + "，应为service");
        if (depth == 1) area_ = name == "head" ? TArea::Head : name == "body" ? TArea::Body : TArea::None;
        if (area_ == TArea::Head && depth == 2) {
            element_ = std::string(name);
            text_.clear();
            // Both are cleared so that an expand lacking its name or value does not take over the
            // previous one's.
            if (name == "expand") expandName_.clear(), expandValue_.clear();
        }
        // Starting the text afresh also discards the blanks between the children of expand.
        if (area_ == TArea::Head && depth == 3) {
            inner_ = std::string(name);
            text_.clear();
        }
    }
    void OnEnd(TXmlScanner&, std::string_view name, int depth) override {
        if (area_ == TArea::Head && depth == 3) {
            if (inner_ == "name") expandName_ = text_;
            if (inner_ == "value") expandValue_ = text_;
        }
        // An entry is stored when its element closes, as its text may come in several pieces. If a
        // name occurs twice, the later value replaces the earlier one.
        if (area_ == TArea::Head && depth == 2) {
            if (name == "expand")
                expands[expandName_] = expandValue_;
            else
                transport[element_] = text_;
        }
        if (depth == 1) area_ = TArea::None;
    }
    void OnText(TXmlScanner&, std::string_view text, int depth) override {
        // Takes text lying directly in body; text inside elements nested in body is ignored. The
        // inner document is therefore expected as character data, not as child elements.
        if (area_ == TArea::Body && depth == 1) {
            if (bodySink)
                bodySink(text);
            else
                body.append(text);
        } else if (area_ == TArea::Head && depth >= 2) {
            text_.append(text);
        }
    }

    std::map<std::string, std::string> transport, expands;
    std::string body;
    // When set, the body's text goes here as it comes instead of into body.
    std::function<void(std::string_view)> bodySink;

private:
    enum class TArea { None, Head, Body } area_ = TArea::None;
    std::string element_, inner_, text_, expandName_, expandValue_;
};

// The request document: its direct children's texts.
class TRequestHandler final : public TXmlHandler {
public:
    void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view xsiType, int depth) override {
        if (depth == 0) {
            if (name != "taxML")
                scanner.Fail("请求报文的根元素为" + std::string(name) + "，应为taxML");
            else if (localType(xsiType) != "sbxxbcrequest")
                scanner.Fail("请求报文的类型为[" + std::string(xsiType) + "]，应为[sbxxbcrequest]");
        }
        if (depth == 1) {
            current_ = std::string(name);
            if (values.count(current_)) scanner.Fail("请求报文含有多个" + current_);
            // Creates the entry even when the element is empty. The duplicate check above and the
            // later test for a present ywbw both rely on that.
            values[current_];
        }
    }
    void OnEnd(TXmlScanner&, std::string_view, int) override {}
    void OnText(TXmlScanner&, std::string_view text, int depth) override {
        if (depth == 1) values[current_].append(text);
    }
    std::map<std::string, std::string> values;

private:
    std::string current_;
};

// The annual business file: the head's values and the body's elements in
// their order.
class TBusinessHandler final : public TXmlHandler {
public:
    void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view xsiType, int depth) override {
        if (depth == 0 && (name != "taxML" || localType(xsiType) != kBusinessType))
            scanner.Fail(std::string("业务报文的类型应为[") + kBusinessType + "]");
        if (depth == 2) {
            area_ = name == "head" ? 1 : name == "body" ? 2 : 0;
            if (area_ == 2) bodyLine = scanner.Line();
        }
        if (depth == 3) {
            // body and lines grow together, so lines[i] is the line of body[i]. A vector is used
            // because checkBusiness judges order and repetition, which a map would hide.
            if (area_ == 2) body.emplace_back(std::string(name), std::string()), lines.push_back(scanner.Line());
            if (area_ == 1) headName_ = std::string(name), head[headName_];
        }
    }
    void OnEnd(TXmlScanner&, std::string_view, int depth) override {
        if (depth == 2) area_ = 0;
    }
    void OnText(TXmlScanner&, std::string_view text, int depth) override {
        if (depth != 3) return;
        if (area_ == 2 && !body.empty()) body.back().second.append(text);
        if (area_ == 1) head[headName_].append(text);
    }
    std::map<std::string, std::string> head;
    std::vector<std::pair<std::string, std::string>> body;
    std::vector<long> lines;  // of each body element
    long bodyLine = 0;

private:
    int area_ = 0;
    std::string headName_;
};

template <class Handler>
bool scan(Handler& handler, std::string_view text, std::string& error) {
    TXmlScanner scanner(handler);
    scanner.Feed(text);
    if (!scanner.Finish()) {
        error = scanner.Error();
        return false;
    }
    return true;
}

// Empty text is not a number here. The cast matters because isdigit is undefined for negative
// values, which bytes of UTF-8 text can be where char is signed.
bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// "TaxMLBd_BDA0610009_<type>_<number>_<17 digits>.xml".
bool isBusinessName(const std::string& name) {
    const std::string prefix = std::string("TaxMLBd_") + kReportCode + "_";
    // The shortest possible name: the prefix, 4 for ".xml", 18 for an underscore and 17 digits,
    // and 3 for a one-character type, an underscore and a one-character number. It keeps the
    // positions computed below inside the string.
    if (name.size() < prefix.size() + 4 + 18 + 3 || name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - 4, 4, ".xml") != 0) return false;
    std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (middle.size() < 18 + 3 || middle[middle.size() - 18] != '_' || !isDigits(middle.substr(middle.size() - 17)))
        return false;
    middle.resize(middle.size() - 18);
    // After the time stamp is cut off, the first underscore parts type from number, and neither
    // may be empty. Further underscores belong to the number.
    size_t sep = middle.find('_');
    return sep != std::string::npos && sep > 0 && sep + 1 < middle.size();
}

// The one member of the archive; false with the reason.
bool singleMember(const std::string& zipBytes, const TArchiveLimits& limits, std::string& name, std::string& bytes,
                  std::string& why) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller, so zipBytes must outlive the archive, as it does
    // within this function.
    zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        // Opening hands the source over to the archive only on success, so after a failure it must
        // be freed here.
        if (source) zip_source_free(source);
        why = "ywbw解码后不是有效的zip文件";
        return false;
    }
    // Covers every return below. Discarding closes the archive without trying to write anything
    // back.
    std::unique_ptr<zip_t, void (*)(zip_t*)> guard(archive, [](zip_t* z) { zip_discard(z); });
    if (zip_get_num_entries(archive, 0) != 1) {
        why = "业务报文压缩包应只有一个文件，却有" + std::to_string(zip_get_num_entries(archive, 0)) + "个";
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, 0, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
        why = "业务报文压缩包无法读取";
        return false;
    }
    // Copied because the name in st belongs to the archive, which is closed on return.
    name = st.name;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
        why = "业务报文[" + name + "]已加密";
        return false;
    }
    zip_file_t* file = zip_fopen_index(archive, 0, 0);
    if (!file) {
        why = "业务报文[" + name + "]无法读取";
        return false;
    }
    char buffer[64 * 1024];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
        // The limit is applied to the bytes really unpacked, not to the size the archive states.
        // At most one buffer is read beyond it: with a limit of 100 KB, reading stops at 128 KB.
        if (bytes.size() > limits.maxMemberBytes) break;
    }
    zip_fclose(file);
    // A negative count means the data could not be unpacked. It must be tested here, since the
    // loop ends the same way at the normal end of the member.
    if (n < 0 || bytes.size() > limits.maxMemberBytes) {
        why = "业务报文[" + name + "]无法读取或过大";
        return false;
    }
    return true;
}

bool amountOf(const std::string& text, TAmount& value) { return TAmount::Parse(text, value); }

// Strict Base64 as the host writes it: whole quads, padding only at the
// end, no other characters (OpenSSL's block decoder alone is lenient).
bool decodeBase64(const std::string& text, std::string& bytes) {
    static const auto alphabet = [] {
        std::array<bool, 256> in{};
        for (unsigned char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
            in[c] = true;
        return in;
    }();
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    size_t pad = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            // Padding may stand in the last two places only. Together with the next test, which
            // refuses a letter after padding, this turns down "A===" and "AB=C".
            if (i + 2 < text.size()) return false;
            ++pad;
            continue;
        }
        if (pad || !alphabet[c]) return false;
    }
    if (text.empty()) return true;
    bytes.resize(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0 || static_cast<size_t>(n) < pad) {
        bytes.clear();
        return false;
    }
    // The decoder returns three bytes for every quad and counts padding as zero bytes. "QQ=="
    // yields 3, and taking off 2 leaves the one real byte.
    bytes.resize(static_cast<size_t>(n) - pad);
    return true;
}

// The business file's blocks and totals.
void checkBusiness(const std::string& name, const std::string& bytes, bool withLines, TAnnualDeclaration& out) {
    TBusinessHandler handler;
    const auto& lines = handler.lines;
    // The host's reasons name the line in the business file; the
    // authority's keep their form.
    auto where = [&](long line) {
        if (!withLines || line <= 0) return "业务报文[" + name + "]：";
        return "业务报文[" + name + "]第" + std::to_string(line) + "行：";
    };
    std::string error;
    if (!scan(handler, bytes, error)) {
        out.reasons.push_back(where(0) + "不是可接收的XML文档（" + error + "）");
        return;
    }
    // Taken before the body is checked, so the year is known even when the body is refused.
    out.year = handler.head["sdnf"];
    const auto& body = handler.body;
    // 13 items of 11 elements plus 11 totals make 154. The exact count is settled first, because
    // the loops below index body and lines without further range checks.
    const size_t expected = std::size(kItems) * kBlock + kBlock;
    if (body.size() != expected) {
        out.reasons.push_back(where(handler.bodyLine) + "body应有" + std::to_string(expected) + "个元素，却有" +
                              std::to_string(body.size()) + "个");
        return;
    }
    TAmount sums[kAmounts];
    for (size_t b = 0; b < std::size(kItems); ++b) {
        for (size_t s = 0; s < kBlock; ++s) {
            const auto& [element, text] = body[b * kBlock + s];
            const std::string want = std::string(kItems[b]) + kSuffixes[s];
            if (element != want) {
                out.reasons.push_back(where(lines[b * kBlock + s]) + "第" + std::to_string(b * kBlock + s + 1) +
                                      "个元素为" + element + "，应为" + want);
                // Returns at the first wrong name: after a missing or additional element all later
                // ones would be shifted, and each would be reported too.
                return;
            }
            if (s == kBlock - 1) continue;
            TAmount v;
            if (!amountOf(text, v)) {
                out.reasons.push_back(where(lines[b * kBlock + s]) + want + "[" + text + "]不是金额");
                return;
            }
            // Sums run down a column over all items. Blank text parses as 0, so an empty amount is
            // accepted and adds nothing.
            sums[s] += v;
        }
    }
    const size_t base = std::size(kItems) * kBlock;
    TAmount income;
    long incomeLine = 0;
    for (size_t s = 0; s < kBlock; ++s) {
        const auto& [element, text] = body[base + s];
        if (element != kTotals[s]) {
            out.reasons.push_back(where(lines[base + s]) + "合计元素为" + element + "，应为" + kTotals[s]);
            return;
        }
        if (s == kBlock - 1) continue;
        TAmount total;
        if (!amountOf(text, total)) {
            out.reasons.push_back(where(lines[base + s]) + element + "[" + text + "]不是金额");
            return;
        }
        // A wrong total is recorded without returning, so one pass reports every total that
        // disagrees.
        if (!total.Matches(sums[s]))
            out.reasons.push_back(where(lines[base + s]) + "合计" + element + "为" + total.Text() + "，各项之和为" +
                                  sums[s].Text());
        // Column 2 is allSdehj. The threshold test uses this declared total, not the sum worked
        // out from the items.
        if (s == 2) income = total, incomeLine = lines[base + s];
    }
    TAmount threshold;
    // TAmount offers addition only, so the threshold is added as a negative amount. Exactly
    // 120000.00 leaves 0 and is reported; 120000.01 passes.
    TAmount::Parse("-120000.00", threshold);
    income += threshold;
    if (income.Sign() <= 0) out.reasons.push_back((withLines ? where(incomeLine) : std::string()) + "年所得未超过12万元");
}

void checkDocument(const std::string& number, const std::string& document, const TArchiveLimits& limits,
                   TAnnualDeclaration& out) {
    // Wrong values in the service head or request are recorded and the check goes on, while a
    // layer that cannot be opened returns, as nothing below it can be read.
    TServiceHandler service;
    std::string error;
    if (!scan(service, document, error)) {
        out.reasons.push_back("纳税人申报报文不是可接收的XML文档（" + error + "）");
        return;
    }
    auto& e = service.expands;
    // Indexing the map makes a missing entry an empty one, so the reason shows it as empty
    // brackets.
    if (e["dlfw"] != "Y") out.reasons.push_back("纳税人申报报文的dlfw为[" + e["dlfw"] + "]，应为[Y]");
    if (e["nsrsbh"] != e["dlrsbh"])
        out.reasons.push_back("纳税人申报报文的nsrsbh[" + e["nsrsbh"] + "]与dlrsbh[" + e["dlrsbh"] + "]不符");
    TRequestHandler request;
    if (!scan(request, service.body, error)) {
        out.reasons.push_back("请求报文不是可接收的XML文档（" + error + "）");
        return;
    }
    auto& v = request.values;
    if (v["jywysbh"] != number)
        out.reasons.push_back("请求报文的jywysbh[" + v["jywysbh"] + "]与报文头的[" + number + "]不符");
    if (v["yzpzzlDm"] != kReportCode)
        out.reasons.push_back("请求报文的yzpzzlDm为[" + v["yzpzzlDm"] + "]，应为[" + kReportCode + "]");
    // Any value other than "1", including a missing one, becomes 0 without a reason.
    out.declarationType = v["sblxDm"] == "1" ? 1 : 0;
    std::string zip;
    // The presence test must come first, because indexing would create the entry and make a
    // missing ywbw look like an empty one.
    if (!v.count("ywbw") || !decodeBase64(v["ywbw"], zip)) {
        out.reasons.push_back("ywbw不是有效的Base64文本");
        return;
    }
    std::string name, bytes, why;
    if (!singleMember(zip, limits, name, bytes, why)) {
        out.reasons.push_back(why);
        return;
    }
    if (!isBusinessName(name)) {
        out.reasons.push_back("业务报文名[" + name + "]不是TaxMLBd_BDA0610009_<证件类型>_<证件号码>_<时间>.xml");
        return;
    }
    checkBusiness(name, bytes, limits.memberLines, out);
}

}  // namespace

namespace {

// Cuts body text into service documents as it comes: at each top-level
// "</service>", CDATA sections and comments passed over. A mark that may
// be cut by the end of what came so far waits for the next text; Finish
// judges the rest as if the whole body had come at once.
class TDocumentSplitter {
public:
    explicit TDocumentSplitter(std::function<void(std::string&&)> onDocument) : onDocument_(std::move(onDocument)) {}

    // May be called with pieces of any size. Complete documents go to the callback before this
    // returns, and the unfinished rest stays in buffer_.
    void Add(std::string_view text) {
        buffer_.append(text);
        cut(false);
    }
    // False when text other than blanks is left over.
    bool Finish() {
        cut(true);
        // After the last cut, start_ is at the end of the last complete document, so anything but
        // blanks from there on is surplus or an unfinished document.
        for (size_t k = start_; k < buffer_.size(); ++k)
            if (!std::isspace(static_cast<unsigned char>(buffer_[k]))) return false;
        return depth_ == 0;
    }

private:
    // Scans on from i_, where the previous call stopped. With final set, no more text will come,
    // so a short or unclosed rest is judged as it stands instead of being kept waiting.
    void cut(bool final) {
        // compare uses fewer characters when the buffer ends early and then reports a difference,
        // so a mark reaching past the end simply does not match.
        auto startsWith = [&](size_t at, std::string_view mark) { return buffer_.compare(at, mark.size(), mark) == 0; };
        while (i_ < buffer_.size()) {
            // A section may span many calls; closing_ stays set until its end is found, and tags
            // inside it are not counted.
            if (!closing_.empty()) {
                size_t end = buffer_.find(closing_, searchAt_);
                if (end == std::string::npos) {
                    if (!final) {
                        const size_t tail = closing_.size() - 1;  // of a closing mark cut in two
                        // The last two characters are searched again next time, so "]]" at the end
                        // of one piece and ">" at the start of the next are found. Everything
                        // before them is skipped, which avoids searching a long section from its
                        // start with each new piece. The maximum keeps the search from moving back
                        // into the opening mark.
                        searchAt_ = std::max(searchAt_, buffer_.size() > tail ? buffer_.size() - tail : 0);
                        break;
                    }
                    i_ = buffer_.size();
                } else {
                    i_ = end + closing_.size();
                }
                closing_ = std::string_view();
                continue;
            }
            if (buffer_[i_] != '<') {
                size_t next = buffer_.find('<', i_);
                i_ = next == std::string::npos ? buffer_.size() : next;
                continue;
            }
            if (!final && buffer_.size() - i_ < 10) break;  // "</service>", the longest mark
            if (startsWith(i_, "<![CDATA[")) {
                closing_ = "]]>";
                // Nine characters is the length of the opening mark; the search for the end begins
                // behind it.
                searchAt_ = i_ + 9;
            } else if (startsWith(i_, "<!--")) {
                closing_ = "-->";
                searchAt_ = i_ + 4;
            } else if (startsWith(i_, "</service>")) {
                i_ += 10;
                // service elements may be nested, so a document ends only when the outermost one
                // closes. Text standing between two documents is handed over at the front of the
                // later one.
                if (--depth_ == 0) {
                    onDocument_(buffer_.substr(start_, i_ - start_));
                    start_ = i_;
                }
            } else if (startsWith(i_, "<service") && i_ + 8 < buffer_.size() &&
                       (buffer_[i_ + 8] == ' ' || buffer_[i_ + 8] == '>' || buffer_[i_ + 8] == '\r' ||
                        buffer_[i_ + 8] == '\n' || buffer_[i_ + 8] == '\t')) {
                // Counted only when a blank or ">" follows the name, so longer names such as
                // "<services>" do not raise the depth.
                ++depth_;
                i_ += 8;
            } else {
                ++i_;
            }
        }
        // What lies before the open document is done with.
        if (start_ > 0) {
            // All offsets count from the start of buffer_ and must move back with it. searchAt_
            // has a meaning only while a section is open, so it is left alone otherwise. Erasing
            // here keeps the buffer from growing with the whole batch.
            buffer_.erase(0, start_);
            i_ -= start_;
            if (!closing_.empty()) searchAt_ -= start_;
            start_ = 0;
        }
    }

    std::function<void(std::string&&)> onDocument_;
    std::string buffer_;
    // start_ is where the current document begins, i_ the next character to examine, and searchAt_
    // where the search for closing_ resumes. Outside cut, start_ is 0.
    size_t start_ = 0, i_ = 0, searchAt_ = 0;
    std::string_view closing_;  // the end of the section being passed over
    int depth_ = 0;
};

}  // namespace

// Takes the whole body in one piece. Documents are appended, and those already cut off stay in the
// vector even when the result is false.
bool SplitServiceDocuments(const std::string& body, std::vector<std::string>& documents) {
    TDocumentSplitter splitter([&](std::string&& document) { documents.push_back(std::move(document)); });
    splitter.Add(body);
    return splitter.Finish();
}

namespace {

// keepDocuments: whether each taxpayer's document is kept for the store.
// The envelope is read in blocks and each document checked once it is
// complete, so memory holds one document besides what is kept.
void checkBatch(const std::string& path, const std::string& fileName, const std::string& sbpch,
                const std::vector<std::string>& numbers, const TArchiveLimits& limits, bool keepDocuments,
                TAnnualBatch& batch) {
    const std::string where = "批次报文[" + fileName + "]：";
    const std::set<std::string> listed(numbers.begin(), numbers.end());
    // Held back until the envelope has been judged, so that the envelope's own reasons come first
    // and these are dropped if it turns out malformed.
    std::vector<std::string> documentReasons;
    auto onDocument = [&](std::string&& document) {
        TServiceHandler head;
        std::string number, error;
        {
            // Only the head is needed to tell whose document it is.
            size_t end = document.find("</head>");
            // Seven characters take in the closing head tag, and a closing service tag makes the
            // piece a complete document. The large body is thus not scanned just to learn the
            // number. Without a closing head tag the whole document is scanned.
            std::string headOnly = end == std::string::npos ? document : document.substr(0, end + 7) + "</service>";
            if (scan(head, headOnly, error)) number = head.expands["jywysbh"];
        }
        // A head that cannot be scanned leaves number empty and is reported here as well.
        if (number.empty() || !listed.count(number)) {
            documentReasons.push_back(where + "纳税人申报报文的jywysbh[" + number + "]不在jywysbhs中");
            return;
        }
        // The first document with a number stays; a later one is reported and not examined.
        if (batch.declarations.count(number)) {
            documentReasons.push_back(where + "纳税人申报报文[" + number + "]重复");
            return;
        }
        TAnnualDeclaration& declaration = batch.declarations[number];
        // The check has to come before the move below, which empties document.
        checkDocument(number, document, limits, declaration);
        if (keepDocuments) declaration.document = std::move(document);
    };
    TDocumentSplitter splitter(onDocument);
    TServiceHandler envelope;
    // Scanned body text goes straight to the splitter, which calls onDocument for each complete
    // document. Declarations are therefore filled in while the file is still being read.
    envelope.bodySink = [&](std::string_view text) { splitter.Add(text); };
    TXmlScanner scanner(envelope);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(size_t{64} * 1024);
    while (in && !scanner.Failed()) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually falls short and puts the stream in a failed state although it
        // delivered data, so the count decides and not the state.
        if (in.gcount() > 0) scanner.Feed(block.data(), static_cast<size_t>(in.gcount()));
    }
    if (!scanner.Finish()) {
        // A batch that is not well-formed is judged on that alone.
        batch.declarations.clear();
        batch.reasons.push_back(where + "不是可接收的XML文档（" + scanner.Error() + "）");
        return;
    }
    const bool clean = splitter.Finish();
    if (envelope.transport["tran_seq"] != sbpch)
        batch.reasons.push_back(where + "tran_seq[" + envelope.transport["tran_seq"] + "]与批次号[" + sbpch + "]不符");
    if (envelope.expands["sbpch"] != sbpch)
        batch.reasons.push_back(where + "sbpch[" + envelope.expands["sbpch"] + "]与批次号[" + sbpch + "]不符");
    std::string list;
    // The numbers are joined again and compared as one text, so a different order is reported as
    // well as a missing number.
    for (size_t i = 0; i < numbers.size(); ++i) list += (i ? "," : "") + numbers[i];
    if (envelope.expands["jywysbhs"] != list) batch.reasons.push_back(where + "jywysbhs与请求的申报序号不符");
    if (!clean) batch.reasons.push_back(where + "body中有多余的内容");
    batch.reasons.insert(batch.reasons.end(), documentReasons.begin(), documentReasons.end());
}

}  // namespace

// Keeps each listed taxpayer's document in the batch. A listed number whose document is absent
// gets no entry and no reason here, so the caller has to look for it in declarations.
void CheckAnnualBatch(const std::string& path, const std::string& fileName, const std::string& sbpch,
                      const std::vector<std::string>& numbers, const TArchiveLimits& limits, TAnnualBatch& batch) {
    checkBatch(path, fileName, sbpch, numbers, limits, true, batch);
}

// Each pair is the file name shown in reasons, then the path to read. All findings go into one
// flat list, and documents are not kept because only the reasons are wanted.
void CheckAnnualBatchPackage(const std::vector<std::pair<std::string, std::string>>& envelopes,
                             const std::string& sbpch, const std::string& wysbh, const TArchiveLimits& limits,
                             std::vector<std::string>& reasons) {
    if (wysbh.empty()) {
        reasons.push_back("批次申报没有申报序号");
        return;
    }
    if (envelopes.size() != 1) {
        reasons.push_back("批次申报应带一个报文，却有" + std::to_string(envelopes.size()) + "个文件");
        return;
    }
    const std::vector<std::string> numbers = SplitCommaList(wysbh);
    // The list is settled before the file is read: an empty number, one equal to the batch number
    // or a repeated one ends the check. "A1,,A2" fails on its empty middle entry.
    std::set<std::string> seen;
    for (const auto& n : numbers)
        if (n.empty() || n == sbpch || !seen.insert(n).second) {
            reasons.push_back("批次申报的申报序号[" + n + "]无效或重复");
            return;
        }
    TAnnualBatch batch;
    checkBatch(envelopes[0].second, envelopes[0].first, sbpch, numbers, limits, false, batch);
    reasons.insert(reasons.end(), batch.reasons.begin(), batch.reasons.end());
    // Follows the requested list rather than the map, so the reasons come in the caller's order
    // and a number without a declaration is noticed.
    for (const auto& n : numbers) {
        auto it = batch.declarations.find(n);
        if (it == batch.declarations.end()) {
            reasons.push_back("批次报文中没有申报序号[" + n + "]的纳税人申报");
            continue;
        }
        for (const auto& why : it->second.reasons) reasons.push_back("纳税人申报[" + n + "]：" + why);
    }
}

}  // namespace taxdecl::check
