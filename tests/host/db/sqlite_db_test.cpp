// The SQLite database service: connection settings, queries, parameters,
// commands, the one-statement rule and the table lookups.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "tests/host/db/db_fixture.h"

namespace taxdecl::host::testing {
namespace {

// Drives the SQLite service through its public interface, with a new database file and tables of
// its own for each test. A statement gets its text and parameters, is run with Open or Execute,
// and a query is then read row by row until Eof. Failed statements come back as false with a text
// in LastError, while a wrong field name or index throws. Two lists of cases feed the
// parameterized tests, one for value conversion and one for the rule of one statement per text.
TEST_F(DBTest, OpensWithTheConnectionSettings) {
    EXPECT_EQ(db_->DBKind(), "SQLITE");
    EXPECT_EQ(Scalar("PRAGMA journal_mode"), "wal");
    // SQLite does not enforce foreign keys by default, and the setting belongs to the connection,
    // not to the file, so it has to be made at every open.
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");
    // In milliseconds: a statement that meets a lock retries for up to five seconds before it
    // fails as busy.
    EXPECT_EQ(Scalar("PRAGMA busy_timeout"), "5000");
    EXPECT_EQ(Scalar("PRAGMA synchronous"), "1");  // NORMAL
    EXPECT_TRUE(std::filesystem::exists(Path()));
}

TEST_F(DBTest, OpenFailsWithAReason) {
    std::string error;
    // SQLite creates a missing file but not a missing folder, so this path cannot be opened.
    EXPECT_FALSE(OpenSqliteDatabase((dir_ / "missing" / "x.db").string(), error));
    EXPECT_NE(error.find("不能打开数据库"), std::string::npos) << error;
}

TEST_F(DBTest, QueryStandsOnTheFirstRowAndWalksToEof) {
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, S TEXT)");
    Exec("INSERT INTO T (S) VALUES ('a'), ('b'), ('c')");
    auto q = db_->NewQuery("SELECT ID, S FROM T ORDER BY ID");
    ASSERT_TRUE(q->Open()) << q->LastError();
    std::string seen;
    // Open already stands on the first row, so Next comes after the read; calling it first would
    // lose 'a'.
    for (; !q->Eof(); q->Next()) seen += q->AsString(1);
    EXPECT_EQ(seen, "abc");
    EXPECT_TRUE(q->Success());
    q->Next();  // past the end stays there
    EXPECT_TRUE(q->Eof());
    EXPECT_TRUE(q->IsNull(1));  // no row: NULL values
    EXPECT_EQ(q->AsString(1), "");
    ASSERT_TRUE(q->Open());  // runs again from the start
    EXPECT_EQ(q->AsString(1), "a");
    q->Close();
    // A closed query reports Eof, so a read loop over it simply does not run.
    EXPECT_TRUE(q->Eof());

