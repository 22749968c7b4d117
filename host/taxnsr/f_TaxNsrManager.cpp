/*
 * Keeps the current agent's taxpayers in memory and answers lists and id lookups from there. The
 * blocks own the taxpayers, while list_ (sorted by NSRID) and dense_ (an optional table by id)
 * hold plain pointers into them, so the three are emptied together. Lookups and lists go through
 * ensureLoaded, which drops the cache when the agent has changed and loads it when empty;
 * RefreshIfChanged also compares a stamp of the database. Declaration numbers are written straight
 * to the database, and the list over all agents is read afresh without touching the cache.
 */
#include "host/taxnsr/f_TaxNsrManager.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "host/config/f_HostErrorInfo.h"
#include "host/db/f_RowReader.h"
#include "host/db/f_Statements.h"

namespace taxdecl::host {
namespace {

// The first ten characters of a text as the database's substr(x, 1, 10)
// takes them: a lead byte of 0xC0 or more with its continuation bytes is
// one character, any other byte one; a NUL ends the text.
std::string_view firstTenCharacters(std::string_view text) {
    // Ten three-byte characters give 30 bytes, ten digits give 10. Cutting by bytes would make the
    // month test differ from the database on such texts.
    size_t at = 0;
    for (int n = 0; n < 10 && at < text.size() && text[at] != '\0'; ++n) {
        // The lead byte is stepped over in the test itself; the loop then takes its continuation
        // bytes. A continuation byte without a lead counts as a character of its own.
        if (static_cast<unsigned char>(text[at++]) >= 0xC0)
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

// A date column as the month test reads it: missing or empty, a blob, or
// the first ten characters of its text.
void readDate(TRowReader& r, int32_t i, std::string& scratch, TTaxNsrRow::TDate& kind, std::string_view& text) {
    // The early returns rely on this value, and they leave the text view as it was, empty in a new
    // row.
    kind = TTaxNsrRow::DateOpen;
    if (r.IsNull(i)) return;
    if (r.IsBlob(i)) {
        kind = TTaxNsrRow::DateBlob;
        return;
    }
    std::string_view whole = r.Text(i, scratch);
    // An empty text counts as open, just like null.
    if (whole.empty()) return;
    kind = TTaxNsrRow::DateText;
    text = firstTenCharacters(whole);
}

}  // namespace

// The 15 columns have fixed positions: ReadTaxNsrRow, the readers of KJYWRID at 12 and the
// registration columns from 15 on count on them. A column the database lacks is therefore replaced
// by a constant and never left out.
std::string TaxNsrSelectList(IDBMechanism* db) {
    const bool withTDHYBZ = db->HasColumn("NSRJCXXZB", "TDHYBZ");
    const bool withDJBZ = db->HasColumn("NSRJCXXZB", "DJBZ");
    // Employee number and postal code go into files of every taxpayer of a
    // month: held with the taxpayer rather than read row by row.
    const bool withGH = db->HasColumn("NSRJCXXZB", "GH") && db->HasColumn("NSRJCXXZB", "YZBM");
    return std::string("NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ, SFJWRY, ") + (withTDHYBZ ? "TDHYBZ" : "0") +
           ", SFGY = 1, RZSJ, LZSJ" + (withDJBZ ? ", DJBZ" : ", 0") + ", KJYWRID" + (withGH ? ", GH, YZBM" : ", '', ''");
}

// Each text column has its own string in t, because all views of the row must be valid at once
// until the taxpayer copies them. The next call with the same t ends the row before. KJYWRID at 12
// is left to the callers, as it belongs to the block.
TTaxNsrRow ReadTaxNsrRow(TRowReader& r, TTaxNsrRowTexts& t) {
    TTaxNsrRow row;
    row.NSRID = r.Integer(0);
    row.XM = r.Text(1, t.s[0]);
    row.ZZLX = r.Text(2, t.s[1]);
    row.ZZHM = r.Text(3, t.s[2]);
    row.NSRSBH = r.Text(4, t.s[3]);
    row.GJ = r.Text(5, t.s[4]);
    row.SFJWRY = r.Integer(6) != 0;
    row.TDHYBZ = static_cast<int32_t>(r.Integer(7));
    row.employee = r.Integer(8) != 0;
    readDate(r, 9, t.s[5], row.rzsj, row.RZSJ);
    readDate(r, 10, t.s[6], row.lzsj, row.LZSJ);
    row.DJBZ = static_cast<int32_t>(r.Integer(11));
    row.GH = r.Text(13, t.s[7]);
    row.YZBM = r.Text(14, t.s[8]);
    return row;
}

namespace {

// OutOfOrder is no error: it asks for the same rows again, sorted by the database.
enum class TRead { Done, Failed, OutOfOrder };

// Reads the taxpayers of one agent (kjywrid given) or of every agent, by
// KJYWRID, NSRID, into blocks of one agent each; every block keeps its
// maker's reference for the caller (in blocks). inStoredOrder: one
// agent's rows as they are stored (a plain scan, much cheaper than the
// walk of the key's index), given up with OutOfOrder as soon as an id
// does not follow the one before.
TRead readTaxNsrsOnce(const ComPtr<IGlobalAccess>& global, IDBMechanism* db, const int32_t* kjywrid,
                      bool inStoredOrder, std::vector<TTaxNsr*>& list, std::vector<TTaxNsr::TBlock*>& blocks,
                      std::string& why) {
    // Over several agents the ids would not rise from row to row, so the order check only makes
    // sense for one.
    inStoredOrder = inStoredOrder && kjywrid;
    // NOT INDEXED keeps SQLite from choosing an index, and no ORDER BY is given, so the order has
    // to be checked row by row below.
    auto q = db->NewQuery("SELECT " + TaxNsrSelectList(db) + " FROM NSRJCXXZB" +
                          (inStoredOrder ? " NOT INDEXED" : "") + (kjywrid ? " WHERE KJYWRID = :KJYWRID" : "") +
                          (inStoredOrder ? "" : " ORDER BY KJYWRID, NSRID"));
    if (kjywrid) q->SetParamInteger("KJYWRID", *kjywrid);
    if (!q->Open()) {
        why = q->LastError();
        return TRead::Failed;
    }
    TRowReader reader(q.get());
    TTaxNsrRowTexts texts;
    TTaxNsr::TBlock* block = nullptr;
    // A full block keeps no spare room for texts.
    auto settle = [](TTaxNsr::TBlock* b) {
        if (b && b->Shared().texts.capacity() > b->Shared().texts.size() + b->Shared().texts.size() / 4)
            b->Shared().texts.shrink_to_fit();
    };
    // Needed beside `last`, since the first id may be 0 or negative and has nothing to follow.
    bool any = false;
    int64_t last = 0;
    for (; !q->Eof(); q->Next()) {
        TTaxNsrRow row = ReadTaxNsrRow(reader, texts);
        if (inStoredOrder) {
            // Ids 5, 7, 6 stop at the 6; a repeated id stops as well. What was read so far remains
            // in list and blocks for the caller to remove.
            if (any && row.NSRID <= last) return TRead::OutOfOrder;
            any = true;
            last = row.NSRID;
        }
        const int32_t agent = static_cast<int32_t>(reader.Integer(12));
        // A change of agent starts a new block even when the old one has room, because the agent's
        // id is stored once per block.
        if (!block || block->Full() || block->Shared().kjywrid != agent) {
            settle(block);
            // The next capacity is worked out from the previous block of the same agent; for
            // another agent it starts from 0 again, so a small agent does not inherit the block
            // size of a large one.
            size_t capacity = NextBlockCapacity(block && block->Shared().kjywrid == agent ? block->Capacity() : 0);
            block = TTaxNsr::TBlock::New(capacity, TTaxNsrShared{global, agent, {}});
            blocks.push_back(block);
            // An estimate of 64 bytes of text per taxpayer saves repeated growth; longer texts
            // only make the buffer grow.
            block->Shared().texts.reserve(capacity * 64);
        }
        // The list takes no reference: these pointers live as long as the caller keeps the blocks.
        list.push_back(block->Emplace(row));
    }
    settle(block);
    // A failed step also ends the loop, so the rows count as complete only after this test.
    if (!q->Success()) {
        why = q->LastError();
        return TRead::Failed;
    }
    return TRead::Done;
}

// Tries the cheap scan first and repeats the read sorted when the ids turn out of order. When it
// returns false, list and blocks may hold part of the rows; the caller must drop the pointers and
// release the blocks.
bool readTaxNsrs(const ComPtr<IGlobalAccess>& global, IDBMechanism* db, const int32_t* kjywrid,
                 std::vector<TTaxNsr*>& list, std::vector<TTaxNsr::TBlock*>& blocks, std::string& why) {
    const size_t listed = list.size(), made = blocks.size();
    TRead read = readTaxNsrsOnce(global, db, kjywrid, true, list, blocks, why);
    if (read == TRead::OutOfOrder) {
        // Both vectors go back to their length at entry, otherwise the second read would list the
        // same taxpayers twice.
        list.resize(listed);
        for (size_t i = made; i < blocks.size(); ++i) blocks[i]->Release();
        blocks.resize(made);
        read = readTaxNsrsOnce(global, db, kjywrid, false, list, blocks, why);
    }
    return read == TRead::Done;
}

}  // namespace

TTaxNsrManager::TTaxNsrManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

// blocks_ holds plain pointers with a counted reference each, which no destructor of the vector
// would release.
TTaxNsrManager::~TTaxNsrManager() { Reload(); }

ComPtr<ITaxNsrList> TTaxNsrManager::NewTaxNsrList() { return MakeCom<TTaxNsrList>(); }

// Only forgets; the reading happens at the next ensureLoaded. Taxpayers handed out before live on
// through their own references with their old values. The error is left untouched, which
// ensureLoaded relies on after a failed load.
void TTaxNsrManager::Reload() {
    list_.clear();
    dense_.clear();
    for (auto* block : blocks_) block->Release();
    blocks_.clear();
    listLoaded_ = false;
}

void TTaxNsrManager::forAgent(int32_t kjywrid) {
    if (kjywrid == agent_) return;
    Reload();
    agent_ = kjywrid;
}

// Needs a loaded list and returns a plain pointer that lasts until the next Reload, or null. With
// a base of 100 and 50 entries, id 149 is entry 49 and id 150 is outside.
TTaxNsr* TTaxNsrManager::Lookup(int64_t nsrid) const {
    if (!dense_.empty()) {
        if (nsrid < denseBase_ || nsrid - denseBase_ >= static_cast<int64_t>(dense_.size())) return nullptr;
        return dense_[static_cast<size_t>(nsrid - denseBase_)];
    }
    // The binary search depends on the order that load establishes.
    auto it = std::lower_bound(list_.begin(), list_.end(), nsrid,
                               [](const TTaxNsr* t, int64_t id) { return t->NSRID() < id; });
    return it != list_.end() && (*it)->NSRID() == nsrid ? *it : nullptr;
}

bool TTaxNsrManager::ensureLoaded() {
    auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
    // Without a current agent the id 0 is used, so the cache of an earlier agent is still dropped.
    int32_t kjywrid = agent ? agent->GetKJYWRID() : 0;
    forAgent(kjywrid);
    // A loaded cache is returned without asking the database; changes made there are noticed by
    // RefreshIfChanged alone.
    if (listLoaded_) return true;
    error_->Clear();
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error_->SetError(1, "没有可用的数据库。");
            return false;
        }
        if (!load(db.get(), kjywrid)) {
            // Releases what a broken read left behind, so that the next call starts from nothing.
            Reload();
            return false;
        }
        listLoaded_ = true;
        // Kept for RefreshIfChanged to compare with.
        stamp_ = databaseStamp();
        return true;
    } catch (const std::exception& e) {
        Reload();
        error_->SetError(1, std::string("读取纳税人信息失败：") + e.what());
        return false;
    }
}

bool TTaxNsrManager::load(IDBMechanism* db, int32_t kjywrid) {
    std::string why;
    if (!readTaxNsrs(global_, db, &kjywrid, list_, blocks_, why)) {
        error_->SetError(1, "读取纳税人信息失败：" + why);
        return false;
    }
    auto byId = [](const TTaxNsr* a, const TTaxNsr* b) { return a->NSRID() < b->NSRID(); };
    // Lookup and the low and high ids below need this order. Normally the rows arrive sorted and
    // only the check is paid for.
    if (!std::is_sorted(list_.begin(), list_.end(), byId)) std::sort(list_.begin(), list_.end(), byId);
    // Ids are usually numbered densely: then a table by id beats a search.
    if (!list_.empty()) {
        const int64_t low = list_.front()->NSRID(), high = list_.back()->NSRID();
        // Subtracting as unsigned avoids signed overflow when the ids lie at opposite ends of the
        // range.
        const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
        // The table may have about four entries per taxpayer. For 100 taxpayers the limit is 464:
        // ids 1 to 400 (span 399) get a table, ids 1 to 1000 (span 999) are searched.
        if (span < 4 * static_cast<uint64_t>(list_.size()) + 64) {
            denseBase_ = low;
            // Ids in the gaps stay null, which Lookup returns as not found.
            dense_.assign(static_cast<size_t>(span) + 1, nullptr);
            for (TTaxNsr* t : list_) dense_[static_cast<size_t>(t->NSRID() - low)] = t;
        }
    }
    return true;
}

// In SQLite data_version changes when another connection commits, and total_changes grows with
// changes made through this one, so both are needed to notice any write. A value that cannot be
// read is -1.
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
    // An unreadable stamp counts as a change, since nothing then shows that the cache is current.
    if (stamp.first < 0 || stamp.second < 0 || stamp != stamp_) Reload();
    return ensureLoaded();
}

