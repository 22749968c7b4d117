// The step that lets voided records stand beside the record replacing them:
// the declaration records are made again with their rows and void
// requests, the key is unique among the rows not voided, and the agent has
// its voiding indicator.
#include <gtest/gtest.h>

#include "host/db/f_Schema.h"
#include "tests/host/db/db_fixture.h"

namespace taxdecl::host::testing {
namespace {

TEST_F(DBTest, RecordsAndTheirVoidRequestsSurviveTheStepThatRebuildsThem) {
    std::string error;
    ASSERT_EQ(MigrateSchema(db_.get(), 8, error), 0) << error;
    Exec("INSERT INTO KJYWRXX (KJYWRMC, NSRSBH) VALUES ('agent', '91000000000000000X')");
    Exec(
        "INSERT INTO SBZB (ID, KJYWRID, SDYF, BBLB, XZCS, SBBZ, SBZT, WYSBH, FKBS, ZTRUN, SBFKXX) VALUES "
        "(5, 1, '202401', 'SB0603', 0, 2, 3, 'W5', 'R5', '', 'ok'), (9, 1, '202402', 'SB0603', 1, 1, 0, 'W9', '', "
        "'run', '')");
    Exec("INSERT INTO SBZFXX (ID, SBZBID, KJYWRID, WYSBH, QQID, ZT, FKXX) VALUES (3, 5, 1, 'W5', 'Q', 2, 'f')");
    const std::string records = Scalar(
        "SELECT group_concat(ID || ':' || SDYF || ':' || XZCS || ':' || SBBZ || ':' || "
        "SBZT || ':' || WYSBH || ':' || FKBS || ':' || ZTRUN || ':' || SBFKXX, ',') "
        "FROM SBZB");
    ASSERT_EQ(EnsureSchema(db_.get(), error), 0) << error;
    EXPECT_EQ(Scalar("SELECT group_concat(ID || ':' || SDYF || ':' || XZCS || ':' || SBBZ || ':' || SBZT || ':' || "
                     "WYSBH || ':' || FKBS || ':' || ZTRUN || ':' || SBFKXX, ',') FROM SBZB"),
              records);
    EXPECT_EQ(Scalar("SELECT ID || ':' || SBZBID || ':' || QQID || ':' || ZT || ':' || FKXX FROM SBZFXX"), "3:5:Q:2:f");
    EXPECT_EQ(Scalar("SELECT ZFBZ FROM KJYWRXX"), "1");

    // A voided row beside a record of its key; never two records not voided.
    Exec("UPDATE SBZB SET SBBZ = 3 WHERE ID = 5");
    Exec("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, XZCS, SBBZ) VALUES (1, '202401', 'SB0603', 0, 1)");
    auto twin =
        db_->NewCommand("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, XZCS, SBBZ) VALUES (1, '202401', 'SB0603', 0, 0)");
    EXPECT_FALSE(twin->Execute());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SBZB WHERE SDYF = '202401'"), "2");
    // The requests still go with their record.
    Exec("DELETE FROM SBZB WHERE ID = 5");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SBZFXX"), "0");
}

}  // namespace
}  // namespace taxdecl::host::testing
