/*
 * Checks FormatSql first as plain text, then against SQLite. The text tests compare finished
 * statements and make sure that faulty templates or arguments throw instead of giving a statement.
 * The fixture then runs formatted statements on an in-memory database, to show that a value full
 * of quotes and comment marks stays one literal and is stored unchanged. The last test does the
 * same with the program's own statement templates.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/f_DeclareCodes.h"
#include "frame/f_SqlFormat.h"

namespace taxdecl {
namespace {

// %q writes a quoted literal with inner quotes doubled, and %d an integer. %s depends on its
// surroundings: between template quotes it is a value whose quotes are doubled, while bare it
// takes a name, an SqlNames list or an SqlFragment.
TEST(FormatSql, FillsEachPlaceholder) {
    struct Case {
        // Formatted while the table is being built, so a throw here ends the test before any
        // comparison.
        std::string got;
        const char* expected;
    } cases[] = {
        {FormatSql("SELECT * FROM SBCXRZB WHERE SDYF = %q AND KJYWRID = %d", "202401", 7),
         "SELECT * FROM SBCXRZB WHERE SDYF = '202401' AND KJYWRID = 7"},
        {FormatSql("A=%q", "O'Brien"), "A='O''Brien'"},
        {FormatSql("A=%q", ""), "A=''"},
        {FormatSql("A='%s'", "O'Brien"), "A='O''Brien'"},
        {FormatSql("A='%s' AND B='%s'", "x'", "y"), "A='x''' AND B='y'"},
        {FormatSql("A='%s'%s", "v", "T1"), "A='v'T1"},
        // The quote that closed a literal is not taken for the next one's.
        {FormatSql("A='%s'%s'", "v", "T1"), "A='v'T1'"},
        {FormatSql("DELETE FROM %s WHERE X=%d", "KJSDSBGB_BAK", -12), "DELETE FROM KJSDSBGB_BAK WHERE X=-12"},
        {FormatSql("SELECT %s FROM T", "T.SRE"), "SELECT T.SRE FROM T"},
        {FormatSql("%d%%", int64_t{9000000000}), "9000000000%"},
        {FormatSql("A=%d", 7u), "A=7"},
        {FormatSql("UPDATE SBZB SET SBFKXX=:SBFKXX WHERE X=%d", 1), "UPDATE SBZB SET SBFKXX=:SBFKXX WHERE X=1"},
        {FormatSql("no placeholders"), "no placeholders"},
        {FormatSql("A=%q AND B=%d", {"v", 3}), "A='v' AND B=3"},
        {FormatSql("INSERT INTO %s(%s) SELECT %s, %d FROM %s", "BK", SqlNames({"A", "B", "XZCS"}),
                   SqlNames({"A", "B"}), 2, "T"),
         "INSERT INTO BK(A, B, XZCS) SELECT A, B, 2 FROM T"},
        {FormatSql("SELECT %s FROM T", SqlFragment("ROUND(SRE,2)")), "SELECT ROUND(SRE,2) FROM T"},
        {FormatSql("SELECT %s FROM T", SqlFragment("'0101'")), "SELECT '0101' FROM T"},
        // A percent sign in a value is not read again.
        {FormatSql("A=%q", "100%d"), "A='100%d'"},
        // Quotes of the template's own literals and names are closed again.
        {FormatSql("A='it''s' AND \"B\"=%q", "v"), "A='it''s' AND \"B\"='v'"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FormatSql, RefusesFaultyCalls) {
    struct Case {
        const char* what;
        // Held as a function so that the call, and its throw, happens inside EXPECT_THROW and not
        // while the table is built.
        std::function<std::string()> call;
    } cases[] = {
        {"too few", [] { return FormatSql("A=%q AND B=%d", "x"); }},
        {"too many", [] { return FormatSql("A=%d", 1, 2); }},
        {"text for %d", [] { return FormatSql("A=%d", "1"); }},
        {"integer for %q", [] { return FormatSql("A=%q", 1); }},
        {"integer for %s", [] { return FormatSql("FROM %s", 1); }},
        {"integer for '%s'", [] { return FormatSql("A='%s'", 1); }},
        {"names for %q", [] { return FormatSql("A=%q", SqlNames({"A"})); }},
        {"unknown placeholder", [] { return FormatSql("A=%x", 1); }},
        {"width", [] { return FormatSql("A=%5d", 1); }},
        {"trailing percent", [] { return FormatSql("A=%"); }},
        {"NUL in %q", [] { return FormatSql("A=%q", std::string("a\0b", 3)); }},
        {"NUL in '%s'", [] { return FormatSql("A='%s'", std::string("a\0b", 3)); }},
        {"null text", [] { return FormatSql("A=%q", static_cast<const char*>(nullptr)); }},
        {"unsigned too large", [] { return FormatSql("A=%d", UINT64_MAX); }},
        {"empty name list", [] { return FormatSql("SELECT %s FROM T", SqlNames({})); }},
        {"bad name in list", [] { return FormatSql("SELECT %s FROM T", SqlNames({"A", "B FROM X"})); }},
        {"fragment with ;", [] { return FormatSql("SELECT %s FROM T", SqlFragment("1; DROP TABLE T")); }},
        {"fragment with --", [] { return FormatSql("SELECT %s FROM T", SqlFragment("1 -- x")); }},
        {"fragment with comment", [] { return FormatSql("SELECT %s FROM T", SqlFragment("1 /* x")); }},
        {"fragment with open quote", [] { return FormatSql("SELECT %s FROM T", SqlFragment("'a")); }},
        // The value's own quotes would close the template's literal.
        {"%q between quotes", [] { return FormatSql("A='%q'", "v"); }},
        {"%q inside a literal", [] { return FormatSql("A LIKE 'x%q'", "v"); }},
        {"%q inside a quoted name", [] { return FormatSql("SELECT \"%q\" FROM T", "v"); }},
        // '%s' is a value only where its first quote opens a literal.
        {"'%s' after a closed literal", [] { return FormatSql("A='x'%s'", " OR 1=1 --"); }},
        {"'%s' inside a quoted name", [] { return FormatSql("A=\"'%s'\"", "\" OR 1=1 --"); }},
    };
    for (const auto& c : cases) EXPECT_THROW(c.call(), std::invalid_argument) << c.what;
}

TEST(FormatSql, BareNameMustBeANameOnly) {
    const char* hostile[] = {"T; DROP TABLE T", "T--", "T WHERE 1=1", "T'", "", "T\"", "T(", "T,U", "T\n"};
    for (const char* name : hostile) {
        // Written as try and catch because the message is checked too, which EXPECT_THROW does not
        // do.
        try {
            FormatSql("DELETE FROM %s WHERE KJYWRID=%d", name, 1);
            ADD_FAILURE() << "accepted " << name;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "unsafe name in statement") << name;
        }
    }
    // A name between template quotes is a value, so anything goes there.
    EXPECT_EQ(FormatSql("A='%s'", "T; DROP TABLE T"), "A='T; DROP TABLE T'");
}

// A real database: what the formatter writes is one statement that stores
// the value unchanged.
class FormatSqlOnSqlite : public ::testing::Test {
protected:
    // Runs before each test, so each one starts with its own empty tables and leaves nothing to
    // the next.
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        Exec("CREATE TABLE T(A TEXT)");
        Exec("CREATE TABLE SBCXRZB(KJYWRID INTEGER, CXSJ TEXT, SDYF TEXT, CXQWYSBH TEXT, CXHWYSBH TEXT)");
        Exec("CREATE TABLE SBZB(KJYWRID INTEGER, SDYF TEXT, BBLB TEXT, XZCS INTEGER, SBBZ INTEGER, SBFKXX TEXT)");
    }
    // Also runs when SetUp stopped early; closing a null handle does nothing in SQLite.
    void TearDown() override { sqlite3_close(db_); }

    void Exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << sql;
    }

    // Runs exactly one statement and fails the test if the text holds more.
    void RunSingle(const std::string& sql, const char* bindName = nullptr, const char* bindValue = nullptr) {
        // sqlite3_prepare_v2 compiles only the first statement and points tail at the rest. A
        // value that broke out of its literal and began a second statement would leave text there.
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail), SQLITE_OK)
            << sqlite3_errmsg(db_) << "\n" << sql;
        EXPECT_STREQ(tail, "") << "more than one statement in: " << sql;
        if (bindName) {
            // Returns 0 when the statement has no parameter of that name, which would mean the
            // formatter had changed or lost it.
            int idx = sqlite3_bind_parameter_index(stmt, bindName);
            ASSERT_GT(idx, 0);
            // SQLITE_TRANSIENT makes SQLite take its own copy, so bindValue need not outlive the
            // call.
            sqlite3_bind_text(stmt, idx, bindValue, -1, SQLITE_TRANSIENT);
        }
        // The first step must finish the statement, so this helper suits statements that return no
        // rows; a SELECT with rows would give SQLITE_ROW.
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        // sqlite3_close refuses to close while a statement is open, so it is released before
        // TearDown.
        sqlite3_finalize(stmt);
    }

    // Returns the first column only, in the order the statement gives, so callers that compare
    // several rows need an ORDER BY.
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            auto p = sqlite3_column_text(stmt, 0);
            // A NULL column comes back as a null pointer; the marker keeps it apart from an empty
            // text.
            out.emplace_back(p ? reinterpret_cast<const char*>(p) : "<null>");
        }
        sqlite3_finalize(stmt);
        return out;
    }

    sqlite3* db_ = nullptr;
};

// Each value would do harm if it were pasted in as it stands: it closes the literal, starts a
// comment or a second statement, or looks like a placeholder to be filled again.
const char* const HostileValues[] = {
    "O'Brien",
    "x'); DROP TABLE T; --",
    "'",
    "''",
    "a;b--c/*d",
    "张三'；--",
    "%q %s %d %%",
};

// The seven values go in twice, through %q and through '%s', which makes the 14 rows counted at
// the end. Ordering by rowid gives them back as inserted.
TEST_F(FormatSqlOnSqlite, QuotedValueStaysOneStatementAndIntact) {
    for (const char* v : HostileValues) RunSingle(FormatSql("INSERT INTO T(A) VALUES(%q)", v));
    for (const char* v : HostileValues) RunSingle(FormatSql("INSERT INTO T(A) VALUES('%s')", v));
    std::vector<std::string> expected;
    for (int round = 0; round < 2; ++round)
        for (const char* v : HostileValues) expected.emplace_back(v);
    EXPECT_EQ(Column("SELECT A FROM T ORDER BY rowid"), expected);
    // The table survived every value.
    EXPECT_EQ(Column("SELECT count(*) FROM T"), std::vector<std::string>{"14"});
}

TEST_F(FormatSqlOnSqlite, ValueInAWhereClauseMatchesOnlyItself) {
    Exec("INSERT INTO T(A) VALUES('a'), ('b')");
    // With its quotes doubled the value is one odd text that equals neither row. Pasted in raw,
    // the condition would be true for every row and both would be deleted.
    RunSingle(FormatSql("DELETE FROM T WHERE A=%q", "x' OR '1'='1"));
    EXPECT_EQ(Column("SELECT A FROM T ORDER BY A"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(FormatSqlOnSqlite, WithdrawalLogAndVoidStatements) {
    // The quote inside the number takes the escaping through the program's own templates as well.
    const std::string oldNo = "SB0603_N'1_20240305070809045_0_01";
    RunSingle(FormatSql(SqlInsertSBCXRZB, 7, "2024-04-01 10:00:00", "202403", oldNo, "SB0603_N'1_x_0_01"));
    EXPECT_EQ(Column(FormatSql("SELECT CXHWYSBH FROM SBCXRZB WHERE CXQWYSBH=%q", oldNo)),
              std::vector<std::string>{"SB0603_N'1_x_0_01"});
    EXPECT_EQ(Column(FormatSql(SqlSelectSBCXRZBOfWysbh, oldNo)).size(), 1u);
    EXPECT_EQ(Column(FormatSql(SqlSelectSBCXRZBOfMonth, "202403", 7)).size(), 1u);
    // Same month but another agent number, so the row written for agent 7 must not be found.
    EXPECT_EQ(Column(FormatSql(SqlSelectSBCXRZBOfMonth, "202403", 8)).size(), 0u);

    Exec("INSERT INTO SBZB VALUES(7,'202403','SB0603',0,1,''), (7,'202403','SB0603',1,1,''), "
         "(7,'202403','SB0603',2,3,'old')");
    // The named parameter is left for binding, and bound it carries any text.
    RunSingle(FormatSql(SqlVoidSBZB, 3, 7, "202403", "SB0603", 1, 3), ":SBFKXX", "作废'；--");
    // Only the row with XZCS 1 changes to SBBZ 3 and takes the bound text; its neighbours with
    // XZCS 0 and 2 keep their values.
    EXPECT_EQ(Column("SELECT XZCS || ':' || SBBZ || ':' || SBFKXX FROM SBZB ORDER BY XZCS"),
              (std::vector<std::string>{"0:1:", "1:3:作废'；--", "2:3:old"}));
}

}  // namespace
}  // namespace taxdecl