ComPtr<ITaxNsrList> TTaxNsrManager::GetAllTaxNsr() {
    auto list = MakeCom<TTaxNsrList>();
    // A failed load gives an empty list, not a null one; the error tells it from an agent without
    // taxpayers.
    if (!ensureLoaded()) return list;
    list->Reserve(list_.size());
    for (TTaxNsr* t : list_) list->Add(t);
    return list;
}

ComPtr<ITaxNsr> TTaxNsrManager::FindTaxNsr(const std::string& nsrid) {
    int64_t id = 0;
    auto [ptr, ec] = std::from_chars(nsrid.data(), nsrid.data() + nsrid.size(), id);
    // The whole text must be one number in range: "12a", " 12" and an empty text find nothing, and
    // no load is started for them.
    if (ec != std::errc() || ptr != nsrid.data() + nsrid.size()) return {};
    if (!ensureLoaded()) return {};
    return ComPtr<ITaxNsr>(Lookup(id));
}

// Does in one call what BeginDeclareNumber, Take and Commit do in steps. The cache is kept,
// because DJWYSBH is not among the held values.
int32_t TTaxNsrManager::TakeDeclareNumberOf(const std::string& wysbh, const std::vector<std::string>& nsrids) {
    error_->Clear();
    try {
        auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!agent || !db) {
            error_->SetError(1, "记录申报唯一编号失败：没有可用的数据库或扣缴义务人。");
            return -1;
        }
        // Nothing to number is a success and opens no transaction.
        if (nsrids.empty()) return 0;
        // One prepared statement run per taxpayer inside one transaction:
        // all of them get the number or, on a failure, none.
        if (db->StartTransaction() != 0) {
            error_->SetError(1, "记录申报唯一编号失败：" + db->LastError());
            return -1;
        }
        // Tells abandon whether a rollback is still due, so that it happens once at most.
        bool open = true;
        auto abandon = [&](const std::string& why) {
            if (open) db->Rollback();
            open = false;
            error_->SetError(1, "记录申报唯一编号失败：" + why);
            return -1;
        };
        try {
            auto cmd = db->NewCommand(
                "UPDATE NSRJCXXZB SET DJWYSBH = :WYSBH WHERE KJYWRID = :KJYWRID AND NSRID = :NSRID AND DJBZ = 1");
            if (!cmd) return abandon(db->LastError());
            cmd->SetParamText("WYSBH", wysbh);
            cmd->SetParamInteger("KJYWRID", agent->GetKJYWRID());
            for (const auto& nsrid : nsrids) {
                cmd->SetParamText("NSRID", nsrid);
                if (!cmd->Execute()) return abandon(cmd->LastError());
            }
            // The statement is let go before the commit, as in the stepwise numbering.
            cmd.reset();
            // The branch below does its own rollback, so abandon must not do another from here on.
            open = false;
            if (db->Commit() != 0) {
                // Fetched first, because the rollback could replace the message.
                const std::string why = db->LastError();
                db->Rollback();
                error_->SetError(1, "记录申报唯一编号失败：" + why);
                return -1;
            }
        } catch (const std::exception& e) {
            return abandon(e.what());
        }
        return 0;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("记录申报唯一编号失败：") + e.what());
        return -1;
    }
}

}  // namespace taxdecl::host

