#include "host/report/f_CategoryManager.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <unordered_map>

#include "host/config/f_HostErrorInfo.h"
#include "host/db/f_RowReader.h"
#include "host/report/f_CategoryItem.h"
#include "host/report/f_ItemCondition.h"
#include "host/report/f_ItemList.h"
#include "host/report/f_ItemManager.h"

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

bool isSqlName(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

bool isMonth(const std::string& m) {
    if (m.size() != 6 || !std::all_of(m.begin(), m.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    int month = std::stoi(m.substr(4, 2));
    return month >= 1 && month <= 12 && m.substr(0, 4) != "0000";
}

}  // namespace

TCategoryManager::TCategoryManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs,
                                   TCategoryConfig config)
    : global_(std::move(global)),
      taxNsrs_(std::move(taxNsrs)),
      config_(std::move(config)),
      error_(MakeCom<THostErrorInfo>()),
      nameValid_(isSqlName(config_.Table)) {}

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

ComPtr<IItemList> TCategoryManager::NewItemList() { return MakeCom<TItemList>(); }

ComPtr<IItemCondition> TCategoryManager::NewCondition() { return MakeCom<TItemCondition>(); }

int32_t TCategoryManager::fail(const std::string& message) {
    error_->SetError(1, message);
    return -1;
}

uint32_t TCategoryManager::codeIndex(std::string_view sdxm) {
    for (size_t i = 0; i < codes_.size(); ++i)
        if (codes_[i] == sdxm) return static_cast<uint32_t>(i);
    codes_.emplace_back(sdxm);
    return static_cast<uint32_t>(codes_.size() - 1);
}

ComPtr<ITaxNsr> TCategoryManager::FindTaxNsr(int64_t nsrid) {
    return taxNsrs_ ? taxNsrs_->FindTaxNsr(std::to_string(nsrid)) : ComPtr<ITaxNsr>();
}

int32_t TCategoryManager::LoadItems(IItemList* target, bool, IItemList*, IProgressView*, int32_t, int32_t) {
    try {
        error_->Clear();
        auto service = global_ ? global_->GetDeclareInfoService() : ComPtr<IDeclareInfoService>();
        if (!service) return fail("没有可用的申报信息服务。");
        std::string month = service->GetCurSDYF();
        if (!isMonth(month)) return fail("当前所得月份[" + month + "]无效。");
        return load(target, month, month);
    } catch (const std::exception& e) {
        return fail(std::string("加载[") + config_.Name + "]数据失败：" + e.what());
    }
}

int32_t TCategoryManager::LoadItemsByCondition(IItemList* target, IItemCondition* condition, IProgressView*) {
    try {
        error_->Clear();
        if (!condition) return fail("没有给出加载条件。");
        std::string from = condition->GetStartMonth(), to = condition->GetEndMonth();
        if (!from.empty() && !isMonth(from)) return fail("起始月份[" + from + "]无效。");
        if (!to.empty() && !isMonth(to)) return fail("终止月份[" + to + "]无效。");
        return load(target, from, to);
    } catch (const std::exception& e) {
        return fail(std::string("加载[") + config_.Name + "]数据失败：" + e.what());
    }
}

int32_t TCategoryManager::load(IItemList* target, const std::string& from, const std::string& to) {
    if (!target) return fail("没有给出目标列表。");
    if (!nameValid_) return fail("明细表名[" + config_.Table + "]无效。");
    if (config_.Codes.empty()) return 0;
    auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
    if (!db) return fail("没有可用的数据库。");
    auto agent = global_->GetKjywrInfo();
    const int32_t kjywrid = agent ? agent->GetKJYWRID() : 0;
    if (kjywrid <= 0) return fail("没有当前扣缴义务人。");
    if (!columnsKnown_) {
        columns_.clear();
        for (int i = 0; i < kHeldCount; ++i)
            if (db->HasColumn(config_.Table, kHeldFields[i])) columns_.push_back(i);
        columnsKnown_ = true;
    }

    // One streaming query; the names are the configured table's and the
    // fixed field list's, every value is bound.
    std::string sql = "SELECT ID, NSRID, SDXM";
    for (int i : columns_) sql += std::string(", ") + kHeldFields[i];
    sql += " FROM " + config_.Table + " WHERE KJYWRID = :KJYWRID AND CBBZ = 0";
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
    if (!q) return fail("查询[" + config_.Name + "]数据失败：" + db->LastError());
    q->SetParamInteger("KJYWRID", kjywrid);
    if (!from.empty()) q->SetParamText("FROM", from);
    if (!to.empty() && from != to) q->SetParamText("TO", to);
    for (size_t i = 0; i < config_.Codes.size(); ++i) q->SetParamText("C" + std::to_string(i), config_.Codes[i]);
    if (!q->Open()) return fail("查询[" + config_.Name + "]数据失败：" + q->LastError());

    auto* own = dynamic_cast<TItemList*>(target);
    ComPtr<TCategoryManager> self(this);
    TRowReader row(q.get());
    std::string scratch, packed;
    uint32_t lastCode = UINT32_MAX;
    for (; !q->Eof(); q->Next()) {
        const int64_t id = row.Integer(0);
        const int64_t nsrid = row.Integer(1);
        std::string_view sdxm = row.Text(2, scratch);
        uint32_t code = lastCode != UINT32_MAX && codes_[lastCode] == sdxm ? lastCode : codeIndex(sdxm);
        lastCode = code;
        packed.clear();
        for (size_t k = 0; k < columns_.size(); ++k) {
            const int32_t at = static_cast<int32_t>(k) + 3;
            if (row.IsNull(at)) continue;
            std::string_view value = row.Text(at, scratch);
            if (!value.empty()) TCategoryItem::Pack(packed, static_cast<uint8_t>(columns_[k]), value);
        }
        auto item = MakeCom<TCategoryItem>(self, id, nsrid, code, packed);
        if (own)
            own->AddOwned(ComPtr<IItem>(std::move(item)));
        else
            target->Add(item.get());
    }
    if (!q->Success()) return fail("查询[" + config_.Name + "]数据失败：" + q->LastError());
    return 0;
}

int32_t TCategoryManager::ListNoIncomeTaxNsr(ITaxNsrList*, bool, IProgressView*, const std::string&) {
    error_->Clear();
    return fail("[" + config_.Name + "]不提供无收入纳税人查询。");
}

int32_t TCategoryManager::SaveItems(IItemList*, const std::string&, IProgressView*) {
    error_->Clear();
    return fail("[" + config_.Name + "]不提供保存。");
}

std::string TCategoryManager::ReadFieldText(int64_t id, const std::string& field) {
    return nameValid_ ? ReadDetailField(global_.get(), config_.Table, id, field) : std::string();
}

}  // namespace taxdecl::host
