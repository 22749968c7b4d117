// What the schema gives amendments: a backup table beside every table the
// shipped AmendDeclareConfig names, and row ids that are never handed out
// twice in the tables it backs up.
#include <algorithm>

#include "config/f_AmendDeclareConfig.h"
#include "host/core/f_ConfigFiles.h"
#include "host/db/f_Schema.h"
#include "tests/host/db/db_fixture.h"

namespace taxdecl::host::testing {
namespace {

// Checks the finished schema against the shipped configuration, starting each test from a new file
// that SetUp brings to the latest version. Shipped() supplies the pairs of source and backup
// table, Columns() reads a table's layout from SQLite itself, and the inherited Exec and Scalar
// work on the same connection.
class AmendTablesTest : public DBTest {
protected:
    void SetUp() override {
        DBTest::SetUp();
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // half-made schema.
        ASSERT_EQ(EnsureSchema(db_.get(), error), 0) << error;
    }
    std::vector<std::string> Columns(const std::string& table) {
        // Upper case lets names be compared whatever their spelling, and cid order makes a
        // comparison of two lists check the column order too. A table that does not exist gives an
        // empty list, not an error.
        return test::QueryRows(db_.get(), "SELECT upper(name) FROM pragma_table_info('" + table + "') ORDER BY cid");
    }
    ComPtr<IXMLAmendDeclareConfigType> Shipped() {
        for (const auto& f : ShippedConfigFiles())
            if (f.name == "AmendDeclareConfig") return ParseAmendDeclareConfig(f.text);
        // ADD_FAILURE records the failure and goes on; the fatal macros return void and do not
        // compile in a function with a result.
        ADD_FAILURE() << "AmendDeclareConfig is not shipped";
        return NewAmendDeclareConfig();
    }
};

TEST_F(AmendTablesTest, EveryConfiguredTableHasABackupWithItsColumnsAndXzcs) {
    auto config = Shipped();
    int32_t tables = 0;
    for (int32_t i = 0; i < config->Count(); ++i) {
        auto entry = config->GetTables(i);
        for (int32_t j = 0; j < entry->Count(); ++j, ++tables) {
            auto t = entry->GetTable(j);
            SCOPED_TRACE(t->GetNAME());
            auto source = Columns(t->GetNAME());
            ASSERT_FALSE(source.empty());
            // A table without CBBZ says so; one with it is partitioned.
            bool hasCbbz = std::find(source.begin(), source.end(), "CBBZ") != source.end();
            EXPECT_EQ(TablePartitioned(t->GetCBBZ()), hasCbbz);
            // The order counts: a source with columns A, B needs a backup with exactly A, B, XZCS.
            source.push_back("XZCS");
            EXPECT_EQ(Columns(t->GetBKTABLE()), source);
            // No key: the same ids are saved once per amendment.
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pragma_table_info('" + t->GetBKTABLE() + "') WHERE pk > 0"), "0");
            // The pattern is matched against the stored CREATE INDEX text, so the column order and
            // the spacing inside the parentheses must stay as written here.
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = '" +
                             t->GetBKTABLE() + "' AND sql LIKE '%(KJYWRID, SDYF, XZCS)%'"),
                      "1");
        }
    }
    EXPECT_EQ(tables, 9);
    EXPECT_EQ(config->GetTables(0)->GetBBLB(), "SB0603");
}

TEST_F(AmendTablesTest, AFreedRowIdIsNotGivenToAnotherRow) {
    for (const char* table : {"ZCGZXJMXB", "KJSDSBGB", "XSGZRSDB", "TSHYGZXJB", "SYJKBXXX"}) {
        SCOPED_TRACE(table);
        const std::string t = table;
        int64_t first =
            test::ExecSql(db_.get(), "INSERT INTO " + t + " (KJYWRID, NSRID, SDYF) VALUES (1, 1, '202401')");
        int64_t last = test::ExecSql(db_.get(), "INSERT INTO " + t + " (KJYWRID, NSRID, SDYF) VALUES (1, 2, '202401')");
        ASSERT_GT(last, first);
        // Deleting the highest id is the telling case: without AUTOINCREMENT, SQLite hands out the
        // highest id plus one, so after rows 1 and 2 and the loss of 2 the next row would be 2
        // again, not 3.
        Exec("DELETE FROM " + t + " WHERE ID = " + std::to_string(last));
        int64_t next = test::ExecSql(db_.get(), "INSERT INTO " + t + " (KJYWRID, NSRID, SDYF) VALUES (1, 3, '202402')");
        EXPECT_GT(next, last);
    }
}

TEST_F(AmendTablesTest, TheRebuiltTablesKeepTheirIndexesAndChangeMarks) {
    // The change mark of a generated record still follows its detail rows.
    Exec("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, XZCS, SBBZ) VALUES (1, '202401', 'SB0603', 0, 1)");
    Exec("INSERT INTO ZCGZXJMXB (KJYWRID, NSRID, SDYF) VALUES (1, 1, '202401')");
    EXPECT_EQ(Scalar("SELECT SJBG FROM SBZB"), "1");
    // SQLite drops a table's indexes and triggers together with the table, so a step that rebuilds
    // one has to create them again.
    for (const char* index :
         {"IX_ZCGZXJMXB_KJYWRID_SDYF_NSRID", "IX_KJSDSBGB_KJYWRID_SDYF", "IX_SYJKBXXX_KJYWRID_SDYF"})
        EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM sqlite_schema WHERE name = '") + index + "'"), "1") << index;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = 'ZCGZXJMXB'"), "3");
}

}  // namespace
}  // namespace taxdecl::host::testing
