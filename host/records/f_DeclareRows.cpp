/*
 * Builds and runs the SQL that reads, adds, updates and deletes SBZB rows, and clears a month's
 * rows from a report table. A read joins fixed column lists with computed expressions into one
 * SELECT, and readRow then takes the result by position, so the two must stay in step. Updates and
 * deletes find their row through RowCondition and BindRowCondition, which must be called with the
 * same record. Values travel as named parameters, and failures come back as a return value with an
 * error text.
 */
#include "host/records/f_DeclareRows.h"

#include "host/db/f_Statements.h"
#include "host/records/f_DateText.h"
#include "host/records/f_DeclareCategory.h"

namespace taxdecl::host {
namespace {

// The order here is a contract with readRow: these 30 columns are its indexes 0 to 29. The changed
// mark follows at 30, ColumnsAfterChanged at 31 and 32, and the detail flag at 33.
constexpr const char* SelectColumns =
    "S.ID, S.KJYWRID, S.SDYF, S.BBLB, S.BBMC, S.XZCS, S.SBYF, S.SBCS, S.SBLX, S.SBBZ, S.SBZT, S.SBQD, S.SBSJ, "
    "S.FKQD, S.FKSJ, S.SBFKXX, S.FKLYXX, S.JKZT, S.KKFKXX, S.YKKJE, S.YKJE, S.NSRS, S.WJSE, S.WYSBH, S.BMBH, "
    "S.SDXX, S.ZFSRE, S.NSRC, S.SCXX, S.SBZTMC";
// The columns read after the changed mark.
constexpr const char* ColumnsAfterChanged =
    "S.FKBS, COALESCE((SELECT Z.ZT FROM SBZFXX Z WHERE Z.SBZBID=S.ID ORDER BY Z.ID DESC LIMIT 1), 0) = 2";

// The changed mark. In BIMS mode the withholding-report record stands for
// its month: it counts as changed when a restricted-share or
// specific-industry record of the month is changed or not generated yet.
std::string changedExpression(bool bims) {
    // Outside BIMS mode the stored mark is used as it is. In BIMS mode an SB0603 row with SJBG 0
    // still reads as 1 if, say, an SB0636 row of the same agent, month and XZCS has SBBZ 0.
    if (!bims) return "S.SJBG";
    return "CASE WHEN S.BBLB = 'SB0603' AND EXISTS (SELECT 1 FROM SBZB O WHERE O.KJYWRID = S.KJYWRID AND "
           "O.SDYF = S.SDYF AND O.BBLB IN ('SB0636', 'SB0611') AND O.XZCS = S.XZCS AND (O.SJBG = 1 OR O.SBBZ = 0)) "
           "THEN 1 ELSE S.SJBG END";
}

// A table name cannot be a bound parameter, so it is joined into the text and must come from the
// program's own tables. The alias S must be the outer SBZB row, and the statement's one CBBZ value
// serves each copy of this test.
std::string existsIn(const std::string& table) {
    return "EXISTS (SELECT 1 FROM " + table +
           " D WHERE D.KJYWRID=S.KJYWRID AND D.SDYF=S.SDYF AND D.CBBZ=:CBBZ)";
}

// 1 when the record's month has entered rows of its category.
std::string hasDetailExpression(bool bims) {
    // Builds one CASE with a branch for each category. A category needs at least one detail table,
    // or its parentheses would be empty and the SQL invalid. A BBLB outside the category table
    // gives 0.
    std::string sql = "CASE S.BBLB";
    for (const auto& c : DeclareCategories()) {
        // A copy, so that the two tables added for BIMS mode do not end up in the shared category
        // table.
        std::vector<std::string> tables = c.DetailTables;
        if (bims && c.BBLB == "SB0603") {
            tables.push_back("XSGZRSDB");
            tables.push_back("TSHYGZXJB");
        }
        sql += " WHEN '" + c.BBLB + "' THEN (";
        // The separator is left out before the first table: two tables give one EXISTS, then OR,
        // then the second EXISTS.
        for (size_t i = 0; i < tables.size(); ++i) sql += (i ? " OR " : "") + existsIn(tables[i]);
        sql += ")";
    }
    return sql + " ELSE 0 END";
}

int32_t asInt(IQuery* q, int32_t i) { return static_cast<int32_t>(q->AsInteger(i)); }

// The running index i ties each field to its place in the SELECT. A column added in the middle of
// the list must be read at the same place here, or the later fields shift by one.
TDeclareValues readRow(IQuery* q) {
    TDeclareValues v;
    int32_t i = 0;
    v.ID = q->AsInteger(i++);
    v.KJYWRID = asInt(q, i++);
    v.SDYF = q->AsString(i++);
    v.BBLB = q->AsString(i++);
    v.BBMC = q->AsString(i++);
    v.XZCS = asInt(q, i++);
    v.SBYF = q->AsString(i++);
    v.SBCS = asInt(q, i++);
    v.SBLX = asInt(q, i++);
    v.SBBZ = asInt(q, i++);
    v.SBZT = asInt(q, i++);
    v.SBQD = asInt(q, i++);
    // SBSJ and FKSJ are stored as text; UpdateDeclareRow writes them with DateTimeToText, so both
    // conversions must agree on the format.
    v.SBSJ = DateTimeFromText(q->AsString(i++));
    v.FKQD = asInt(q, i++);
    v.FKSJ = DateTimeFromText(q->AsString(i++));
    v.SBFKXX = q->AsString(i++);
    v.FKLYXX = q->AsString(i++);
    v.JKZT = asInt(q, i++);
    v.KKFKXX = q->AsString(i++);
    v.YKKJE = q->AsCurrency(i++);
    v.YKJE = q->AsCurrency(i++);
    v.NSRS = asInt(q, i++);
    v.WJSE = q->AsFloat(i++);
    v.WYSBH = q->AsString(i++);
    v.BMBH = q->AsString(i++);
    v.SDXX = q->AsString(i++);
    v.ZFSRE = q->AsCurrency(i++);
    v.NSRC = asInt(q, i++);
    v.SCXX = q->AsString(i++);
    v.SBZTMC = q->AsString(i++);
    v.SJBG = asInt(q, i++);
    v.FKBS = q->AsString(i++);
    // True when the SBZFXX row with the highest ID for this record has ZT 2. With no such row the
    // COALESCE yields 0, hence false.
    v.VoidPending = q->AsInteger(i++) != 0;
    v.HasDetail = q->AsInteger(i++) != 0;
    return v;
}

void bindKey(IDBParams& p, const TDeclareValues& v) {
    p.SetParamInteger("KJYWRID", v.KJYWRID);
    p.SetParamText("SDYF", v.SDYF);
    p.SetParamText("BBLB", v.BBLB);
    p.SetParamInteger("XZCS", v.XZCS);
}

// Starts with a space because it is appended directly to the end of a statement. Its four names
// must match those set in bindKey.
constexpr const char* KeyCondition = " WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND BBLB=:BBLB AND XZCS=:XZCS";
constexpr int32_t Voided = 3;

}  // namespace

// A record with ID 12 is matched by key and ID, even if it is voided. With ID 0 the key alone
// decides, and the SBBZ test keeps voided rows of the same key out of reach.
std::string RowCondition(const TDeclareValues& v) {
    return std::string(KeyCondition) + (v.ID > 0 ? " AND ID=:ID" : " AND SBBZ<>:VOIDED");
}

void BindRowCondition(IDBParams& p, const TDeclareValues& v) {
    bindKey(p, v);
    // Must make the same choice as RowCondition, so that the parameter set here is the one present
    // in the text.
    if (v.ID > 0)
        p.SetParamInteger("ID", v.ID);
    else
        p.SetParamInteger("VOIDED", Voided);
}

// Rows are appended to out, which is not cleared first. With latestOnly a row not voided wins over
// a voided one before XZCS is compared: a live row with XZCS 0 comes ahead of a voided row with
// XZCS 1.
bool ReadDeclareRows(IDBMechanism* db, const TDeclareRowFilter& filter, int32_t cbbz, bool bims,
                     std::vector<TDeclareValues>& out, std::string& error) {
    if (!db) {
        error = "no database";
        return false;
    }
    std::string sql = std::string("SELECT ") + SelectColumns + ", " + changedExpression(bims) + ", " +
                      ColumnsAfterChanged + ", " + hasDetailExpression(bims) +
                      " AS YWSJ FROM SBZB S WHERE S.KJYWRID=:KJYWRID";
    if (filter.sdyf) sql += " AND S.SDYF=:SDYF";
    if (filter.bblb) sql += " AND S.BBLB=:BBLB";
    if (filter.xzcs) sql += " AND S.XZCS=:XZCS";
    // Asking for an ID switches the voided filter off, so a voided row can be fetched by its ID
    // without setting withVoided.
    if (filter.id)
        sql += " AND S.ID=:ID";
    else if (!filter.withVoided)
        sql += " AND S.SBBZ<>:VOIDED";
    // Voided rows come before the records of their month and category, so
    // the last record of a month and category is its current one.
    sql += filter.latestOnly ? " ORDER BY S.SBBZ<>3 DESC, S.XZCS DESC, S.ID DESC LIMIT 1"
                             : " ORDER BY S.SDYF, S.BBLB, S.SBBZ<>3, S.XZCS, S.ID";
    // Repeats the tests that built the text, so each optional placeholder has its value. A new
    // filter has to be added in both places.
    auto bind = [&](IDBParams& p) {
        p.SetParamInteger("KJYWRID", filter.kjywrid);
        p.SetParamInteger("CBBZ", cbbz);
        if (filter.sdyf) p.SetParamText("SDYF", *filter.sdyf);
        if (filter.bblb) p.SetParamText("BBLB", *filter.bblb);
        if (filter.xzcs) p.SetParamInteger("XZCS", *filter.xzcs);
        if (filter.id)
            p.SetParamInteger("ID", *filter.id);
        else if (!filter.withVoided)
            p.SetParamInteger("VOIDED", Voided);
    };
    return RunQuery(db, sql, bind, [&](IQuery& q) {
        for (; !q.Eof(); q.Next()) out.push_back(readRow(&q));
    }, error);
}

// A row that already exists makes the insert do nothing, and zero affected rows still count as
// success. True therefore means that the row is there, not that it was added now.
bool InsertDeclareRow(IDBMechanism* db, int32_t kjywrid, const std::string& sdyf, const std::string& bblb,
                      const std::string& bbmc, std::string& error) {
    auto bind = [&](IDBParams& p) {
        p.SetParamInteger("KJYWRID", kjywrid);
        p.SetParamText("SDYF", sdyf);
        p.SetParamText("BBLB", bblb);
        p.SetParamText("BBMC", bbmc);
    };
    return RunCommand(db,
                      "INSERT OR IGNORE INTO SBZB (KJYWRID, SDYF, BBLB, BBMC, XZCS, SBBZ) "
                      "VALUES (:KJYWRID, :SDYF, :BBLB, :BBMC, 0, 0)",
                      bind, error) >= 0;
}

// A plain INSERT, so a key conflict is reported as an error here, unlike in InsertDeclareRow. Only
// the key and BBMC are taken from v, and the ID of the new row is not handed back. db must not be
// null.
bool InsertNewDeclareRow(IDBMechanism* db, const TDeclareValues& v, std::string& error) {
    try {
        auto cmd = db->NewCommand(
            "INSERT INTO SBZB (KJYWRID, SDYF, BBLB, BBMC, XZCS, SBBZ) VALUES (:KJYWRID, :SDYF, :BBLB, :BBMC, :XZCS, 0)");
        if (!cmd) {
            error = db->LastError();
            return false;
        }
        cmd->SetParamInteger("KJYWRID", v.KJYWRID);
        cmd->SetParamText("SDYF", v.SDYF);
        cmd->SetParamText("BBLB", v.BBLB);
        cmd->SetParamText("BBMC", v.BBMC);
        cmd->SetParamInteger("XZCS", v.XZCS);
        if (!cmd->Execute()) {
            error = cmd->LastError();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// The key columns are not among the values written, so a record cannot move to another month or
// category this way. The condition tests the stored SBBZ, so a record without an ID can still be
// set to SBBZ 3 by this same statement.
int64_t UpdateDeclareRow(IDBMechanism* db, const TDeclareValues& v, bool clearChangeMark, std::string& error) {
    auto bind = [&](IDBParams& p) {
        p.SetParamText("BBMC", v.BBMC);
        p.SetParamText("SBYF", v.SBYF);
        p.SetParamInteger("SBCS", v.SBCS);
        p.SetParamInteger("SBLX", v.SBLX);
        p.SetParamInteger("SBBZ", v.SBBZ);
        p.SetParamInteger("SBZT", v.SBZT);
        p.SetParamInteger("SBQD", v.SBQD);
        p.SetParamText("SBSJ", DateTimeToText(v.SBSJ));
        p.SetParamInteger("FKQD", v.FKQD);
        p.SetParamText("FKSJ", DateTimeToText(v.FKSJ));
        p.SetParamText("SBFKXX", v.SBFKXX);
        p.SetParamText("FKLYXX", v.FKLYXX);
        p.SetParamInteger("JKZT", v.JKZT);
        p.SetParamText("KKFKXX", v.KKFKXX);
        p.SetParamCurrency("YKKJE", v.YKKJE);
        p.SetParamCurrency("YKJE", v.YKJE);
        p.SetParamInteger("NSRS", v.NSRS);
        p.SetParamFloat("WJSE", v.WJSE);
        p.SetParamText("WYSBH", v.WYSBH);
        p.SetParamText("BMBH", v.BMBH);
        p.SetParamText("SDXX", v.SDXX);
        p.SetParamCurrency("ZFSRE", v.ZFSRE);
        p.SetParamInteger("NSRC", v.NSRC);
        p.SetParamText("SCXX", v.SCXX);
        p.SetParamText("SBZTMC", v.SBZTMC);
        p.SetParamText("FKBS", v.FKBS);
        // With 0 the CASE writes the stored SJBG back, so an ordinary save does not lose a change
        // mark.
        p.SetParamInteger("CLEARSJBG", clearChangeMark ? 1 : 0);
        BindRowCondition(p, v);
    };
    return RunCommand(db, std::string(
        "UPDATE SBZB SET BBMC=:BBMC, SBYF=:SBYF, SBCS=:SBCS, SBLX=:SBLX, SBBZ=:SBBZ, SBZT=:SBZT, SBQD=:SBQD, "
        "SBSJ=:SBSJ, FKQD=:FKQD, FKSJ=:FKSJ, SBFKXX=:SBFKXX, FKLYXX=:FKLYXX, JKZT=:JKZT, KKFKXX=:KKFKXX, "
        "YKKJE=:YKKJE, YKJE=:YKJE, NSRS=:NSRS, WJSE=:WJSE, WYSBH=:WYSBH, BMBH=:BMBH, SDXX=:SDXX, "
        "ZFSRE=:ZFSRE, NSRC=:NSRC, SCXX=:SCXX, SBZTMC=:SBZTMC, FKBS=:FKBS, "
        "SJBG=CASE WHEN :CLEARSJBG=1 THEN 0 ELSE SJBG END") + RowCondition(v), bind, error);
}

int64_t DeleteDeclareRow(IDBMechanism* db, const TDeclareValues& v, std::string& error) {
    return RunCommand(db, std::string("DELETE FROM SBZB") + RowCondition(v),
                      [&](IDBParams& p) { BindRowCondition(p, v); }, error);
}

// The name goes into the text of the DELETE, so it must equal a ReportTable of the category table
// exactly; otherwise nothing is run.
bool DeleteReportRows(IDBMechanism* db, const std::string& table, int32_t kjywrid, const std::string& sdyf,
                      int32_t cbbz, std::string& error) {
    bool known = false;
    for (const auto& c : DeclareCategories()) known = known || c.ReportTable == table;
    if (!known) {
        error = "not a report table: " + table;
        return false;
    }
    auto bind = [&](IDBParams& p) {
        p.SetParamInteger("KJYWRID", kjywrid);
        p.SetParamText("SDYF", sdyf);
        p.SetParamInteger("CBBZ", cbbz);
    };
    // Deleting no rows is success, since a month may have none; only a negative result is a
    // failure.
    return RunCommand(db, "DELETE FROM " + table + " WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND CBBZ=:CBBZ", bind,
                      error) >= 0;
}

}  // namespace taxdecl::host
