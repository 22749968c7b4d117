// A fresh SQLite database file in a temporary folder, removed after each
// test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/db/f_SqliteDB.h"

namespace taxdecl::host::testing {

class DBTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "taxhost-db-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        db_ = Open();
        ASSERT_TRUE(db_);
    }
    void TearDown() override {
        db_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name = "host.db") const { return (dir_ / name).string(); }
    ComPtr<IDBMechanism> Open(const std::string& name = "host.db") {
        std::string error;
        auto db = OpenSqliteDatabase(Path(name), error);
        EXPECT_TRUE(db) << error;
        return db;
    }
    // Runs a fixed statement and expects it to succeed.
    void Exec(const std::string& sql) {
        auto c = db_->NewCommand(sql);
        ASSERT_TRUE(c->Execute()) << sql << ": " << c->LastError();
    }
    // The first column of the first row of a query, as text.
    std::string Scalar(const std::string& sql) {
        auto q = db_->NewQuery(sql);
        EXPECT_TRUE(q->Open()) << sql << ": " << q->LastError();
        return q->Eof() ? "<no row>" : q->AsString(0);
    }
    // The version, every schema object and every row of every table, as
    // text: two files with the same fingerprint hold the same data.
    std::string Fingerprint() {
        std::string out = "version " + Scalar("PRAGMA user_version") + "\n";
        std::vector<std::string> tables;
        auto q = db_->NewQuery("SELECT type, name, sql FROM sqlite_schema ORDER BY rowid");
        EXPECT_TRUE(q->Open()) << q->LastError();
        for (; !q->Eof(); q->Next()) {
            out += q->AsString(0) + " " + q->AsString(1) + ": " + q->AsString(2) + "\n";
            if (q->AsString(0) == "table") tables.push_back(q->AsString(1));
        }
        for (const auto& table : tables) {
            auto rows = db_->NewQuery("SELECT * FROM " + table + " ORDER BY rowid");
            EXPECT_TRUE(rows->Open()) << table << ": " << rows->LastError();
            for (; !rows->Eof(); rows->Next()) {
                out += table + ":";
                for (int32_t i = 0; i < rows->FieldCount(); ++i)
                    out += "|" + (rows->IsNull(i) ? std::string("<null>") : rows->AsString(i));
                out += "\n";
            }
        }
        return out;
    }

    std::filesystem::path dir_;
    ComPtr<IDBMechanism> db_;
};

}  // namespace taxdecl::host::testing
