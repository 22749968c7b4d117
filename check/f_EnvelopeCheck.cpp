/*
 * Reads a declaration's envelope in blocks and checks it without building a document tree. One
 * scanner drives TServiceHandler over the service document; the text of its body is passed on to a
 * second scanner, which drives TRequestHandler over the request document inside. That handler
 * decodes ywbw as it arrives and keeps the archive in memory or, when large, in a temporary file.
 * CheckEnvelopeFile finishes the outer scan first, then the inner one, compares the declaration
 * numbers and hands the archive to the archive check. The service handler must live until that
 * check returns, because it owns the temporary file.
 */
#include "check/f_EnvelopeCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "check/f_Base64Stream.h"
#include "check/f_XmlScanner.h"

namespace taxdecl::check {

namespace {

constexpr size_t kFileBlock = 1 << 20;
// Body text is gathered to about this size before it goes to the second scanner, so that many
// small pieces do not each cost a call.
constexpr size_t kBodyBlock = size_t{64} * 1024;
// A decoded archive past this size goes on into a file beside the envelope,
// so that a large month's archive is never held in memory.
constexpr size_t kSpillBlock = size_t{4} << 20;

// The prefix is the document's free choice, so ns:sbxxbcrequest and sbxxbcrequest count as the
// same type.
std::string_view localType(std::string_view type) {
    size_t colon = type.find(':');
    return colon == std::string_view::npos ? type : type.substr(colon + 1);
}

// The request document of the body: taxML of type sbxxbcrequest holding
// jywysbh and one ywbw, whose Base64 text is decoded as it streams by.
class TRequestHandler final : public TXmlHandler {
public:
    void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view xsiType, int depth) override {
        if (depth == 0) {
            if (name != "taxML") scanner.Fail("请求报文的根元素为" + std::string(name) + "，应为taxML");
            else if (localType(xsiType) != "sbxxbcrequest")
                scanner.Fail("请求报文的类型为[" + std::string(xsiType) + "]，应为[sbxxbcrequest]");
            return;
        }
        // Only direct children of taxML are looked at; an element of the same name deeper down is
        // not mistaken for one of them.
        if (depth != 1) return;
        if (name == "ywbw") {
            if (++ywbwCount_ > 1) scanner.Fail("请求报文含有多个ywbw");
            inYwbw_ = true;
        } else if (name == "jywysbh") {
            inJywysbh_ = true;
            jywysbh_.clear();
        } else if (name == "sblxDm") {
            inSblx_ = true;
            sblxDm_.clear();
        } else if (name == "yzpzzlDm" || name == "version") {
            short_ = name == "yzpzzlDm" ? &yzpzzlDm_ : &version_;
            short_->clear();
        }
    }

    void OnEnd(TXmlScanner& scanner, std::string_view name, int depth) override {
        if (depth != 1) return;
        // Final can still give the last bytes, so it comes before the last spill. Once a file has
        // been started the remainder must go there too, however small, because the archive check
        // reads either the file or zip_, not both. An archive that never reached kSpillBlock stays
        // in memory.
        if (inYwbw_) {
            inYwbw_ = false;
            if (!badBase64_ && !decoder_.Final(zip_)) badBase64_ = true;
            if (badBase64_) scanner.Fail("ywbw不是有效的Base64文本");
            else if (spillFd_ >= 0) spill();
        }
        inJywysbh_ = inSblx_ = false;
        short_ = nullptr;
    }

    void OnText(TXmlScanner& scanner, std::string_view text, int depth) override {
        if (depth != 1) return;
        if (inSblx_) {
            // A piece that would take the value past 32 bytes is dropped without failing the scan,
            // unlike an overlong jywysbh below.
            if (sblxDm_.size() + text.size() <= 32) sblxDm_.append(text);
            return;
        }
        if (short_) {
            if (short_->size() + text.size() <= 32) short_->append(text);
            return;
        }
        if (inJywysbh_) {
            if (jywysbh_.size() + text.size() > 256) scanner.Fail("请求报文的jywysbh过长");
            else jywysbh_.append(text);
            return;
        }
        // After a decoding error the rest of the text is skipped, since the decoder's state no
        // longer means anything.
        if (!inYwbw_ || badBase64_) return;
        if (!decoder_.Update(text, zip_)) {
            badBase64_ = true;
            scanner.Fail("ywbw不是有效的Base64文本");
        } else if (zip_.size() >= kSpillBlock) {
            spill();
        }
    }

