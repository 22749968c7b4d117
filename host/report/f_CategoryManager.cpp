/*
 * Reads the rows of one income category from a detail table, either into block-allocated items or
 * straight to a sink. Both loadMonths and StreamItems check their input, learn once which held
 * columns the table has, and pass a callback to scanMonths, which runs the query and filters by
 * code. The selected columns follow ID, NSRID and SDXM, so both callbacks find the first of them
 * at position 3. Managers given the same month-code record share it: one scan that reads every
 * code can spare the others a query.
 */
#include "host/report/f_CategoryManager.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "host/base/f_Month.h"
#include "host/base/f_Names.h"
#include "host/db/f_RowReader.h"
#include "host/report/f_CategoryItem.h"
#include "host/report/f_ItemList.h"

namespace taxdecl::host {
namespace {

// The fields a load reads with the ids: the income month, the employee
// number, the amounts, and every value of the report attachment.
constexpr const char* kHeldFields[] = {
    "SDYF", "GH", "SRE", "FYKCBZ", "SKFDFS", "SYGS", "DYGZ", "DYGZJCFY", "NJGRBF", "FTYFS", "SJGZNXS", "SJJZE",
    "YXLZJZBL", "YYNSSDE", "QTQTFY", "QTSYJKBX", "QTTXF",
    // stock options
    "GPQQSRLB", "XQR", "SQR", "GPDM", "GPMC", "GPLX", "GPQQXQGPMGJG", "GPQQZFMGSQJG", "GPQQGPSL", "GPZZXQGPFS",
    "XZXGPDJRJG", "XZXGPJJZJG", "XZXGPJJGPFS", "XZXGPBJLDXGPFS", "XZXGPBJLDXZFJE", "LJXQSR", "GDYFS", "YJSE",
    // foreign persons' salary
    "JNTS", "JNSDJNZF", "JNSDJWZF", "JWTS", "JWSDJNZF", "JWSDJWZF", "ZFBT", "HSBT", "XYF", "BQF", "CCBT", "TQF",
    "YYPXF", "ZNJYF", "QTFY",
    // annuity drawings
    "YWSJFE", "QBJFE", "SFYCXLQ"};
constexpr int kHeldCount = static_cast<int>(sizeof kHeldFields / sizeof kHeldFields[0]);
// TCategoryItem::Pack stores the field index in one byte, so the list may not outgrow that.
static_assert(kHeldCount < 256);

}  // namespace

// The base is initialized first and copies the name and table before config is moved into config_.
// A missing month-code record is replaced by a new one because scanMonths dereferences it
// unchecked.
TCategoryManager::TCategoryManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs,
                                   TCategoryConfig config, std::shared_ptr<TTableMonthCodes> monthCodes)
    : TDetailItemManager(std::move(global), std::move(taxNsrs), config.Name, config.Table),
      config_(std::move(config)),
      monthCodes_(monthCodes ? std::move(monthCodes) : std::make_shared<TTableMonthCodes>()) {}

