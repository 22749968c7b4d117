#include "host/records/f_DeclareRows.h"

#include <exception>

#include "host/records/f_DateText.h"
#include "host/records/f_DeclareCategory.h"

namespace taxdecl::host {
namespace {

constexpr const char* SelectColumns =
    "S.ID, S.KJYWRID, S.SDYF, S.BBLB, S.BBMC, S.XZCS, S.SBYF, S.SBCS, S.SBLX, S.SBBZ, S.SBZT, S.SBQD, S.SBSJ, "
    "S.FKQD, S.FKSJ, S.SBFKXX, S.FKLYXX, S.JKZT, S.KKFKXX, S.YKKJE, S.YKJE, S.NSRS, S.WJSE, S.WYSBH, S.BMBH, "
    "S.SDXX, S.ZFSRE, S.NSRC, S.SCXX, S.SBZTMC, S.SJBG";

std::string existsIn(const std::string& table) {
    return "EXISTS (SELECT 1 FROM " + table +
           " D WHERE D.KJYWRID=S.KJYWRID AND D.SDYF=S.SDYF AND D.CBBZ=:CBBZ)";
}

// 1 when the record's month has entered rows of its category.
std::string hasDetailExpression(bool bims) {
    std::string sql = "CASE S.BBLB";
    for (const auto& c : DeclareCategories()) {
        std::vector<std::string> tables = c.DetailTables;
        if (bims && c.BBLB == "SB0603") {
            tables.push_back("XSGZRSDB");
            tables.push_back("TSHYGZXJB");
        }
        sql += " WHEN '" + c.BBLB + "' THEN (";
        for (size_t i = 0; i < tables.size(); ++i) sql += (i ? " OR " : "") + existsIn(tables[i]);
        sql += ")";
    }
    return sql + " ELSE 0 END";
}

int32_t asInt(IQuery* q, int32_t i) { return static_cast<int32_t>(q->AsInteger(i)); }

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
    v.HasDetail = q->AsInteger(i++) != 0;
    return v;
}

void bindKey(IDBParams* p, const TDeclareValues& v) {
    p->SetParamInteger("KJYWRID", v.KJYWRID);
    p->SetParamText("SDYF", v.SDYF);
    p->SetParamText("BBLB", v.BBLB);
    p->SetParamInteger("XZCS", v.XZCS);
}

constexpr const char* KeyCondition = " WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND BBLB=:BBLB AND XZCS=:XZCS";

}  // namespace