    TRequestHandler() = default;
    TRequestHandler(const TRequestHandler&) = delete;
    TRequestHandler& operator=(const TRequestHandler&) = delete;
    // The temporary file goes with the handler, on early returns as well. spillPath_ is therefore
    // valid only while the handler lives.
    ~TRequestHandler() override {
        if (spillFd_ >= 0) {
            ::close(spillFd_);
            ::unlink(spillPath_.c_str());
        }
    }

    // Where a large archive is put while it is checked; empty: memory.
    void SpillInto(const std::string& folder) { spillFolder_ = folder; }
    // Both are needed: after a spill zip_ is empty although the archive is not.
    bool Empty() const { return zip_.empty() && spilled_ == 0; }

    int ywbwCount_ = 0;
    std::string jywysbh_, sblxDm_, yzpzzlDm_, version_;
    // The decoded archive: in zip_, or (spilled_ > 0) all of it in the
    // file spillPath_; spillError_ set when that file could not be written.
    std::string zip_;
    std::string spillPath_, spillError_;
    uint64_t spilled_ = 0;

private:
    // Moves what zip_ holds to the end of the file, creating the file on first use. Without a
    // folder it does nothing and the archive keeps growing in zip_. After a failed write it does
    // not try again, as the file would then have a gap.
    void spill() {
        if (!spillError_.empty()) return;
        if (spillFd_ < 0) {
            if (spillFolder_.empty()) return;
            std::string name = (std::filesystem::path(spillFolder_) / ".ywbw-XXXXXX").string();
            // mkstemp replaces the X letters in place, so name holds the real path afterwards.
            int fd = ::mkstemp(name.data());
            if (fd < 0) {
                spillFolder_.clear();  // no room beside the envelope: memory then
                return;
            }
            spillFd_ = fd;
            spillPath_ = name;
        }
        // write may take less than it is given, so the loop goes on from done. An interrupted call
        // is repeated; a result of 0 counts as an error, which keeps the loop from running
        // forever.
        for (size_t done = 0; done < zip_.size();) {
            ssize_t n = ::write(spillFd_, zip_.data() + done, zip_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                spillError_ = n < 0 ? std::strerror(errno) : "write";
                return;
            }
            done += static_cast<size_t>(n);
        }
        spilled_ += zip_.size();
        zip_.clear();
    }

    std::string spillFolder_;
    int spillFd_ = -1;
    TBase64Stream decoder_;
    bool inYwbw_ = false, inJywysbh_ = false, inSblx_ = false, badBase64_ = false;
    std::string* short_ = nullptr;  // yzpzzlDm or version while it is read
};

// The service document: root service with head and body; the body's text
// (its CDATA sections joined) is the request document, fed on to a second
// scanner as it arrives.
class TServiceHandler final : public TXmlHandler {
public:
    TServiceHandler() : requestScanner_(request_) {}

    void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view, int depth) override {
        if (depth == 0) {
            if (name != "service") scanner.Fail("根元素为" + std::string(name) + "，应为service");
            return;
        }
        if (depth == 2 && inBody_) {
            scanner.Fail("body中应为请求报文文本，却含有元素" + std::string(name));
            return;
        }
        // The head's entries are expand elements at depth 2 with a name and a value at depth 3.
        // Other children set the pointer to null, so their text is not gathered.
        if (inHead_) {
            if (depth == 2 && name == "expand") {
                inExpand_ = true;
                entryName_.clear();
                entryValue_.clear();
            } else if (depth == 3 && inExpand_) {
                entryField_ = name == "name" ? &entryName_ : name == "value" ? &entryValue_ : nullptr;
            }
        }
        if (depth != 1) return;
        if (name == "head") sawHead_ = inHead_ = true;
        if (name == "body") {
            if (sawBody_) {
                scanner.Fail("含有多个body");
                return;
            }
            sawBody_ = inBody_ = true;
        }
    }