    auto empty = db_->NewQuery("SELECT * FROM T WHERE ID < 0");
    // No rows is still a success: Open returns false for an error, and Eof alone tells that
    // nothing was found.
    ASSERT_TRUE(empty->Open());
    EXPECT_TRUE(empty->Eof());
    EXPECT_EQ(empty->RecordCount(), 0);
}

TEST_F(DBTest, StatementsOutliveTheDatabaseObjectAndFollowNewText) {
    Exec("CREATE TABLE T (A, B)");
    Exec("INSERT INTO T VALUES (1, 2)");
    auto q = db_->NewQuery("SELECT A FROM T");
    // Drops only the test's reference; the query has to hold the connection itself, or the Open
    // below would use a closed one.
    db_.reset();  // the connection stays open for the query
    ASSERT_TRUE(q->Open()) << q->LastError();
    EXPECT_EQ(q->FieldCount(), 1);
    // The columns come in the other order, so a statement left over from the old text would show:
    // column 0 must now give B, which is 2, and no longer A, which is 1.
    q->SetSQL("SELECT B, A AS SECOND FROM T");
    EXPECT_EQ(q->GetSQL(), "SELECT B, A AS SECOND FROM T");
    ASSERT_TRUE(q->Open());
    EXPECT_EQ(q->FieldCount(), 2);
    EXPECT_EQ(q->AsIntegerByName("second"), 1);
    EXPECT_EQ(q->AsInteger(0), 2);
}

TEST_F(DBTest, InMemoryDatabaseOpens) {
    std::string error;
    // SQLite takes this name as a private database in memory that lasts as long as its connection,
    // so the lookup below must go through the same object.
    auto mem = OpenSqliteDatabase(":memory:", error);
    ASSERT_TRUE(mem) << error;
    auto c = mem->NewCommand("CREATE TABLE T (A)");
    EXPECT_TRUE(c->Execute()) << c->LastError();
    EXPECT_TRUE(mem->HasTable("T"));
}

// One SQL expression and what every getter must return for it, so that a row of the list below
// fixes the whole conversion of a value.
struct TFieldCase {
    // Pasted into the SELECT as it stands, so text needs its own SQL quotes: '1' in quotes is
    // text, 1 without them a number.
    const char* expr;
    bool isNull;
    const char* text;
    int64_t integer;
    double real;
    // The amount in ten-thousandths, so 0.5 is 5000 and 0.0001 is 1.
    int64_t scaled;
    bool boolean;
};

class FieldConversionTest : public DBTest, public ::testing::WithParamInterface<TFieldCase> {};

TEST_P(FieldConversionTest, ConvertsTheValue) {
    const TFieldCase& c = GetParam();
    auto q = db_->NewQuery(std::string("SELECT ") + c.expr + " AS V");
    ASSERT_TRUE(q->Open()) << q->LastError();
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->IsNull(0), c.isNull);
    EXPECT_EQ(q->AsString(0), c.text);
    EXPECT_EQ(q->AsInteger(0), c.integer);
    // Compares within a few units in the last place, while the amount below must match exactly.
    EXPECT_DOUBLE_EQ(q->AsFloat(0), c.real);
    EXPECT_EQ(q->AsCurrency(0).Scaled(), c.scaled);
    EXPECT_EQ(q->AsBoolean(0), c.boolean);
    // The same through the name, in another case.
    EXPECT_EQ(q->AsStringByName("v"), c.text);
    EXPECT_EQ(q->AsCurrencyByName("v").Scaled(), c.scaled);
}

INSTANTIATE_TEST_SUITE_P(Values, FieldConversionTest,
                         ::testing::Values(TFieldCase{"NULL", true, "", 0, 0, 0, false},
                                           TFieldCase{"42", false, "42", 42, 42, 420000, true},
                                           TFieldCase{"0", false, "0", 0, 0, 0, false},
                                           TFieldCase{"-7", false, "-7", -7, -7, -70000, true},
                                           TFieldCase{"0.5", false, "0.5", 0, 0.5, 5000, true},
                                           TFieldCase{"0.1", false, "0.1", 0, 0.1, 1000, true},
                                           TFieldCase{"1234.5678", false, "1234.5678", 1234, 1234.5678, 12345678,
                                                      true},
                                           TFieldCase{"100.0", false, "100.0", 100, 100, 1000000, true},
                                           TFieldCase{"100000.0", false, "100000.0", 100000, 100000, 1000000000, true},
                                           TFieldCase{"0.1 + 0.2", false, "0.3", 0, 0.1 + 0.2, 3000, true},
                                           TFieldCase{"0.0001", false, "0.0001", 0, 0.0001, 1, true},
                                           TFieldCase{"-2.75", false, "-2.75", -2, -2.75, -27500, true},
                                           TFieldCase{"'1234.5678'", false, "1234.5678", 1234, 1234.5678, 12345678,
                                                      false},
                                           TFieldCase{"' 12 '", false, " 12 ", 12, 12, 120000, false},
                                           TFieldCase{"'abc'", false, "abc", 0, 0, 0, false},
                                           TFieldCase{"''", false, "", 0, 0, 0, false},
                                           TFieldCase{"'1'", false, "1", 1, 1, 10000, true},
                                           TFieldCase{"'0'", false, "0", 0, 0, 0, false},
                                           TFieldCase{"'TRUE'", false, "TRUE", 0, 0, 0, true},
                                           TFieldCase{"'t'", false, "t", 0, 0, 0, true},
                                           TFieldCase{"'y'", false, "y", 0, 0, 0, true},
                                           TFieldCase{"'yes'", false, "yes", 0, 0, 0, false},
                                           TFieldCase{"x'4142'", false, "AB", 0, 0, 0, false}));

