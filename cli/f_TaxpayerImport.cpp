// Taxpayers from a CSV file: new ones added, known ones updated.
#include <set>
#include <unordered_map>

#include "cli/f_CsvTable.h"
#include "cli/f_IdNumber.h"

namespace taxdecl::cli {
namespace {

using enum TColumnKind;

// Columns a taxpayer file may carry: those of the taxpayer table.
const TImportColumn taxpayerColumns[] = {
    {"NSRID", Integer}, {"XM", Text},       {"ZZLX", Text},     {"ZZHM", Text},     {"NSRSBH", Text},
    {"GJ", Text},       {"SFJWRY", Flag},   {"XB", Text},       {"CSRQ", Date},     {"RZSJ", Date},
    {"LZSJ", Date},     {"SFGY", Flag},     {"LXDH", Text},     {"BZ", Text},
};

}  // namespace

// Works in two phases. The first checks every row and decides whether it updates or inserts,
// collecting all issues; the second writes, and is entered only when there are none. A refused
// file is reported through result, a database failure through error.
TImportOutcome ImportTaxpayers(IDBMechanism* db, int32_t kjywrid, const std::string& csvText, TImportResult& result,
                               std::string& error) {
    result = {};
    result.table = "NSRJCXXZB";
    TImportTable t = ReadImportTable(csvText, taxpayerColumns);
    if (t.columns.empty()) return RefuseImport(t, result);
    bool headerBad = false;
    for (const char* required : {"XM", "ZZLX", "ZZHM"})
        if (!t.has(required)) t.issue(1, std::string("缺少列[") + required + "]"), headerBad = true;
    if (headerBad) return RefuseImport(t, result);

    // Read once into a set, so checking a row's document type costs no query.
    std::set<std::string> documentTypes;
    {
        auto q = db->NewQuery("SELECT DISTINCT DM FROM DM_ZZLX");
        if (!q->Open()) {
            error = q->LastError();
            return ImportFailed;
        }
        for (; !q->Eof(); q->Next()) documentTypes.insert(q->AsString(0));
    }
    TTaxpayerIndex taxpayers;
    if (!taxpayers.load(db, kjywrid, error)) return ImportFailed;

    // Row -> the existing taxpayer it updates (0: a new one) and its id.
    std::vector<int64_t> targets(t.rows.size(), 0), ids(t.rows.size(), 0);
    // These two maps remember which line first claimed an id or a document, so that a duplicate
    // can name the earlier line.
    std::unordered_map<int64_t, int32_t> idLines;
    std::unordered_map<std::string, int32_t> documentLines;
    int64_t nextId = taxpayers.maxId;
    std::set<int64_t> givenNewIds;
    // New ids given anywhere in the file are gathered before any id is generated. With a highest
    // id of 10, a first row without an id and a later row giving 11, the first row gets 12.
    // Without this pass it would take 11 and collide.
    for (const auto& row : t.rows)
        if (auto id = ParseImportInteger(t.value(row, "NSRID")); id && !taxpayers.byId.count(*id)) givenNewIds.insert(*id);
    for (size_t r = 0; r < t.rows.size(); ++r) {
        const TCsvRecord& row = t.rows[r];
        std::string xm = t.value(row, "XM"), zzlx = t.value(row, "ZZLX"), zzhm = t.value(row, "ZZHM");
        bool bad = false;
        if (xm.empty()) t.issue(row.line, "姓名[XM]为空"), bad = true;
        if (zzlx.empty())
            t.issue(row.line, "证照类型[ZZLX]为空"), bad = true;
        else if (!documentTypes.count(zzlx))
            t.issue(row.line, "证照类型[" + zzlx + "]不存在"), bad = true;
        // With no document type there is nothing to judge the number by, and the missing type has
        // already been reported above.
        if (std::string problem = DocumentNumberProblem(zzlx, zzhm); !zzlx.empty() && !problem.empty())
            t.issue(row.line, problem), bad = true;
        std::string gj = t.value(row, "GJ");
        if (!gj.empty() && (gj.size() != 3 || gj.find_first_not_of("0123456789") != std::string::npos))
            t.issue(row.line, "国籍代码[" + gj + "]应为3位数字"), bad = true;
        std::string nsrid = t.value(row, "NSRID");
        auto givenId = ParseImportInteger(nsrid);
        if (!nsrid.empty() && (!givenId || *givenId <= 0)) {
            if (givenId) t.issue(row.line, "纳税人编号[NSRID]应为正整数");
            bad = true;
        }
        if (bad) continue;
        std::string key = TTaxpayerIndex::key(zzlx, zzhm);
        auto owner = taxpayers.byDocument.find(key);
        // Three cases follow. A known id updates that taxpayer, unless the document belongs to
        // another one. An unknown id inserts under that id, and the document must be free. Without
        // an id the document decides: its owner is updated, or a new taxpayer is made. A target of
        // 0 means insert.
        int64_t target = 0;
        if (givenId && taxpayers.byId.count(*givenId)) {
            target = *givenId;
            if (owner != taxpayers.byDocument.end() && owner->second != target) {
                t.issue(row.line, "证照[" + zzlx + " " + zzhm + "]已属于纳税人[" + std::to_string(owner->second) + "]");
                continue;
            }
        } else if (givenId) {
            if (owner != taxpayers.byDocument.end()) {
                t.issue(row.line, "证照[" + zzlx + " " + zzhm + "]已属于纳税人[" + std::to_string(owner->second) + "]");
                continue;
            }
        } else if (owner != taxpayers.byDocument.end()) {
            target = owner->second;
        }
        int64_t id = target ? target : (givenId ? *givenId : 0);
        if (!id) {
            do ++nextId;
            while (givenNewIds.count(nextId));
            id = nextId;
        }
        // Catches two rows that reach the same taxpayer by different ways, one by its id and the
        // other by its document.
        if (auto [it, fresh] = idLines.emplace(id, row.line); !fresh) {
            t.issue(row.line, "纳税人[" + std::to_string(id) + "]与第" + std::to_string(it->second) + "行重复");
            continue;
        }
        // Needed besides the id check: two new rows with the same document and no ids receive
        // different generated ids and would both pass it.
        if (auto [it, fresh] = documentLines.emplace(key, row.line); !fresh) {
            t.issue(row.line, "证照[" + zzlx + " " + zzhm + "]与第" + std::to_string(it->second) + "行重复");
            continue;
        }
        targets[r] = target;
        ids[r] = id;
    }
    if (!t.issues.empty()) return RefuseImport(t, result);

    std::string insertColumns = "KJYWRID, NSRID", insertParams = ":KJYWRID, :NSRID", updates;
    std::vector<size_t> written;
    // Builds the column lists from the columns the file carries, and keeps their positions for
    // binding. NSRID is left out because it is the key. The update list cannot be empty, since XM,
    // ZZLX and ZZHM are required.
    for (size_t i = 0; i < t.columns.size(); ++i) {
        std::string name = t.columns[i]->name;
        if (name == "NSRID") continue;
        insertColumns += ", " + name;
        insertParams += ", :" + name;
        // An empty cell of a known taxpayer keeps the stored value.
        updates += (updates.empty() ? "" : ", ") + name + "=CASE WHEN :GIVEN_" + name + "=1 THEN :" + name + " ELSE " +
                   name + " END";
        written.push_back(i);
    }
    return ImportInTransaction(db, error, [&]() {
        auto ins = db->NewCommand("INSERT INTO NSRJCXXZB (" + insertColumns + ") VALUES (" + insertParams + ")");
        auto upd = db->NewCommand("UPDATE NSRJCXXZB SET " + updates + " WHERE KJYWRID=:KJYWRID AND NSRID=:NSRID");
        // The agent is bound once for both statements, while the other parameters are set again
        // for each row.
        for (ICommand* c : {ins.get(), upd.get()}) c->SetParamInteger("KJYWRID", kjywrid);
        for (size_t r = 0; r < t.rows.size(); ++r) {
            ICommand* c = targets[r] ? upd.get() : ins.get();
            c->SetParamInteger("NSRID", ids[r]);
            for (size_t i : written) {
                const TImportColumn& col = *t.columns[i];
                const std::string& v = t.rows[r].fields[i];
                // Only the UPDATE has the GIVEN_ parameters. For an empty cell it is 0, so
                // whatever is bound for the value afterwards is ignored.
                if (targets[r]) c->SetParamInteger(std::string("GIVEN_") + col.name, v.empty() ? 0 : 1);
                // An empty flag of a new taxpayer takes the table's default.
                if (col.kind == TColumnKind::Flag && v.empty())
                    c->SetParamInteger(col.name, std::string(col.name) == "SFGY" ? 1 : 0);
                else
                    BindImportValue(c, col, v);
            }
            if (!c->Execute()) {
                error = c->LastError();
                return false;
            }
            ++(targets[r] ? result.replaced : result.added);
        }
        return true;
    });
}

}  // namespace taxdecl::cli