    void OnEnd(TXmlScanner&, std::string_view, int depth) override {
        if (depth == 3) entryField_ = nullptr;
        // The entry is judged at its end because name and value may come in either order. The
        // first non-empty value for a name is kept and later ones are ignored.
        if (depth == 2 && inExpand_) {
            inExpand_ = false;
            if (entryName_ == "jywysbh" && headWysbh_.empty()) headWysbh_ = entryValue_;
            if (entryName_ == "nsrsbh" && headNsrsbh_.empty()) headNsrsbh_ = entryValue_;
        }
        if (depth == 1) inHead_ = false;
        if (depth == 1 && inBody_) {
            // What is left below kBodyBlock must reach the second scanner before its Finish is
            // called, or the request document would seem cut off.
            flush();
            inBody_ = false;
        }
    }

    void OnText(TXmlScanner&, std::string_view text, int depth) override {
        if (depth == 3 && entryField_ != nullptr) {
            if (entryField_->size() + text.size() <= 256) entryField_->append(text);
            return;
        }
        if (depth != 1 || !inBody_) return;
        // An XML declaration is accepted only at the very start of a document, so leading blanks
        // are cut until the first other character. A body of blanks leaves the count at 0, which
        // is later reported as holding no request.
        if (bodyBytes_ == 0) {
            // Blanks around the request document's text are not part of it.
            size_t first = text.find_first_not_of(" \t\r\n");
            if (first == std::string_view::npos) return;
            text.remove_prefix(first);
        }
        bodyBytes_ += text.size();
        buffer_.append(text);
        if (buffer_.size() >= kBodyBlock) flush();
    }

    void flush() {
        // After a failure of the second scanner the text is thrown away, so the buffer stays small
        // while the outer document is read to its end. The error is reported by CheckEnvelopeFile.
        if (!buffer_.empty() && !requestScanner_.Failed()) requestScanner_.Feed(buffer_);
        buffer_.clear();
    }

    bool sawHead_ = false, sawBody_ = false, inBody_ = false;
    std::string headWysbh_, headNsrsbh_;
    size_t bodyBytes_ = 0;
    // Must stay declared before requestScanner_, which is constructed with it: members are built
    // in this order and destroyed in reverse.
    TRequestHandler request_;
    TXmlScanner requestScanner_;

private:
    std::string buffer_;
    bool inHead_ = false, inExpand_ = false;
    std::string entryName_, entryValue_;
    std::string* entryField_ = nullptr;
};

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A value already present wins, so facts set earlier are not overwritten.
void fill(std::string& field, const std::string& value) {
    if (field.empty()) field = trimmed(value);
}