// A stored amount reads as the shortest decimal that reads back the same;
// a sum reads as the database's text of it, without the noise of its
// binary form, and a whole sum keeps its ".0".
TEST_F(DBTest, StoredAmountsAndSumsReadAsTheirTexts) {
    auto c = db_->NewCommand("CREATE TABLE A (V REAL)");
    ASSERT_TRUE(c->Execute()) << c->LastError();
    for (const char* v : {"100000", "790282.37", "100000", "0.1", "0.2"}) {
        auto ins = db_->NewCommand(std::string("INSERT INTO A VALUES (") + v + ")");
        ASSERT_TRUE(ins->Execute()) << ins->LastError();
    }
    auto stored = db_->NewQuery("SELECT V FROM A ORDER BY rowid");
    ASSERT_TRUE(stored->Open()) << stored->LastError();
    // A whole amount from a REAL column reads without ".0", unlike the computed 100000.0 in the
    // list above and the sum W below.
    EXPECT_EQ(stored->AsString(0), "100000");
    stored->Next();
    EXPECT_EQ(stored->AsString(0), "790282.37");

    // W sums the first row alone, P the last two (0.1 and 0.2), and S all five: 100000 + 790282.37
    // + 100000 + 0.1 + 0.2 = 990282.67. T is SQLite's own text of that total, which S must equal.
    auto sums = db_->NewQuery(
        "SELECT SUM(V) + 0.00 AS S, (SELECT SUM(V) FROM A WHERE rowid <= 1) AS W, "
        "(SELECT SUM(V) FROM A WHERE rowid > 3) AS P, CAST(SUM(V) AS TEXT) AS T FROM A");
    ASSERT_TRUE(sums->Open()) << sums->LastError();
    EXPECT_EQ(sums->AsStringByName("S"), sums->AsStringByName("T"));
    EXPECT_EQ(sums->AsStringByName("S"), "990282.67");
    EXPECT_EQ(sums->AsStringByName("W"), "100000.0");
    EXPECT_EQ(sums->AsStringByName("P"), "0.3");
    // The text leaves the value itself as it was.
    EXPECT_DOUBLE_EQ(sums->AsFloatByName("P"), 0.1 + 0.2);
}

TEST_F(DBTest, FieldsByNameAndIndex) {
    auto q = db_->NewQuery("SELECT 7 AS Kjywrid, 'x' AS SDYF");
    ASSERT_TRUE(q->Open());
    EXPECT_EQ(q->FieldCount(), 2);
    // The name comes back as the query spells it, while lookups ignore case.
    EXPECT_EQ(q->FieldName(0), "Kjywrid");
    EXPECT_EQ(q->FieldIndex("KJYWRID"), 0);
    EXPECT_EQ(q->FieldIndex("sdyf"), 1);
    // Asking for the index of an unknown name is allowed and gives -1; reading a value by such a
    // name throws, so a misspelt column cannot pass for an empty value.
    EXPECT_EQ(q->FieldIndex("NSRID"), -1);
    EXPECT_EQ(q->AsIntegerByName("kjywrid"), 7);
    EXPECT_THROW(q->AsStringByName("NSRID"), std::out_of_range);
    EXPECT_THROW(q->AsIntegerByName(""), std::out_of_range);
    // With two fields the valid indexes are 0 and 1.
    EXPECT_THROW(q->AsString(2), std::out_of_range);
    EXPECT_THROW(q->IsNull(-1), std::out_of_range);
    EXPECT_THROW(q->FieldName(2), std::out_of_range);
}