bool ReadDeclareRows(IDBMechanism* db, const TDeclareRowFilter& filter, int32_t cbbz, bool bims,
                     std::vector<TDeclareValues>& out, std::string& error) {
    try {
        if (!db) {
            error = "no database";
            return false;
        }
        std::string sql = std::string("SELECT ") + SelectColumns + ", " + hasDetailExpression(bims) +
                          " AS YWSJ FROM SBZB S WHERE S.KJYWRID=:KJYWRID";
        if (filter.sdyf) sql += " AND S.SDYF=:SDYF";
        if (filter.bblb) sql += " AND S.BBLB=:BBLB";
        if (filter.xzcs) sql += " AND S.XZCS=:XZCS";
        sql += filter.latestOnly ? " ORDER BY S.XZCS DESC LIMIT 1" : " ORDER BY S.SDYF, S.BBLB, S.XZCS";
        auto q = db->NewQuery(sql);
        if (!q) {
            error = db->LastError();
            return false;
        }
        q->SetParamInteger("KJYWRID", filter.kjywrid);
        q->SetParamInteger("CBBZ", cbbz);
        if (filter.sdyf) q->SetParamText("SDYF", *filter.sdyf);
        if (filter.bblb) q->SetParamText("BBLB", *filter.bblb);
        if (filter.xzcs) q->SetParamInteger("XZCS", *filter.xzcs);
        if (!q->Open()) {
            error = q->LastError();
            return false;
        }
        for (; !q->Eof(); q->Next()) out.push_back(readRow(q.get()));
        if (!q->Success()) {
            error = q->LastError();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool InsertDeclareRow(IDBMechanism* db, int32_t kjywrid, const std::string& sdyf, const std::string& bblb,
                      const std::string& bbmc, std::string& error) {
    try {
        auto cmd = db->NewCommand(
            "INSERT OR IGNORE INTO SBZB (KJYWRID, SDYF, BBLB, BBMC, XZCS, SBBZ) "
            "VALUES (:KJYWRID, :SDYF, :BBLB, :BBMC, 0, 0)");
        if (!cmd) {
            error = db->LastError();
            return false;
        }
        cmd->SetParamInteger("KJYWRID", kjywrid);
        cmd->SetParamText("SDYF", sdyf);
        cmd->SetParamText("BBLB", bblb);
        cmd->SetParamText("BBMC", bbmc);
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

int64_t UpdateDeclareRow(IDBMechanism* db, const TDeclareValues& v, bool clearChangeMark, std::string& error) {
    try {
        auto cmd = db->NewCommand(std::string(
            "UPDATE SBZB SET BBMC=:BBMC, SBYF=:SBYF, SBCS=:SBCS, SBLX=:SBLX, SBBZ=:SBBZ, SBZT=:SBZT, SBQD=:SBQD, "
            "SBSJ=:SBSJ, FKQD=:FKQD, FKSJ=:FKSJ, SBFKXX=:SBFKXX, FKLYXX=:FKLYXX, JKZT=:JKZT, KKFKXX=:KKFKXX, "
            "YKKJE=:YKKJE, YKJE=:YKJE, NSRS=:NSRS, WJSE=:WJSE, WYSBH=:WYSBH, BMBH=:BMBH, SDXX=:SDXX, "
            "ZFSRE=:ZFSRE, NSRC=:NSRC, SCXX=:SCXX, SBZTMC=:SBZTMC, "
            "SJBG=CASE WHEN :CLEARSJBG=1 THEN 0 ELSE SJBG END") + KeyCondition);
        if (!cmd) {
            error = db->LastError();
            return -1;
        }
        cmd->SetParamText("BBMC", v.BBMC);
        cmd->SetParamText("SBYF", v.SBYF);
        cmd->SetParamInteger("SBCS", v.SBCS);
        cmd->SetParamInteger("SBLX", v.SBLX);
        cmd->SetParamInteger("SBBZ", v.SBBZ);
        cmd->SetParamInteger("SBZT", v.SBZT);
        cmd->SetParamInteger("SBQD", v.SBQD);
        cmd->SetParamText("SBSJ", DateTimeToText(v.SBSJ));
        cmd->SetParamInteger("FKQD", v.FKQD);
        cmd->SetParamText("FKSJ", DateTimeToText(v.FKSJ));
        cmd->SetParamText("SBFKXX", v.SBFKXX);
        cmd->SetParamText("FKLYXX", v.FKLYXX);
        cmd->SetParamInteger("JKZT", v.JKZT);
        cmd->SetParamText("KKFKXX", v.KKFKXX);
        cmd->SetParamCurrency("YKKJE", v.YKKJE);
        cmd->SetParamCurrency("YKJE", v.YKJE);
        cmd->SetParamInteger("NSRS", v.NSRS);
        cmd->SetParamFloat("WJSE", v.WJSE);
        cmd->SetParamText("WYSBH", v.WYSBH);
        cmd->SetParamText("BMBH", v.BMBH);
        cmd->SetParamText("SDXX", v.SDXX);
        cmd->SetParamCurrency("ZFSRE", v.ZFSRE);
        cmd->SetParamInteger("NSRC", v.NSRC);
        cmd->SetParamText("SCXX", v.SCXX);
        cmd->SetParamText("SBZTMC", v.SBZTMC);
        cmd->SetParamInteger("CLEARSJBG", clearChangeMark ? 1 : 0);
        bindKey(cmd.get(), v);
        if (!cmd->Execute()) {
            error = cmd->LastError();
            return -1;
        }
        return cmd->RowsAffected();
    } catch (const std::exception& e) {
        error = e.what();
        return -1;
    }
}

int64_t DeleteDeclareRow(IDBMechanism* db, const TDeclareValues& v, std::string& error) {
    try {
        auto cmd = db->NewCommand(std::string("DELETE FROM SBZB") + KeyCondition);
        if (!cmd) {
            error = db->LastError();
            return -1;
        }
        bindKey(cmd.get(), v);
        if (!cmd->Execute()) {
            error = cmd->LastError();
            return -1;
        }
        return cmd->RowsAffected();
    } catch (const std::exception& e) {
        error = e.what();
        return -1;
    }
}

bool DeleteReportRows(IDBMechanism* db, const std::string& table, int32_t kjywrid, const std::string& sdyf,
                      int32_t cbbz, std::string& error) {
    try {
        bool known = false;
        for (const auto& c : DeclareCategories()) known = known || c.ReportTable == table;
        if (!known) {
            error = "not a report table: " + table;
            return false;
        }
        auto cmd = db->NewCommand("DELETE FROM " + table + " WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND CBBZ=:CBBZ");
        if (!cmd) {
            error = db->LastError();
            return false;
        }
        cmd->SetParamInteger("KJYWRID", kjywrid);
        cmd->SetParamText("SDYF", sdyf);
        cmd->SetParamInteger("CBBZ", cbbz);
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

}  // namespace taxdecl::host