int TCategoryManager::FieldIndex(std::string_view field) {
    // Asked for many times per item: one hash lookup of the upper-case
    // name, made on the stack.
    static const std::unordered_map<std::string_view, int> index = [] {
        // The keys are views of string literals, which live as long as the program, so nothing is
        // copied.
        std::unordered_map<std::string_view, int> m;
        for (int i = 0; i < kHeldCount; ++i) m.emplace(kHeldFields[i], i);
        m.emplace("ID", FieldID);
        m.emplace("NSRID", FieldNSRID);
        m.emplace("SDXM", FieldSDXM);
        return m;
    }();
    char name[32];
    // Protects the stack buffer. Every known name is shorter than 32 characters, so a longer one
    // cannot match anyway.
    if (field.size() > sizeof name) return FieldOther;
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Only ASCII letters are folded, independent of locale: "sre" becomes "SRE" and gives
        // index 2.
        name[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    auto it = index.find(std::string_view(name, field.size()));
    return it == index.end() ? FieldOther : it->second;
}

int TCategoryManager::HeldFieldIndex(std::string_view field) {
    const int i = FieldIndex(field);
    // ID, NSRID and SDXM have negative indexes of their own and are not packed, so they count as
    // not held here.
    return i < 0 ? -1 : i;
}

ComPtr<ITaxNsr> TCategoryManager::FindTaxNsr(int64_t nsrid) {
    return taxNsrs_ ? taxNsrs_->FindTaxNsr(std::to_string(nsrid)) : ComPtr<ITaxNsr>();
}

void TCategoryManager::knowColumns(IDBMechanism* db) {
    // Without this, learning the columns again after Reload would list each one twice. The order
    // of the list matters too: loadMonths maps its position k to result column k + 3.
    columns_.clear();
    for (int i = 0; i < kHeldCount; ++i)
        if (db->HasColumn(table_, kHeldFields[i])) columns_.push_back(i);
    columnsKnown_ = true;
}

// Works in two modes. With a matching record of codes the query itself filters by SDXM; without
// one it surveys, leaving that filter out, testing each row in the loop and saving the codes seen
// at the end.
template <class Take>
int32_t TCategoryManager::scanMonths(const std::string& from, const std::string& to,
                                     const std::vector<std::string>& columns, Take&& take) {
    ComPtr<IDBMechanism> db;
    int32_t kjywrid = 0;
    if (!prepare(db, kjywrid)) return -1;

    // What an earlier load of these months found in the table: when none
    // of the rows has one of this category's codes, there is nothing to
    // read. Otherwise a load that knows nothing yet reads every row of
    // the months (the table is scanned whole either way) and notes their
    // codes for the others.
    const std::pair<int64_t, int64_t> stamp = DatabaseStamp(db.get());
    TTableMonthCodes& known = *monthCodes_;
    const bool stampValid = stamp.first >= 0 && stamp.second >= 0;
    // The 0 is the partition and must agree with CBBZ = 0 in the query below.
    const bool fresh = known.Matches(stamp, kjywrid, 0, from, to);
    auto isMine = [this](std::string_view code) {
        return std::find(config_.Codes.begin(), config_.Codes.end(), code) != config_.Codes.end();
    };
    if (fresh && std::none_of(config_.Codes.begin(), config_.Codes.end(),
                              [&known](const std::string& c) { return known.Has(c); }))
        return 0;
    const bool survey = !fresh;
    // The record holds one span of months and is dropped before reading starts, so a scan that
    // fails or stops early leaves nothing behind that could be taken for its result.
    if (survey) known.known = false;
    std::vector<std::string> seen;

    // One streaming query; the names are the configured table's and
    // checked column names, every value is bound.
    std::string sql = "SELECT ID, NSRID, SDXM";
    for (const auto& c : columns) sql += ", " + c;
    sql += " FROM " + table_ + " WHERE KJYWRID = :KJYWRID AND CBBZ = 0";
    // One month, such as 202401 to 202401, becomes an equality with only :FROM in the text. The
    // binding conditions further down mirror these branches; a parameter must be bound exactly
    // when it appears here.
    if (!from.empty() && from == to) {
        sql += " AND SDYF = :FROM";
    } else {
        if (!from.empty()) sql += " AND SDYF >= :FROM";
        if (!to.empty()) sql += " AND SDYF <= :TO";
    }
    if (!survey) {
        sql += " AND SDXM IN (";
        // Two codes give "(:C0, :C1". The values are bound under the same numbers below.
        for (size_t i = 0; i < config_.Codes.size(); ++i) sql += (i ? ", :C" : ":C") + std::to_string(i);
        sql += ")";
    }
    sql += " ORDER BY ID";
    auto q = db->NewQuery(sql);
    if (!q) return fail("查询[" + name_ + "]数据失败：" + db->LastError());
    q->SetParamInteger("KJYWRID", kjywrid);
    if (!from.empty()) q->SetParamText("FROM", from);
    if (!to.empty() && from != to) q->SetParamText("TO", to);
    if (!survey)
        for (size_t i = 0; i < config_.Codes.size(); ++i) q->SetParamText("C" + std::to_string(i), config_.Codes[i]);
    if (!q->Open()) return fail("查询[" + name_ + "]数据失败：" + q->LastError());

    TRowReader row(q.get());
    std::string scratch;
    for (; !q->Eof(); q->Next()) {
        // The code gets a buffer of its own, so that take can read other columns through other
        // buffers while still using sdxm.
        std::string_view sdxm = row.Text(2, scratch);
        if (survey) {
            // As SDXM IN (...) takes them: a text equal to one of the codes
            // (neither NULL nor a blob is ever equal to a text).
            if (row.IsNull(2) || row.IsBlob(2)) continue;
            // Noted before the category test, because codes of other categories are what the
            // managers sharing the record will ask about.
            TTableMonthCodes::Note(seen, sdxm);
            if (!isMine(sdxm)) continue;
        }
        // A scan stopped by take leaves without Remember, since the codes seen so far may be
        // incomplete.
        if (!take(row, sdxm)) return 1;
    }
    // The loop's end alone does not prove that all rows were read, so success is checked before
    // the codes are remembered.
    if (!q->Success()) return fail("查询[" + name_ + "]数据失败：" + q->LastError());
    // The stamp is read again after the scan. If the database changed meanwhile, the codes may
    // describe neither state and are not kept.
    if (survey && stampValid && stamp == DatabaseStamp(db.get()))
        known.Remember(stamp, kjywrid, 0, from, to, std::move(seen));
    return 0;
}

// Packs each row's values into a reused string, then places the item in the current block, opening
// a larger or further block when that one is full. The two parameters for the taxpayer check are
// left unnamed because they have no effect.
int32_t TCategoryManager::loadMonths(IItemList* target, const std::string& from, const std::string& to, bool,
                                     IItemList*) {
    if (!target) return fail("没有给出目标列表。");
    if (!nameValid_) return fail("明细表名[" + table_ + "]无效。");
    if (config_.Codes.empty()) return 0;
    // The table is probed once per manager, until Reload clears the flag.
    if (!columnsKnown_) {
        ComPtr<IDBMechanism> db;
        int32_t kjywrid = 0;
        if (!prepare(db, kjywrid)) return -1;
        knowColumns(db.get());
    }
    std::vector<std::string> names;
    for (int i : columns_) names.emplace_back(kHeldFields[i]);

    auto* own = dynamic_cast<TItemList*>(target);
    std::string scratch, packed;
    // Means that no code has been looked up yet; codeIndex tests for this value before using it as
    // an index.
    uint32_t lastCode = UINT32_MAX;
    // The load holds a reference to its current block until it starts the
    // next one or ends (on every way out).
    struct THold {
        TCategoryItem::TBlock* block = nullptr;
        ~THold() { drop(); }
        void drop() {
            if (!block) return;
            auto& buffer = block->Shared().packed;
            // Gives memory back only when more than a quarter of the used size is spare: with 1000
            // bytes used, a capacity of 1300 is shrunk and one of 1200 is left alone.
            if (buffer.capacity() > buffer.size() + buffer.size() / 4) buffer.shrink_to_fit();
            // The pointer is cleared as the reference is given up, so the destructor cannot
            // release the same block twice.
            std::exchange(block, nullptr)->Release();
        }
    } hold;
    return scanMonths(from, to, names, [&](TRowReader& row, std::string_view sdxm) {
        const int64_t id = row.Integer(0);
        const int64_t nsrid = row.Integer(1);
        const uint32_t code = codeIndex(sdxm, lastCode);
        packed.clear();
        for (size_t k = 0; k < columns_.size(); ++k) {
            const int32_t at = static_cast<int32_t>(k) + 3;
            if (row.IsNull(at)) continue;
            std::string_view value = row.Text(at, scratch);
            // NULL and empty values are both left out, so an item does not tell them apart: its
            // text is empty and HasField is false for either.
            if (!value.empty()) TCategoryItem::Pack(packed, static_cast<uint8_t>(columns_[k]), value);
        }
        if (!hold.block || hold.block->Full()) {
            // The old block's capacity must be read before drop gives up the reference to it.
            const size_t capacity = NextBlockCapacity(hold.block ? hold.block->Capacity() : 0);
            hold.drop();
            hold.block = TCategoryItem::TBlock::New(capacity, TCategoryItemShared{ComPtr<TCategoryManager>(this), {}});
            // An estimate from the block's first row: 64 items and a first row of 100 packed bytes
            // reserve 64 * 116 = 7424 bytes. Longer rows just make the string grow.
            hold.block->Shared().packed.reserve(capacity * (packed.size() + 16));
        }
        ComPtr<TCategoryItem> item(hold.block->Emplace(id, nsrid, code, packed));
        AppendItem(target, own, std::move(item));
        return true;
    });
}

// Gives the sink the values an item would answer, in the order of fields. Returns 0 when done, 1
// when the sink stopped the scan, and -1 with the reason recorded; standard exceptions are turned
// into -1 as well.
int32_t TCategoryManager::StreamItems(const std::vector<std::string>& fields, IItemRowSink* sink) {
    try {
        error_->Clear();
        if (!sink) return fail("没有给出接收数据的对象。");
        auto service = global_ ? global_->GetDeclareInfoService() : ComPtr<IDeclareInfoService>();
        if (!service) return fail("没有可用的申报信息服务。");
        const std::string month = service->GetCurSDYF();
        if (!IsValidMonth(month)) return fail("当前所得月份[" + month + "]无效。");
        if (!nameValid_) return fail("明细表名[" + table_ + "]无效。");
        if (config_.Codes.empty()) return 0;
        ComPtr<IDBMechanism> db;
        int32_t kjywrid = 0;
        if (!prepare(db, kjywrid)) return -1;
        if (!columnsKnown_) knowColumns(db.get());

        // Each field as an item answers it: the ids and the code from the
        // row's own columns, any other field from its column when the table
        // has one (a held field as held: at most 64 KiB - 1 bytes), else
        // empty.
        enum : int { kEmpty = -1, kId = -2, kNsrid = -3, kSdxm = -4 };
        std::vector<std::string> selected;
        // Every field starts as empty, so a column the table lacks gives empty text rather than a
        // query that fails.
        std::vector<int> source(fields.size(), kEmpty);
        std::vector<bool> heldField(fields.size(), false);
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string& f = fields[i];
            // These names go into the SQL text and cannot be bound, so one that is not a plain
            // name refuses the whole call.
            if (!IsPlainSqlName(f)) return fail("字段名[" + f + "]无效。");
            const int index = FieldIndex(f);
            if (index == FieldID) {
                source[i] = kId;
            } else if (index == FieldNSRID) {
                source[i] = kNsrid;
            } else if (index == FieldSDXM) {
                source[i] = kSdxm;
            } else if (index >= 0 ? std::find(columns_.begin(), columns_.end(), index) != columns_.end()
                                  : db->HasColumn(table_, f)) {
                // The position in the result row: for fields ID, SRE and GH, SRE gets 3 and GH
                // gets 4, while ID takes no extra column.
                source[i] = static_cast<int>(selected.size()) + 3;
                selected.push_back(f);
                heldField[i] = index >= 0;
            }
        }
        // One buffer per field, because the views of a whole row must stay intact together until
        // the sink has seen them. The vectors are not resized during the scan.
        std::vector<std::string> scratch(fields.size()), ids(fields.size());
        std::vector<std::string_view> values(fields.size());
        return scanMonths(month, month, selected, [&](TRowReader& row, std::string_view sdxm) {
            TItemRow out;
            out.NSRID = row.Integer(1);
            for (size_t i = 0; i < fields.size(); ++i) {
                const int at = source[i];
                if (at >= 3) {
                    std::string_view v = row.IsNull(at) ? std::string_view() : row.Text(at, scratch[i]);
                    // The same cut as in Pack, so that a streamed value equals the one a loaded
                    // item gives.
                    if (heldField[i] && v.size() > 0xFFFF) v = v.substr(0, 0xFFFF);
                    values[i] = v;
                } else if (at == kId) {
                    ids[i] = std::to_string(row.Integer(0));
                    values[i] = ids[i];
                } else if (at == kNsrid) {
                    ids[i] = std::to_string(out.NSRID);
                    values[i] = ids[i];
                } else if (at == kSdxm) {
                    values[i] = sdxm;
                } else {
                    values[i] = {};
                }
            }
            out.SDXM = sdxm;
            // The pointer and the views behind it are reused for the next row; a sink that wants
            // to keep values must copy them during the call.
            out.Fields = values.data();
            return sink->Row(out);
        });
    } catch (const std::exception& e) {
        return fail("加载[" + name_ + "]数据失败：" + e.what());
    }
}

int32_t TCategoryManager::ListNoIncomeTaxNsr(ITaxNsrList*, bool, IProgressView*, const std::string&) {
    error_->Clear();
    return fail("[" + name_ + "]不提供无收入纳税人查询。");
}

// Refuses at once without touching the list, so callers must expect -1 whatever they pass.
int32_t TCategoryManager::SaveItems(IItemList*, const std::string&, IProgressView*) {
    error_->Clear();
    return fail("[" + name_ + "]不提供保存。");
}

}  // namespace taxdecl::host
