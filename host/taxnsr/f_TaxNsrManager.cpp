#include "host/taxnsr/f_TaxNsrManager.h"

#include <charconv>
#include <exception>

#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {
namespace {

std::string textOf(IQuery* q, int32_t i) { return q->IsNull(i) ? std::string() : q->AsString(i); }

}  // namespace

TTaxNsrManager::TTaxNsrManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

ComPtr<ITaxNsrList> TTaxNsrManager::NewTaxNsrList() { return MakeCom<TTaxNsrList>(); }

std::string TTaxNsrManager::SelectList(const std::string& alias, bool withTDHYBZ) {
    std::string p = alias.empty() ? std::string() : alias + ".";
    std::string s;
    for (const char* column : {"NSRID", "XM", "ZZLX", "ZZHM", "NSRSBH", "GJ", "SFJWRY", "TDHYBZ"}) {
        if (!withTDHYBZ && std::string(column) == "TDHYBZ") continue;
        s += (s.empty() ? "" : ", ") + p + column;
    }
    return s;
}

TTaxNsrValues TTaxNsrManager::ReadValues(IQuery* q, int32_t first, int32_t kjywrid, bool withTDHYBZ) {
    TTaxNsrValues v;
    v.KJYWRID = kjywrid;
    v.NSRID = q->AsInteger(first);
    v.XM = textOf(q, first + 1);
    v.ZZLX = textOf(q, first + 2);
    v.ZZHM = textOf(q, first + 3);
    v.NSRSBH = textOf(q, first + 4);
    v.GJ = textOf(q, first + 5);
    v.SFJWRY = q->AsInteger(first + 6) != 0;
    v.TDHYBZ = withTDHYBZ ? static_cast<int32_t>(q->AsInteger(first + 7)) : 0;
    return v;
}

bool TTaxNsrManager::HasTDHYBZ(IDBMechanism* db) { return db && db->HasColumn("NSRJCXXZB", "TDHYBZ"); }

void TTaxNsrManager::Reload() {
    cache_.clear();
    order_.clear();
    listLoaded_ = false;
}

void TTaxNsrManager::forAgent(int32_t kjywrid) {
    if (kjywrid == agent_) return;
    Reload();
    agent_ = kjywrid;
}

ComPtr<TTaxNsr> TTaxNsrManager::Intern(const TTaxNsrValues& values) {
    forAgent(values.KJYWRID);
    auto& slot = cache_[values.NSRID];
    if (!slot || !slot->Same(values)) slot = MakeCom<TTaxNsr>(global_, values);
    return slot;
}

bool TTaxNsrManager::ensureLoaded() {
    auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
    int32_t kjywrid = agent ? agent->GetKJYWRID() : 0;
    forAgent(kjywrid);
    if (listLoaded_) return true;
    error_->Clear();
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error_->SetError(1, "没有可用的数据库。");
            return false;
        }
        bool withTDHYBZ = HasTDHYBZ(db.get());
        auto q = db->NewQuery("SELECT " + SelectList("", withTDHYBZ) +
                              " FROM NSRJCXXZB WHERE KJYWRID = :KJYWRID ORDER BY NSRID");
        if (!q) {
            error_->SetError(1, "读取纳税人信息失败：" + db->LastError());
            return false;
        }
        q->SetParamInteger("KJYWRID", kjywrid);
        if (!q->Open()) {
            error_->SetError(1, "读取纳税人信息失败：" + q->LastError());
            return false;
        }
        std::vector<int64_t> order;
        for (; !q->Eof(); q->Next()) {
            TTaxNsrValues v = ReadValues(q.get(), 0, kjywrid, withTDHYBZ);
            order.push_back(v.NSRID);
            Intern(v);
        }
        if (!q->Success()) {
            error_->SetError(1, "读取纳税人信息失败：" + q->LastError());
            return false;
        }
        order_ = std::move(order);
        listLoaded_ = true;
        stamp_ = databaseStamp();
        return true;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("读取纳税人信息失败：") + e.what());
        return false;
    }
}

std::pair<int64_t, int64_t> TTaxNsrManager::databaseStamp() {
    auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
    if (!db) return {-1, -1};
    auto read = [&db](const char* sql) -> int64_t {
        auto q = db->NewQuery(sql);
        return q && q->Open() && !q->Eof() ? q->AsInteger(0) : -1;
    };
    return {read("PRAGMA data_version"), read("SELECT total_changes()")};
}

bool TTaxNsrManager::RefreshIfChanged() {
    std::pair<int64_t, int64_t> stamp = databaseStamp();
    if (stamp.first < 0 || stamp.second < 0 || stamp != stamp_) {
        listLoaded_ = false;
        cache_.clear();
    }
    return ensureLoaded();
}

ComPtr<ITaxNsrList> TTaxNsrManager::GetAllTaxNsr() {
    auto list = MakeCom<TTaxNsrList>();
    if (!ensureLoaded()) return list;
    list->Reserve(order_.size());
    for (int64_t id : order_)
        if (auto it = cache_.find(id); it != cache_.end()) list->Add(it->second.get());
    return list;
}

ComPtr<ITaxNsr> TTaxNsrManager::FindTaxNsr(const std::string& nsrid) {
    int64_t id = 0;
    auto [ptr, ec] = std::from_chars(nsrid.data(), nsrid.data() + nsrid.size(), id);
    if (ec != std::errc() || ptr != nsrid.data() + nsrid.size()) return {};
    if (!ensureLoaded()) return {};
    auto it = cache_.find(id);
    return it == cache_.end() ? ComPtr<ITaxNsr>() : ComPtr<ITaxNsr>(it->second);
}

}  // namespace taxdecl::host