TEST_F(DBTest, RecordCountUsesTheParametersAndFollowsReopen) {
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, SDYF TEXT)");
    Exec("INSERT INTO T (SDYF) VALUES ('202401'), ('202401'), ('202402'), ('202401')");
    // The text ends in a line comment. If the count wraps the query in a sub-select, whatever
    // follows on the same line, a closing parenthesis included, would become part of that comment.
    auto q = db_->NewQuery("SELECT * FROM T WHERE SDYF = :SDYF ORDER BY ID -- by month");
    q->SetParamText("SDYF", "202401");
    // Counting needs no open query but does need the bound month: three of the four rows are from
    // 202401.
    EXPECT_EQ(q->RecordCount(), 3);  // before Open too
    ASSERT_TRUE(q->Open());
    EXPECT_EQ(q->RecordCount(), 3);
    int rows = 0;
    // The count must not have moved the query, which still delivers all three rows from the first.
    for (; !q->Eof(); q->Next()) ++rows;
    EXPECT_EQ(rows, 3);
    // The colon and the case of the name make no difference: this replaces the value set as SDYF.
    // Were it taken as another parameter, the count would stay at 3.
    q->SetParamText(":sdyf", "202402");
    ASSERT_TRUE(q->Open());
    EXPECT_EQ(q->RecordCount(), 1);

    // A statement that cannot be a sub-select is counted by running it.
    auto info = db_->NewQuery("PRAGMA table_info(T)");
    ASSERT_TRUE(info->Open());
    // One row for each of the two columns of T.
    EXPECT_EQ(info->RecordCount(), 2);
}

TEST_F(DBTest, ParametersAreBoundAsData) {
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, S TEXT, N INTEGER)");
    // Pasted into the INSERT, this text would close the literal and drop the table; as a bound
    // value it is stored and found again unchanged.
    const std::string hostile = "x'); DROP TABLE T; --";
    auto ins = db_->NewCommand("INSERT INTO T (S, N) VALUES (:S, :N)");
    ins->SetParamText(":s", hostile);  // with the colon, another case
    ins->SetParamInteger("N", 5);
    ASSERT_TRUE(ins->Execute()) << ins->LastError();
    // The command stays usable after this, and its second run adds the row of two NULLs that is
    // counted further down.
    ins->ClearParams();  // both NULL now
    ASSERT_TRUE(ins->Execute());

    auto q = db_->NewQuery("SELECT S, N FROM T WHERE S = :S");
    q->SetParamText("S", hostile);
    ASSERT_TRUE(q->Open());
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->AsString(0), hostile);
    EXPECT_EQ(q->RecordCount(), 1);
    EXPECT_TRUE(db_->HasTable("T"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM T WHERE S IS NULL AND N IS NULL"), "1");

    // Named in the text, never set: NULL.
    auto unset = db_->NewQuery("SELECT :NEVER IS NULL");
    ASSERT_TRUE(unset->Open());
    EXPECT_TRUE(unset->AsBoolean(0));
}

// A text and the outcome it must have, shared by the command test and the query test.
struct TStatementCase {
    const char* sql;
    // Compared with LastError in full, not searched for as a part of it.
    const char* error;  // "" = runs
};

class OneStatementTest : public DBTest, public ::testing::WithParamInterface<TStatementCase> {};

// Both tables start with one row, so a text refused only after its first DELETE had run would show
// as a count of 0. The expected result of Execute is derived from the case: an empty error means
// true.
TEST_P(OneStatementTest, CommandRunsExactlyOneStatement) {
    Exec("CREATE TABLE T (S TEXT)");
    Exec("CREATE TABLE U (S TEXT)");
    Exec("INSERT INTO T VALUES ('t')");
    Exec("INSERT INTO U VALUES ('u')");
    auto c = db_->NewCommand(GetParam().sql);
    EXPECT_EQ(c->Execute(), *GetParam().error == '\0');
    EXPECT_EQ(c->LastError(), GetParam().error);
    if (*GetParam().error) {
        // Nothing of a refused text ran.
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM T"), "1");
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM U"), "1");
    }
}

// Holds queries to the same rule and the same error texts. A DELETE returns no rows, yet it is a
// single statement, so Open succeeds on it.
TEST_P(OneStatementTest, QueryHoldsExactlyOneStatement) {
    Exec("CREATE TABLE T (S TEXT)");
    Exec("CREATE TABLE U (S TEXT)");
    auto q = db_->NewQuery(GetParam().sql);
    EXPECT_EQ(q->Open(), *GetParam().error == '\0');
    EXPECT_EQ(q->LastError(), GetParam().error);
}

// Semicolons, blanks and comments after the first statement do not make a second one, but other
// text does, even "garbage", which is reported as a further statement and not as a syntax error. A
// semicolon inside a literal does not split the text, and a text of nothing but separators and
// comments is refused as empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, OneStatementTest,
    ::testing::Values(TStatementCase{"DELETE FROM T; DELETE FROM U", "more than one statement"},
                      TStatementCase{"DELETE FROM T;;; DELETE FROM U;", "more than one statement"},
                      TStatementCase{"DELETE FROM T; -- c\nDELETE FROM U", "more than one statement"},
                      TStatementCase{"DELETE FROM T; garbage", "more than one statement"},
                      TStatementCase{"DELETE FROM T;;;  \n\t", ""},
                      TStatementCase{"DELETE FROM T; -- trailing comment", ""},
                      TStatementCase{"DELETE FROM T /* a */ ; /* b */ ;", ""},
                      TStatementCase{"DELETE FROM T WHERE S = ';DELETE FROM U'", ""},
                      TStatementCase{"  ;; -- nothing", "empty statement"}));