namespace taxdecl::host {

// Reads the taxpayers of all agents at every call, in blocks of one agent each, and leaves the
// cache alone. After a failure the list is empty and the error is set.
ComPtr<ITaxNsrList> TTaxNsrManager::GetAllCompanyTaxNsr() {
    auto list = MakeCom<TTaxNsrList>();
    error_->Clear();
    std::vector<TTaxNsr*> items;
    std::vector<TTaxNsr::TBlock*> blocks;
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        // Preset for the case without a database, where the read is not attempted; a failed read
        // overwrites it.
        std::string why = "没有可用的数据库。";
        if (!db || !readTaxNsrs(global_, db.get(), nullptr, items, blocks, why)) {
            error_->SetError(1, "读取纳税人信息失败：" + why);
            // Drops the pointers of a partial read so that none of them reaches the list; the
            // blocks are still released below.
            items.clear();
        }
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("读取纳税人信息失败：") + e.what());
        items.clear();
    }
    list->Reserve(items.size());
    for (TTaxNsr* t : items) list->Add(t);
    // The list's references keep the blocks now.
    for (auto* block : blocks) block->Release();
    return list;
}

// Gives the number to all taxpayers of the agent with DJBZ = 1. One UPDATE changes all its rows or
// none in SQLite, so no transaction is opened here.
int32_t TTaxNsrManager::TakeDeclareNumber(const std::string& wysbh) {
    error_->Clear();
    try {
        auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!agent || !db) {
            error_->SetError(1, "记录申报唯一编号失败：没有可用的数据库或扣缴义务人。");
            return -1;
        }
        auto bind = [&](IDBParams& p) {
            p.SetParamText("WYSBH", wysbh);
            p.SetParamInteger("KJYWRID", agent->GetKJYWRID());
        };
        std::string error;
        // Only a negative result is a failure; when nobody needs registration, 0 changed rows is a
        // success.
        if (RunCommand(db.get(), "UPDATE NSRJCXXZB SET DJWYSBH = :WYSBH WHERE KJYWRID = :KJYWRID AND DJBZ = 1", bind,
                       error) >= 0)
            return 0;
        error_->SetError(1, "记录申报唯一编号失败：" + error);
        return -1;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("记录申报唯一编号失败：") + e.what());
        return -1;
    }
}

}  // namespace taxdecl::host
