#include "host/report/f_CategoryManager.h"

#include <cctype>
#include <unordered_map>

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
static_assert(kHeldCount < 256);

}  // namespace

TCategoryManager::TCategoryManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs,
                                   TCategoryConfig config)
    : TDetailItemManager(std::move(global), std::move(taxNsrs), config.Name, config.Table),
      config_(std::move(config)) {}

int TCategoryManager::HeldFieldIndex(std::string_view field) {
    // Asked for many times per item: one hash lookup of the upper-case name.
    static const std::unordered_map<std::string, int> index = [] {
        std::unordered_map<std::string, int> m;
        for (int i = 0; i < kHeldCount; ++i) m.emplace(kHeldFields[i], i);
        return m;
    }();
    if (field.size() > 32) return -1;
    std::string name(field);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

ComPtr<ITaxNsr> TCategoryManager::FindTaxNsr(int64_t nsrid) {
    return taxNsrs_ ? taxNsrs_->FindTaxNsr(std::to_string(nsrid)) : ComPtr<ITaxNsr>();
}

int32_t TCategoryManager::loadMonths(IItemList* target, const std::string& from, const std::string& to, bool,
                                     IItemList*) {
    if (!target) return fail("没有给出目标列表。");
    if (!nameValid_) return fail("明细表名[" + table_ + "]无效。");
    if (config_.Codes.empty()) return 0;
    ComPtr<IDBMechanism> db;
    int32_t kjywrid = 0;
    if (!prepare(db, kjywrid)) return -1;
    if (!columnsKnown_) {
        columns_.clear();
        for (int i = 0; i < kHeldCount; ++i)
            if (db->HasColumn(table_, kHeldFields[i])) columns_.push_back(i);
        columnsKnown_ = true;
    }

    // One streaming query; the names are the configured table's and the
    // fixed field list's, every value is bound.
    std::string sql = "SELECT ID, NSRID, SDXM";
    for (int i : columns_) sql += std::string(", ") + kHeldFields[i];
    sql += " FROM " + table_ + " WHERE KJYWRID = :KJYWRID AND CBBZ = 0";
    if (!from.empty() && from == to) {
        sql += " AND SDYF = :FROM";
    } else {
        if (!from.empty()) sql += " AND SDYF >= :FROM";
        if (!to.empty()) sql += " AND SDYF <= :TO";
    }
    sql += " AND SDXM IN (";
    for (size_t i = 0; i < config_.Codes.size(); ++i) sql += (i ? ", :C" : ":C") + std::to_string(i);
    sql += ") ORDER BY ID";
    auto q = db->NewQuery(sql);
    if (!q) return fail("查询[" + name_ + "]数据失败：" + db->LastError());
    q->SetParamInteger("KJYWRID", kjywrid);
    if (!from.empty()) q->SetParamText("FROM", from);
    if (!to.empty() && from != to) q->SetParamText("TO", to);
    for (size_t i = 0; i < config_.Codes.size(); ++i) q->SetParamText("C" + std::to_string(i), config_.Codes[i]);
    if (!q->Open()) return fail("查询[" + name_ + "]数据失败：" + q->LastError());

    auto* own = dynamic_cast<TItemList*>(target);
    ComPtr<TCategoryManager> self(this);
    TRowReader row(q.get());
    std::string scratch, packed;
    uint32_t lastCode = UINT32_MAX;
    for (; !q->Eof(); q->Next()) {
        const int64_t id = row.Integer(0);
        const int64_t nsrid = row.Integer(1);
        std::string_view sdxm = row.Text(2, scratch);
        const uint32_t code = codeIndex(sdxm, lastCode);
        packed.clear();
        for (size_t k = 0; k < columns_.size(); ++k) {
            const int32_t at = static_cast<int32_t>(k) + 3;
            if (row.IsNull(at)) continue;
            std::string_view value = row.Text(at, scratch);
            if (!value.empty()) TCategoryItem::Pack(packed, static_cast<uint8_t>(columns_[k]), value);
        }
        auto item = MakeCom<TCategoryItem>(self, id, nsrid, code, packed);
        AppendItem(target, own, std::move(item));
    }
    if (!q->Success()) return fail("查询[" + name_ + "]数据失败：" + q->LastError());
    return 0;
}

int32_t TCategoryManager::ListNoIncomeTaxNsr(ITaxNsrList*, bool, IProgressView*, const std::string&) {
    error_->Clear();
    return fail("[" + name_ + "]不提供无收入纳税人查询。");
}

int32_t TCategoryManager::SaveItems(IItemList*, const std::string&, IProgressView*) {
    error_->Clear();
    return fail("[" + name_ + "]不提供保存。");
}

}  // namespace taxdecl::host