TEST_F(DBTest, CommandRunsAgainWithNewParameters) {
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, S TEXT UNIQUE)");
    auto ins = db_->NewCommand("INSERT INTO T (S) VALUES (:S)");
    for (int64_t i = 1; i <= 3; ++i) {
        ins->SetParamText("S", "v" + std::to_string(i));
        // Each run has to reset the statement so that the new value can be bound; the ids show
        // that every pass added a row of its own.
        ASSERT_TRUE(ins->Execute()) << ins->LastError();
        EXPECT_EQ(ins->RowsAffected(), 1);
        EXPECT_EQ(ins->LastInsertId(), i);
    }
    // Already stored by the first pass, so the UNIQUE column refuses it.
    ins->SetParamText("S", "v1");
    EXPECT_FALSE(ins->Execute());
    EXPECT_FALSE(ins->Success());
    EXPECT_NE(ins->LastError().find("UNIQUE constraint failed"), std::string::npos) << ins->LastError();
    // A failed run must not go on showing the 1 of the run before.
    EXPECT_EQ(ins->RowsAffected(), 0);
    // A failure does not spoil the command: the next good run works and clears the error text.
    ins->SetParamText("S", "v4");
    EXPECT_TRUE(ins->Execute());
    EXPECT_TRUE(ins->Success());
    EXPECT_EQ(ins->LastError(), "");

    auto upd = db_->NewCommand("UPDATE T SET S = S || '!' WHERE ID >= :FROM");
    // The refused row used up no id, so v4 got 4 and the update meets the rows 3 and 4.
    upd->SetParamInteger("FROM", 3);
    ASSERT_TRUE(upd->Execute());
    EXPECT_EQ(upd->RowsAffected(), 2);
    // SQLite remembers the last inserted id for the whole connection, 4 at this point; a command
    // that inserted nothing must give 0 instead.
    EXPECT_EQ(upd->LastInsertId(), 0);
    auto ddl = db_->NewCommand("CREATE TABLE U (A)");
    ASSERT_TRUE(ddl->Execute());
    // SQLite's change count is not touched by CREATE TABLE and would still be the 2 of the update,
    // so the command has to report 0 by itself.
    EXPECT_EQ(ddl->RowsAffected(), 0);
}

