// A fresh SQLite database with the host schema in a temporary folder,
// removed after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/db/f_Schema.h"
#include "host/db/f_SqliteDB.h"
#include "tests/support/sql_helpers.h"
#include "tests/support/test_host.h"

namespace taxdecl::host::testing {

class TempDirTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    test::TTempDir temp_;
    const std::filesystem::path dir_ = std::filesystem::path(temp_.Path()).parent_path();
};

class DatabaseTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db_ = OpenDB(true);
        ASSERT_TRUE(db_);
    }
    // The database file of this test; withSchema false leaves it without
    // tables, for the failure paths.
    ComPtr<IDBMechanism> OpenDB(bool withSchema, const std::string& name = "host.db") {
        std::string error;
        const bool copied = withSchema && test::CopySchemaFile(Path(name));
        auto db = OpenSqliteDatabase(Path(name), error);
        EXPECT_TRUE(db) << error;
        if (db && withSchema && !copied) {
            EXPECT_EQ(EnsureSchema(db.get(), error), 0) << error;
        }
        return db;
    }
    int64_t Count(const std::string& sql) { return test::QueryInteger(db_.get(), sql); }

    ComPtr<IDBMechanism> db_;
};

}  // namespace taxdecl::host::testing