// Compares whole pieces between commas, without trimming. In 12,34 the first piece is 12, the
// search goes on at index 3 and finds 34; the value 3 matches neither.
bool isOneOf(const std::string& value, const std::string& commaList) {
    size_t start = 0;
    for (;;) {
        size_t comma = commaList.find(',', start);
        size_t end = comma == std::string::npos ? commaList.size() : comma;
        if (std::string_view(commaList).substr(start, end - start) == value) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

}  // namespace

// Faults that leave nothing further to examine return at once; a wrong number is noted and the
// archive is still checked, so one call can give reasons of both kinds.
void CheckEnvelopeFile(const std::string& path, const std::string& fileName, const std::string& wysbh,
                       const TArchiveLimits& limits, std::vector<std::string>& reasons, TDeclarationFacts* facts) {
    const std::string prefix = "申报报文[" + fileName + "]：";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reasons.push_back(prefix + "无法读取");
        return;
    }
    TServiceHandler service;
    // The archive is most of the envelope: room for it, or for what is kept
    // before it goes to the file plus the most one block of the envelope
    // decodes to, once.
    in.seekg(0, std::ios::end);
    // Base64 turns four letters into three bytes. An envelope of 400,000 bytes reserves 300,000;
    // one of 8 MiB would give 6 MiB and is held to 5 MiB, the 4 MiB spill size plus one block. A
    // failed tellg gives -1 and reserves nothing.
    if (const std::streamoff size = in.tellg(); size > 0)
        service.request_.zip_.reserve(std::min(static_cast<size_t>(size) / 4 * 3, kSpillBlock + kFileBlock));
    // Must be set before the first Feed, since decoding may reach the spill size while the
    // envelope is still being read.
    service.request_.SpillInto(std::filesystem::path(path).parent_path().string());
    in.seekg(0, std::ios::beg);
    {
        // The inner scope frees this scanner and the block before the archive is checked.
        TXmlScanner scanner(service);
        std::string block(kFileBlock, '\0');
        while (in && !scanner.Failed()) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            // The last read usually comes up short and sets the stream's fail state, yet its bytes
            // count, so gcount decides and not the stream.
            if (in.gcount() > 0) scanner.Feed(block.data(), static_cast<size_t>(in.gcount()));
        }
        if (!scanner.Finish()) {
            reasons.push_back(prefix + "不是可接收的XML文档（" + scanner.Error() + "）");
            return;
        }
    }
    // Filled before the structure is judged, so the caller has the head's numbers even when the
    // body is refused.
    if (facts != nullptr) {
        fill(facts->headWysbh, service.headWysbh_);
        fill(facts->headNsrsbh, service.headNsrsbh_);
    }
    if (!service.sawHead_) reasons.push_back(prefix + "缺少head");
    if (!service.sawBody_) reasons.push_back(prefix + "缺少body");
    if (!service.sawHead_ || !service.sawBody_) return;
    if (service.bodyBytes_ == 0) {
        reasons.push_back(prefix + "body中没有请求报文");
        return;
    }
    // Comes after the outer Finish because the end of body passes on the last text.
    if (!service.requestScanner_.Finish()) {
        reasons.push_back(prefix + "body中的请求报文不可接收（" + service.requestScanner_.Error() + "）");
        return;
    }
    const TRequestHandler& request = service.request_;
    if (facts != nullptr) {
        fill(facts->jywysbh, request.jywysbh_);
        fill(facts->declarationType, request.sblxDm_);
        fill(facts->reportCode, request.yzpzzlDm_);
        fill(facts->version, request.version_);
    }
    if (request.ywbwCount_ == 0) {
        reasons.push_back(prefix + "请求报文缺少ywbw");
        return;
    }
    // With known numbers the request must carry one of them; without them its number is held
    // against the one in the envelope's head.
    if (!wysbh.empty() && !isOneOf(request.jywysbh_, wysbh))
        reasons.push_back(prefix + "请求报文的jywysbh[" + request.jywysbh_ + "]与申报流水号[" + wysbh + "]不符");
    if (wysbh.empty() && trimmed(request.jywysbh_) != trimmed(service.headWysbh_))
        reasons.push_back(prefix + "请求报文的jywysbh[" + request.jywysbh_ + "]与报文头的jywysbh[" +
                          service.headWysbh_ + "]不符");
    if (request.Empty()) {
        reasons.push_back(prefix + "ywbw为空");
        return;
    }
    // A partly written file would look like a damaged archive, so the failure is reported as such
    // and the archive is not judged.
    if (!request.spillError_.empty()) {
        reasons.push_back(prefix + "ywbw解码后无法暂存（" + request.spillError_ + "），未能检查");
        return;
    }
    if (request.spilled_ > 0) CheckBusinessArchiveFile(request.spillPath_, limits, reasons, facts);
    else CheckBusinessArchive(request.zip_, limits, reasons, facts);
}

}  // namespace taxdecl::check