TEST_F(DBTest, CommandOnATableMadeLaterRunsOnceItExists) {
    auto ins = db_->NewCommand("INSERT INTO LATER (A) VALUES (1)");
    // The text is already checked when the command is created, so the error can be seen before any
    // Execute.
    EXPECT_FALSE(ins->Success());
    EXPECT_NE(ins->LastError().find("no such table"), std::string::npos);
    Exec("CREATE TABLE LATER (A)");
    // The early failure is not final: Execute tries the text again and finds the table by now.
    EXPECT_TRUE(ins->Execute()) << ins->LastError();
    EXPECT_EQ(ins->RowsAffected(), 1);
}

TEST_F(DBTest, TableAndColumnLookupTakeNamesAsData) {
    Exec("CREATE TABLE T (S TEXT, N INTEGER)");
    // A doubled quote inside a quoted name stands for one, so the table is called we"ird.
    Exec("CREATE TABLE \"we\"\"ird\" (A)");
    // Each name must be matched as plain data: quotes, parentheses and whole SQL fragments are
    // merely names that do not exist. The two answers are separate, since a known table can lack
    // the column, and case is ignored as SQLite does for its own names.
    struct {
        const char *table, *column;
        bool hasTable, hasColumn;
    } cases[] = {
        {"T", "S", true, true},
        {"t", "n", true, true},
        {"T", "X", true, false},
        {"U", "S", false, false},
        {"we\"ird", "A", true, true},
        {"T' OR '1'='1", "S", false, false},
        {"T\"; DROP TABLE T; --", "S", false, false},
        {"T", "S' OR 1=1 --", true, false},
        {"T)", "S", false, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db_->HasTable(c.table), c.hasTable) << c.table;
        EXPECT_EQ(db_->HasColumn(c.table, c.column), c.hasColumn) << c.table << "." << c.column;
    }
    // Still there after a lookup whose name contained a DROP TABLE.
    EXPECT_TRUE(db_->HasTable("T"));
}

TEST_F(DBTest, CurrencyCrossesAsRealYuan) {
    Exec("CREATE TABLE M (ID INTEGER PRIMARY KEY, JE REAL, TXT TEXT)");
    // In ten-thousandths of a yuan: 5000 is 0.5, -1 is -0.0001 and 999999999999 is 99999999.9999.
    // The values serve as primary keys too, so they must differ from each other.
    const int64_t amounts[] = {5000, 12345678, 10000, -1, 0, 999999999999, 1};
    auto ins = db_->NewCommand("INSERT INTO M (ID, JE, TXT) VALUES (:ID, :JE, :TXT)");
    for (int64_t a : amounts) {
        ins->SetParamInteger("ID", a);
        ins->SetParamCurrency("JE", Currency::FromScaled(a));
        // Four places hold the whole amount, so the text column must read back as the same value
        // as the real one.
        ins->SetParamText("TXT", Currency::FromScaled(a).ToFixed(4));
        ASSERT_TRUE(ins->Execute()) << ins->LastError();
    }
    auto q = db_->NewQuery("SELECT JE, TXT, typeof(JE) FROM M WHERE ID = :ID");
    for (int64_t a : amounts) {
        q->SetParamInteger("ID", a);
        ASSERT_TRUE(q->Open());
        ASSERT_FALSE(q->Eof());
        // Whole amounts such as 10000, one yuan, must be stored as real too.
        EXPECT_EQ(q->AsString(2), "real");
        // Most such fractions have no exact binary form, so the conversion has to round to the
        // nearest ten-thousandth; cutting off could come out one unit low.
        EXPECT_EQ(q->AsCurrency(0).Scaled(), a);
        EXPECT_EQ(q->AsCurrency(1).Scaled(), a);
    }
    q->SetParamInteger("ID", 5000);
    ASSERT_TRUE(q->Open());
    // Shows that the column holds yuan and not the scaled integer: 5000 is stored as 0.5.
    EXPECT_DOUBLE_EQ(q->AsFloat(0), 0.5);
    EXPECT_LT(q->AsCurrency(0), Currency::FromScaled(10000));
}

