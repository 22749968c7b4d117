// Base64 text decoded as it streams by, taken as the crypto library's
// stream decoder takes it (line breaks and blanks skipped, its padding
// rules), in pieces of any size.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace taxdecl::check {

class TBase64Stream {
public:
    TBase64Stream();
    ~TBase64Stream();
    TBase64Stream(const TBase64Stream&) = delete;
    TBase64Stream& operator=(const TBase64Stream&) = delete;

    // Appends what the piece decodes to; false (nothing appended) when the
    // text is not Base64.
    bool Update(std::string_view text, std::string& out);
    // After the last piece; false when the text ended where it may not.
    bool Final(std::string& out);

    // Whole groups of four letters are decoded here while the library's
    // decoder holds nothing (the same bytes, far faster). Off: every byte
    // goes through the library, to compare with.
    void DecodeRunsHere(bool on) { runsHere_ = on; }

private:
    struct TContext;
    std::unique_ptr<TContext> context_;
    bool runsHere_ = true;
};

}  // namespace taxdecl::check
