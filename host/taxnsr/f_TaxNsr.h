// One taxpayer (an NSRJCXXZB row) and a list of taxpayers. A taxpayer
// holds only the values the library asks for by getter and what tells
// whether it was employed in a month; any other column is read from its
// row when asked (GetValue). The taxpayer manager makes taxpayers in
// blocks (TObjectBlock): their texts sit in one buffer of the block, so a
// cache of many taxpayers stays small and takes few allocations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/f_GlobalIntf.h"
#include "frame/f_TaxNsrIntf.h"
#include "host/taxnsr/f_ObjectBlock.h"

namespace taxdecl::host {

class TRowReader;

// What the taxpayers of one block share.
struct TTaxNsrShared {
    ComPtr<IGlobalAccess> global;  // where GetValue finds the database
    int32_t kjywrid = 0;
    std::string texts;  // the texts of the block's taxpayers, one after another
};

// The values of a taxpayer row as read (views valid while the object is
// made).
struct TTaxNsrRow {
    int64_t NSRID = 0;
    std::string_view XM, ZZLX, ZZHM, NSRSBH, GJ;
    bool SFJWRY = false;
    int32_t TDHYBZ = 0;
    int32_t DJBZ = 0;
    // Employment as the month test reads it: SFGY = 1, and for each date
    // whether it is missing or empty (open), a blob (it sorts after every
    // text) or a text, then its first ten characters.
    enum TDate : uint8_t { DateOpen, DateBlob, DateText };
    bool employee = false;
    TDate rzsj = DateOpen, lzsj = DateOpen;
    std::string_view RZSJ, LZSJ;
    std::string_view GH, YZBM;  // employee number, postal code
};

// The registration values of a taxpayer, as read from its row; its texts
// sit in one buffer (a registration is kept for every registered
// taxpayer of a large month).
struct TTaxNsrRegistration {
    // Element names of GetRegInteger / GetRegText, in the order of their
    // columns RZQX, JNZW, JWZW, ZFD and LXDH, GDDHHM, EMAIL, JCJZDZ, GZDW,
    // RZQXQ, RZQXZ, YJLJDD, JWZFGGBDQ.
    static constexpr const char* IntegerElements[] = {"rzqx", "jnzw", "jwzw", "zfd"};
    static constexpr const char* TextElements[] = {"yddhhm", "gddhhm", "email", "jcjzdz", "gzdw",
                                                   "rzqxq",  "rzqxz",  "yjljdd", "jwzfggbdq"};
    static constexpr int TextCount = 9;
    Currency GRGBTZE;
    TDateTime LHSJ, YJLJSJ;
    int32_t XBDM = -1;
    int32_t integers[4] = {0, 0, 0, 0};
    uint32_t ends[TextCount] = {};  // where text i ends in texts
    bool SFGD = false, SFCJLSGL = false, RQBZ = false;
    std::string texts;

    std::string_view Text(int i) const {
        uint32_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(texts).substr(begin, ends[i] - begin);
    }
};

class TTaxNsr final : public TInterfaced<ITaxNsr> {
public:
    using TBlock = TObjectBlock<TTaxNsr, TTaxNsrShared>;
    enum TText { XM, ZZLX, ZZHM, NSRSBH, GJ, RZSJ, LZSJ, GH, YZBM, TextCount };

    // Appends the row's texts to the block's buffer.
    TTaxNsr(TBlock* block, const TTaxNsrRow& row);

    // References count on the block.
    int32_t AddRef() override { return block_->AddRef(); }
    int32_t Release() override { return block_->Release(); }

    std::string GetNSRID() override { return std::to_string(nsrid_); }
    std::string GetXM() override { return std::string(Text(XM)); }
    std::string GetZZLX() override { return std::string(Text(ZZLX)); }
    std::string GetZZHM() override { return std::string(Text(ZZHM)); }
    std::string GetNSRSBH() override { return std::string(Text(NSRSBH)); }
    std::string GetGJ() override { return std::string(Text(GJ)); }
    bool IsForeign() override { return (flags_ & Foreign) != 0; }
    int32_t GetTDHYBZ() override { return tdhybz_; }
    // Held columns from memory; others from the row (empty when the
    // column or the row does not exist, or the read fails).
    std::string GetValue(const std::string& column) override;
    // DJBZ is held (lists are scanned for it); the other registration
    // values are read when first asked and kept (defaults when the row
    // is missing): for one needing registration together with the others
    // of its block that need it, else from its row alone.
    int32_t GetDJBZ() override { return djbz_; }
    std::string GetGH() override { return std::string(Text(GH)); }
    std::string GetYZBM() override { return std::string(Text(YZBM)); }
    int32_t GetXBDM() override { return Registration().XBDM; }
    Currency GetGRGBTZE() override { return Registration().GRGBTZE; }
    bool GetSFGD() override { return Registration().SFGD; }
    bool GetSFCJLSGL() override { return Registration().SFCJLSGL; }
    bool GetRQBZ() override { return Registration().RQBZ; }
    TDateTime GetLHSJ() override { return Registration().LHSJ; }
    TDateTime GetYJLJSJ() override { return Registration().YJLJSJ; }
    int32_t GetRegInteger(const std::string& element) override;
    std::string GetRegText(const std::string& element) override;

    int64_t NSRID() const { return nsrid_; }
    int32_t KJYWRID() const { return block_->Shared().kjywrid; }
    // A held text (valid while the taxpayer lives).
    std::string_view Text(TText which) const {
        uint16_t begin = which == 0 ? 0 : ends_[which - 1];
        return std::string_view(block_->Shared().texts).substr(textAt_ + begin, ends_[which] - begin);
    }
    // An employee (SFGY = 1) employed in the month of these days
    // (yyyy-mm-dd): entered (RZSJ) empty or on/before lastDay, left (LZSJ)
    // empty or on/after firstDay; the first ten characters of a date are
    // compared as a text, as the database compares them.
    bool EmployedIn(std::string_view firstDay, std::string_view lastDay) const;

    // The registration columns, GH first, as ReadRegistration takes them.
    static const char* RegistrationColumnList();
    // Takes the registration values from the reader's row, its columns of
    // RegistrationColumnList from `at` on, instead of reading them later.
    void ReadRegistration(TRowReader& r, int32_t at);

private:
    const TTaxNsrRegistration& Registration();
    // Reads the registration values of the block's taxpayers needing
    // registration that have none yet, in one query.
    void readBlockRegistrations();

    enum : uint8_t { Foreign = 1, Employee = 2, RzsjBlob = 4, LzsjBlob = 8, RzsjText = 16, LzsjText = 32 };

    TBlock* block_;
    int64_t nsrid_;
    uint32_t textAt_;  // where the texts start in the block's buffer
    // ends_[i] is where text i ends, counted from textAt_ (texts past
    // 65535 bytes in all are cut).
    uint16_t ends_[TextCount];
    uint8_t flags_ = 0;
    int32_t tdhybz_;
    int32_t djbz_;
    std::unique_ptr<TTaxNsrRegistration> registration_;  // read when first asked
};

class TTaxNsrList final : public TInterfaced<ITaxNsrList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<ITaxNsr> Item(int32_t index) override;  // empty when out of range
    void Add(ITaxNsr* item) override;              // a null item is ignored
    void Clear() override { items_.clear(); }
    void Reserve(size_t n) { items_.reserve(n); }

private:
    std::vector<ComPtr<ITaxNsr>> items_;
};

}  // namespace taxdecl::host