TEST_F(DBTest, ScriptRunsEveryStatementInOrder) {
    // Semicolons stand in both kinds of comment, in the trigger body and in a literal, where a
    // plain split at each semicolon would cut a statement apart. The last statement has none and
    // must run all the same.
    const std::string script = R"SQL(
        -- a comment; with a semicolon
        CREATE TABLE T (S TEXT);
        CREATE TABLE L (N INTEGER);
        /* the trigger body holds semicolons */
        CREATE TRIGGER TR AFTER INSERT ON T BEGIN
            INSERT INTO L VALUES (1);
            INSERT INTO L VALUES (2);
        END;
        INSERT INTO T VALUES ('a;b');
        INSERT INTO T VALUES ('c')   -- no final semicolon
    )SQL";
    std::string error;
    ASSERT_EQ(ExecScript(db_.get(), script, error), 0) << error;
    EXPECT_EQ(Scalar("SELECT group_concat(S, '|') FROM T"), "a;b|c");
    // Two rows went into T and the trigger adds two rows for each, which holds only if its body
    // stayed in one piece.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM L"), "4");

    // Statements are counted from 1, so the missing table is reported for statement 2, with
    // SQLite's own reason in the same text.
    EXPECT_EQ(ExecScript(db_.get(), "INSERT INTO T VALUES ('d'); INSERT INTO NOPE VALUES (1);", error), -1);
    EXPECT_NE(error.find("statement 2"), std::string::npos) << error;
    EXPECT_NE(error.find("no such table"), std::string::npos) << error;
}

TEST_F(DBTest, TwentyThousandRowsWithOnePreparedCommand) {
    Exec("CREATE TABLE KJSDSBGB (ID INTEGER PRIMARY KEY, KJYWRID INTEGER, NSRID INTEGER, SDYF TEXT, SDXM TEXT, "
         "SRE REAL, YNSE REAL, BZ TEXT)");
    const int rows = 20000;
    auto start = std::chrono::steady_clock::now();
    // One transaction for all rows; without it each insert would be committed on its own, which
    // costs far more time than the insert itself.
    ASSERT_EQ(db_->StartTransaction(), 0);
    auto ins = db_->NewCommand(
        "INSERT INTO KJSDSBGB (KJYWRID, NSRID, SDYF, SDXM, SRE, YNSE, BZ) "
        "VALUES (:KJYWRID, :NSRID, :SDYF, :SDXM, :SRE, :YNSE, :BZ)");
    // These three values are set once and must survive every Execute, as the loop sets only the
    // other four.
    ins->SetParamInteger("KJYWRID", 1);
    ins->SetParamText("SDYF", "202401");
    ins->SetParamText("SDXM", "0101");
    for (int i = 0; i < rows; ++i) {
        ins->SetParamInteger("NSRID", i);
        ins->SetParamCurrency("SRE", Currency::FromScaled(100000000 + i));
        ins->SetParamCurrency("YNSE", Currency::FromScaled(i * 10));
        ins->SetParamText("BZ", "row " + std::to_string(i));
        ASSERT_TRUE(ins->Execute()) << ins->LastError();
    }
    ASSERT_EQ(db_->Commit(), 0) << db_->LastError();
    // Measured on the steady clock, which a change of the system time does not disturb; the commit
    // is included.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);

    // The parameter is named K and not after its column: the names in the text and in SetParam
    // have to agree, nothing else.
    auto q = db_->NewQuery("SELECT SRE FROM KJSDSBGB WHERE KJYWRID = :K ORDER BY NSRID");
    q->SetParamInteger("K", 1);
    ASSERT_TRUE(q->Open());
    EXPECT_EQ(q->RecordCount(), rows);
    Currency sum;
    int read = 0;
    for (; !q->Eof(); q->Next(), ++read) sum += q->AsCurrency(0);
    EXPECT_EQ(read, rows);
    // Row i holds 100000000 + i ten-thousandths, so the total is 20000 times 100000000 plus the
    // sum of 0 to 19999, which is 199990000: 2000199990000 in all. The casts come before the
    // multiplications because the first product does not fit in 32 bits.
    EXPECT_EQ(sum.Scaled(), int64_t(100000000) * rows + int64_t(rows) * (rows - 1) / 2);
}

}  // namespace
}  // namespace taxdecl::host::testing
