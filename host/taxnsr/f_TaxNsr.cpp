/*
 * Gives out a taxpayer's values from three sources: texts and flags packed at construction,
 * registration values fetched on first use and then kept, and other columns by a fresh query of
 * the row. The short texts of a block's taxpayers lie end to end in one shared buffer, each
 * taxpayer holding only its start and the end offset of each text. Registration values are read
 * for the block in one pass where possible, which relies on the block being in NSRID order. A
 * failed database read surfaces as an empty or default value, not as an exception.
 */
#include "host/taxnsr/f_TaxNsr.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

#include "host/base/f_Names.h"
#include "host/db/f_RowReader.h"

namespace taxdecl::host {

// The shared buffer may move while it grows, so the taxpayer keeps positions in it and never a
// pointer or view.
TTaxNsr::TTaxNsr(TBlock* block, const TTaxNsrRow& row)
    : block_(block), nsrid_(row.NSRID), tdhybz_(row.TDHYBZ), djbz_(row.DJBZ) {
    // The ends are held in 16 bits, so a taxpayer's texts together may not pass 65535 bytes.
    constexpr size_t limit = UINT16_MAX;
    std::string& texts = block_->Shared().texts;
    textAt_ = static_cast<uint32_t>(texts.size());
    const std::string_view parts[TextCount] = {row.XM,     row.ZZLX, row.ZZHM, row.NSRSBH, row.GJ,
                                               row.RZSJ,   row.LZSJ, row.GH,   row.YZBM};
    size_t used = 0;
    for (int i = 0; i < TextCount; ++i) {
        // With 65530 bytes used, a part of 10 bytes keeps 5 and the later ones come out empty. The
        // ends therefore never decrease, which Text needs when it subtracts one from the next.
        std::string_view part = parts[i].substr(0, limit - used);
        texts.append(part);
        used += part.size();
        ends_[i] = static_cast<uint16_t>(used);
    }
    if (row.SFJWRY) flags_ |= Foreign;
    if (row.employee) flags_ |= Employee;
    // A date with neither its blob nor its text bit set is open, and EmployedIn lets it pass.
    if (row.rzsj == TTaxNsrRow::DateBlob) flags_ |= RzsjBlob;
    if (row.rzsj == TTaxNsrRow::DateText) flags_ |= RzsjText;
    if (row.lzsj == TTaxNsrRow::DateBlob) flags_ |= LzsjBlob;
    if (row.lzsj == TTaxNsrRow::DateText) flags_ |= LzsjText;
}

bool TTaxNsr::EmployedIn(std::string_view firstDay, std::string_view lastDay) const {
    if (!(flags_ & Employee)) return false;
    // A blob sorts after any text: never on/before the last day, always
    // on/after the first.
    if (flags_ & RzsjBlob) return false;
    // An entry of 2024-03-01 sorts after a last day of 2024-02-29, so that month is refused; an
    // entry on the last day itself passes.
    if ((flags_ & RzsjText) && Text(RZSJ).compare(lastDay) > 0) return false;
    if ((flags_ & LzsjText) && Text(LZSJ).compare(firstDay) < 0) return false;
    return true;
}

std::string TTaxNsr::GetValue(const std::string& column) {
    // Both the comparisons below and the field lookup work on the upper-case name, so "xm" and
    // "XM" are the same column.
    std::string name = UpperAscii(column);
    if (name == "NSRID") return GetNSRID();
    if (name == "KJYWRID") return std::to_string(KJYWRID());
    if (name == "XM") return GetXM();
    if (name == "ZZLX") return GetZZLX();
    if (name == "ZZHM") return GetZZHM();
    if (name == "NSRSBH") return GetNSRSBH();
    if (name == "GJ") return GetGJ();
    if (name == "SFJWRY") return IsForeign() ? "1" : "0";
    if (name == "DJBZ") return std::to_string(djbz_);
    // RZSJ and LZSJ come this way although they are held, because the held copies stop at ten
    // characters.
    try {
        const auto& global = block_->Shared().global;
        auto db = global ? global->GetDB() : ComPtr<IDBMechanism>();
        if (!db) return {};
        // The column is looked up among the row's fields, never pasted.
        auto q = db->NewQuery("SELECT * FROM NSRJCXXZB WHERE KJYWRID = :KJYWRID AND NSRID = :NSRID");
        if (!q) return {};
        q->SetParamInteger("KJYWRID", KJYWRID());
        q->SetParamInteger("NSRID", nsrid_);
        if (!q->Open() || q->Eof()) return {};
        int32_t index = q->FieldIndex(name);
        if (index < 0 || q->IsNull(index)) return {};
        return q->AsString(index);
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

// "yyyy-mm-dd" (or longer) as a date; the zero date when it is not one.
TDateTime parseDate(const std::string& text) {
    int y = 0, m = 0, d = 0;
    // The length test turns away "2024-1-5", which sscanf alone would accept. Whatever follows the
    // tenth character, such as a time, is ignored.
    if (text.size() >= 10 && std::sscanf(text.c_str(), "%4d-%2d-%2d", &y, &m, &d) == 3)
        if (auto value = TDateTime::FromParts(y, m, d)) return *value;
    return TDateTime();
}

// The position found doubles as the index into integers or ends, so the name arrays must keep the
// order of their columns.
template <size_t N>
int indexOf(const char* const (&names)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<int>(i);
    return -1;
}

}  // namespace

namespace {

// The registration columns, in the order fillRegistration reads them.
constexpr const char* RegistrationColumns =
    "GH, YZBM, XBDM, GRGBTZE, SFGD, SFCJLSGL, RQBZ, LHSJ, YJLJSJ, RZQX, JNZW, JWZW, ZFD, LXDH, GDDHHM, EMAIL, "
    "JCJZDZ, GZDW, RZQXQ, RZQXZ, YJLJDD, JWZFGGBDQ";

// The registration values of the current row, its columns from `at` on
// (GH and YZBM, the first two, are held with the taxpayer already).
std::unique_ptr<TTaxNsrRegistration> fillRegistration(TRowReader& r, int32_t at) {
    auto reg = std::make_unique<TTaxNsrRegistration>();
    // One scratch string serves every text column, so a view must be copied or appended before
    // text is called again.
    std::string scratch;
    auto text = [&r, &scratch, at](int32_t i) {
        return r.IsNull(at + i) ? std::string_view() : r.Text(at + i, scratch);
    };
    auto integer = [&r, at](int32_t i, int64_t fallback) {
        return r.IsNull(at + i) ? fallback : r.Integer(at + i);
    };
    // A null column gets the same value as a default registration: -1 here, 0 or false for the
    // others.
    reg->XBDM = static_cast<int32_t>(integer(2, -1));
    if (!r.IsNull(at + 3)) reg->GRGBTZE = r.Money(at + 3);
    reg->SFGD = integer(4, 0) != 0;
    reg->SFCJLSGL = integer(5, 0) != 0;
    reg->RQBZ = integer(6, 0) != 0;
    reg->LHSJ = parseDate(std::string(text(7)));
    reg->YJLJSJ = parseDate(std::string(text(8)));
    // Columns 9 to 12 are RZQX to ZFD and 13 to 21 the nine texts, counted from `at`; a change to
    // RegistrationColumns must be followed here.
    for (int i = 0; i < 4; ++i) reg->integers[i] = static_cast<int32_t>(integer(9 + i, 0));
    for (int i = 0; i < TTaxNsrRegistration::TextCount; ++i) {
        reg->texts.append(text(13 + i));
        // A null or empty column adds nothing, so its end equals the one before and Text returns
        // an empty view.
        reg->ends[i] = static_cast<uint32_t>(reg->texts.size());
    }
    // Spare room above a quarter is given back: 100 bytes in a capacity of 200 are shrunk, in a
    // capacity of 120 left alone.
    if (reg->texts.capacity() > reg->texts.size() + reg->texts.size() / 4) reg->texts.shrink_to_fit();
    return reg;
}

}  // namespace

const char* TTaxNsr::RegistrationColumnList() { return RegistrationColumns; }

// Once registration_ is set, Registration returns it without a query.
void TTaxNsr::ReadRegistration(TRowReader& r, int32_t at) { registration_ = fillRegistration(r, at); }

// Walks the query's rows and the block side by side, both rising by NSRID, so each is passed once.
// With ids 3, 5, 9 in the block and a row for 5, the position moves past 3 and stops at 5.
void TTaxNsr::readBlockRegistrations() {
    // The block's taxpayers are in NSRID order.
    const size_t size = block_->Size();
    if (size == 0) return;
    const auto& global = block_->Shared().global;
    auto db = global ? global->GetDB() : ComPtr<IDBMechanism>();
    if (!db) return;
    auto q = db->NewQuery(std::string("SELECT NSRID, ") + RegistrationColumns +
                          " FROM NSRJCXXZB WHERE KJYWRID = :KJYWRID AND NSRID BETWEEN :LOW AND :HIGH AND DJBZ = 1"
                          " ORDER BY NSRID");
    q->SetParamInteger("KJYWRID", KJYWRID());
    // The first and last taxpayer bound the range only because the block is sorted. Rows in
    // between that belong to no taxpayer of this block are skipped by the id comparison.
    q->SetParamInteger("LOW", block_->At(0).nsrid_);
    q->SetParamInteger("HIGH", block_->At(size - 1).nsrid_);
    if (!q->Open()) return;
    size_t at = 0;
    TRowReader reader(q.get());
    for (; !q->Eof(); q->Next()) {
        const int64_t id = q->AsInteger(0);
        while (at < size && block_->At(at).nsrid_ < id) ++at;
        if (at == size) break;
        TTaxNsr& t = block_->At(at);
        // A registration already present is kept, since Registration hands out references to it.
        // Its columns start at 1, behind NSRID.
        if (t.nsrid_ == id && t.djbz_ == 1 && !t.registration_) t.registration_ = fillRegistration(reader, 1);
    }
}

const TTaxNsrRegistration& TTaxNsr::Registration() {
    if (registration_) return *registration_;
    try {
        // Those needing registration are asked for one after another (the
        // registration form): one read serves all of them in the block.
        if (djbz_ == 1) readBlockRegistrations();
        // Still empty when DJBZ is not 1, or when the block's query did not return this row, for
        // instance because its DJBZ has changed in the database. This query has no DJBZ condition.
        if (!registration_) {
            const auto& global = block_->Shared().global;
            auto db = global ? global->GetDB() : ComPtr<IDBMechanism>();
            auto q = db ? db->NewQuery(std::string("SELECT ") + RegistrationColumns +
                                       " FROM NSRJCXXZB WHERE KJYWRID = :KJYWRID AND NSRID = :NSRID")
                        : ComPtr<IQuery>();
            if (q) {
                q->SetParamInteger("KJYWRID", KJYWRID());
                q->SetParamInteger("NSRID", nsrid_);
            }
            if (q && q->Open() && !q->Eof()) {
                TRowReader reader(q.get());
                registration_ = fillRegistration(reader, 0);
            }
        }
    } catch (const std::exception&) {
    }
    // The default object is kept like a real one, so a missing row or a failed read is not queried
    // again by every getter.
    if (!registration_) registration_ = std::make_unique<TTaxNsrRegistration>();
    return *registration_;
}

int32_t TTaxNsr::GetRegInteger(const std::string& element) {
    // An unknown element is answered before Registration is called and so causes no read.
    int i = indexOf(TTaxNsrRegistration::IntegerElements, element);
    return i < 0 ? 0 : Registration().integers[i];
}

std::string TTaxNsr::GetRegText(const std::string& element) {
    int i = indexOf(TTaxNsrRegistration::TextElements, element);
    return i < 0 ? std::string() : std::string(Registration().Text(i));
}

ComPtr<ITaxNsr> TTaxNsrList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

void TTaxNsrList::Add(ITaxNsr* item) {
    if (item) items_.emplace_back(item);
}

}  // namespace taxdecl::host
