// A fresh SQLite database with the host schema in a temporary folder,
// removed after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "host/db/f_Schema.h"
#include "host/db/f_SqliteDB.h"

namespace taxdecl::host::testing {

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "taxhost-services-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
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
        auto db = OpenSqliteDatabase(Path(name), error);
        EXPECT_TRUE(db) << error;
        if (db && withSchema) {
            EXPECT_EQ(EnsureSchema(db.get(), error), 0) << error;
        }
        return db;
    }
    int64_t Count(const std::string& sql) {
        auto q = db_->NewQuery(sql);
        EXPECT_TRUE(q->Open()) << q->LastError();
        return q->Eof() ? -1 : q->AsInteger(0);
    }

    ComPtr<IDBMechanism> db_;
};

}  // namespace taxdecl::host::testing
