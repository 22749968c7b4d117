/*
 * Stores, reads, lists and removes settings through TSysConfig, whose rows live in the XTPZ table.
 * A read takes the stored text first, then the default of a registered setting, and the caller's
 * default only for a key that is not registered. Numbers and booleans are stored as text and
 * converted on reading, so the same order decides what unreadable text gives. Listing and display
 * go a separate way that masks secret values, while GetText() returns them in full.
 */
#include "host/config/f_SysConfig.h"

#include <algorithm>

#include "tests/host/services/services_fixture.h"

namespace taxdecl::host::testing {
namespace {

class SysConfigTest : public DatabaseTest {
protected:
    void SetUp() override {
        // Opens db_, which the settings object below is built on.
        DatabaseTest::SetUp();
        config_ = MakeCom<TSysConfig>(db_);
    }
    ComPtr<TSysConfig> config_;
};

TEST_F(SysConfigTest, FreshDatabaseGivesTheRegisteredDefaults) {
    struct Case {
        const char* key;
        const char* value;
        bool secret;
    } cases[] = {
        {"BIMSMode", "0", false},
        {"LogLevel", "info", false},
        {"ConfigFileKey", "taxdecl-config-v1", true},
        {"BureauCipherParam", "taxdecl-bureau-v1", true},
        {"ProductVersion", "1.0.0", false},
        {"CurrentKJYWRID", "0", false},
        {"WorkDir", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const TSettingDef* def = FindSettingDef(c.key);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->Secret, c.secret);
        EXPECT_FALSE(def->Description.empty());
        // The registered default wins over the caller's for a known key.
        EXPECT_EQ(config_->GetText(c.key, "caller-default"), c.value);
        // Reading a default does not store it: the key still counts as not set afterwards.
        EXPECT_FALSE(config_->IsSet(c.key));
    }
    // Every registered setting is described once.
    std::set<std::string> keys;
    for (const auto& def : KnownSettings()) {
        // insert() reports false in second when the key is already in the set, which is how a
        // setting registered twice is caught.
        EXPECT_TRUE(keys.insert(def.Key).second) << def.Key;
        EXPECT_FALSE(def.Description.empty()) << def.Key;
    }
    // For an unregistered key nothing else is left, so the caller's default comes back in each of
    // the three types.
    EXPECT_EQ(config_->GetText("NoSuchSetting", "caller-default"), "caller-default");
    EXPECT_EQ(config_->GetInteger("NoSuchSetting", 17), 17);
    EXPECT_TRUE(config_->GetBoolean("NoSuchSetting", true));
    EXPECT_FALSE(config_->IsBIMSMode());
}

TEST_F(SysConfigTest, SetReplacesAndUnsetRestoresTheDefault) {
    ASSERT_EQ(config_->SetText("LogLevel", "debug"), 0) << config_->LastError();
    EXPECT_EQ(config_->GetText("LogLevel", ""), "debug");
    ASSERT_EQ(config_->SetText("LogLevel", "warn"), 0);
    EXPECT_EQ(config_->GetText("LogLevel", ""), "warn");
    // The second SetText replaced the row; a second row for the key would make the value read back
    // ambiguous.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM XTPZ WHERE PZX = 'LogLevel'"), 1);

    // An empty stored value is a value, not "unset".
    ASSERT_EQ(config_->SetText("ProductVersion", ""), 0);
    // Neither the registered "1.0.0" nor the caller's "x" steps in, because the row exists.
    EXPECT_EQ(config_->GetText("ProductVersion", "x"), "");

    ASSERT_EQ(config_->Unset("LogLevel"), 0);
    EXPECT_EQ(config_->GetText("LogLevel", ""), "info");
    EXPECT_FALSE(config_->IsSet("LogLevel"));
    EXPECT_EQ(config_->Unset("LogLevel"), 0);  // nothing stored is not a failure

    // A setting another part of the system stores without registering it.
    ASSERT_EQ(config_->SetText("Custom.Threshold", "12"), 0);
    EXPECT_EQ(config_->GetInteger("Custom.Threshold", 0), 12);
    // A setting must have a name: the empty key is refused and the reason is kept in LastError().
    EXPECT_EQ(config_->SetText("", "x"), -1);
    EXPECT_FALSE(config_->LastError().empty());
}

TEST_F(SysConfigTest, IntegerTextFallsBackToTheDefaultWhenNotANumber) {
    struct Case {
        const char* stored;
        bool isNumber;
        int64_t value;
    } cases[] = {
        {"42", true, 42},     {" 7 ", true, 7},      {"-3", true, -3},  {"+5", true, 5},
        {"0", true, 0},       {"9223372036854775807", true, INT64_MAX},
        {"abc", false, 0},    {"12abc", false, 0},   {"", false, 0},    {"1.5", false, 0},
        {"99999999999999999999", false, 0},
    };
    // Spaces around the number and a leading sign are accepted, but the whole text must be a
    // number, so "12abc" and "1.5" are not. The largest 64-bit value still reads, while the
    // 20-digit one does not fit and is treated as no number rather than cut down.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Bad text of a registered key gives its registered default (0).
        ASSERT_EQ(config_->SetText("CurrentKJYWRID", c.stored), 0);
        // The caller's 55 must not appear here, since the key is registered. For "abc" the result
        // is 0 from the registered default, and the same text under the unregistered key below
        // gives 55.
        EXPECT_EQ(config_->GetInteger("CurrentKJYWRID", 55), c.isNumber ? c.value : 0);
        // Bad text of an unregistered key gives the caller's default.
        ASSERT_EQ(config_->SetText("Unregistered", c.stored), 0);
        EXPECT_EQ(config_->GetInteger("Unregistered", 55), c.isNumber ? c.value : 55);
    }
}

TEST_F(SysConfigTest, BooleanWordsInAnyCase) {
    struct Case {
        const char* stored;
        bool expected;
    } cases[] = {
        {"1", true},    {"true", true},   {"TRUE", true},  {"Yes", true},   {"oN", true},  {" on ", true},
        {"0", false},   {"false", false}, {"No", false},   {"OFF", false},  {"maybe", false}, {"", false},
        {"2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(config_->SetText("BIMSMode", c.stored), 0);
        // The caller passes true so that the two defaults can be told apart: "maybe", "2" and the
        // empty text must give false, which can only come from the registered "0".
        EXPECT_EQ(config_->GetBoolean("BIMSMode", true), c.expected);
        EXPECT_EQ(config_->IsBIMSMode(), c.expected);
    }
    // Unrecognised text of an unregistered key gives the caller's default.
    ASSERT_EQ(config_->SetText("Unregistered", "maybe"), 0);
    EXPECT_TRUE(config_->GetBoolean("Unregistered", true));
    EXPECT_FALSE(config_->GetBoolean("Unregistered", false));
}

// The listing has the registered settings first, set or not, followed by the stored keys that
// nobody registered.
TEST_F(SysConfigTest, ListingMasksSecretsAndShowsStoredKeys) {
    const std::string secret = "k3y-n0t-for-eyes";
    ASSERT_EQ(config_->SetText("ConfigFileKey", secret), 0);
    ASSERT_EQ(config_->SetText("LogLevel", "debug"), 0);
    ASSERT_EQ(config_->SetText("Zeta.Extra", "z"), 0);
    ASSERT_EQ(config_->SetText("Alpha.Extra", "a"), 0);

    auto entries = config_->List();
    // Four keys were stored, but ConfigFileKey and LogLevel are registered and already counted, so
    // only the two ".Extra" keys add entries.
    ASSERT_EQ(entries.size(), KnownSettings().size() + 2);
    for (size_t i = 0; i < KnownSettings().size(); ++i) EXPECT_EQ(entries[i].Key, KnownSettings()[i].Key);
    // Zeta was stored before Alpha, so this order shows that the extra keys are sorted by name.
    EXPECT_EQ(entries[entries.size() - 2].Key, "Alpha.Extra");
    EXPECT_EQ(entries.back().Key, "Zeta.Extra");
    EXPECT_EQ(entries.back().Value, "z");

    // Only for keys that are in the list: the result of find_if is dereferenced without comparing
    // it with end().
    auto find = [&](const std::string& key) {
        return *std::find_if(entries.begin(), entries.end(), [&](const TSettingEntry& e) { return e.Key == key; });
    };
    TSettingEntry key = find("ConfigFileKey");
    EXPECT_EQ(key.Value, "******");
    EXPECT_TRUE(key.Secret);
    // Masking hides the text but not the fact that it was changed: the entry is still marked as
    // not being the default.
    EXPECT_FALSE(key.IsDefault);
    TSettingEntry bureau = find("BureauCipherParam");
    EXPECT_EQ(bureau.Value, "******");  // a default secret is masked too
    EXPECT_TRUE(bureau.IsDefault);
    TSettingEntry level = find("LogLevel");
    EXPECT_EQ(level.Value, "debug");
    EXPECT_FALSE(level.IsDefault);
    EXPECT_TRUE(find("BIMSMode").IsDefault);
    for (const auto& e : entries) {
        EXPECT_EQ(e.Value.find(secret), std::string::npos) << e.Key;
        // Both registered secrets have defaults that begin with "taxdecl-", so this search covers
        // the default texts as the line above covers the stored one.
        EXPECT_EQ(e.Value.find("taxdecl-"), std::string::npos) << e.Key;
    }

    EXPECT_EQ(config_->DisplayValue("ConfigFileKey"), "******");
    EXPECT_EQ(config_->DisplayValue("LogLevel"), "debug");
    // Code that needs the secret still gets it.
    EXPECT_EQ(config_->GetText("ConfigFileKey", ""), secret);
}

TEST_F(SysConfigTest, QuotesInKeysAndValuesStayData) {
    // Key and value contain quotes, semicolons and comment marks that would end a literal and
    // start a new statement if they were pasted into the SQL text. They have to come back
    // character for character.
    const std::string key = "it's \"odd\"; DROP TABLE XTPZ; --";
    const std::string value = "O'Brien'); DELETE FROM XTPZ; -- \"x\"";
    ASSERT_EQ(config_->SetText("LogLevel", "warn"), 0);
    ASSERT_EQ(config_->SetText(key, value), 0) << config_->LastError();
    EXPECT_EQ(config_->GetText(key, ""), value);
    ASSERT_EQ(config_->SetText(key, value + "'"), 0);
    EXPECT_EQ(config_->GetText(key, ""), value + "'");
    EXPECT_EQ(config_->GetText("LogLevel", ""), "warn");
    // One row for LogLevel and one for the odd key, whose second SetText found and replaced its
    // own row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM XTPZ"), 2);
    // Pasted into a condition, this key would match every row and empty the table. As data it
    // matches none, so the call succeeds and both rows stay.
    ASSERT_EQ(config_->Unset("' OR 1=1 --"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM XTPZ"), 2);
    ASSERT_EQ(config_->Unset(key), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM XTPZ"), 1);
}

TEST_F(SysConfigTest, MissingTableGivesDefaultsAndFailedStores) {
    // Uses a file of its own without tables; db_ from SetUp has the schema and would not fail.
    auto bare = MakeCom<TSysConfig>(OpenDB(false, "bare.db"));
    EXPECT_EQ(bare->GetText("LogLevel", ""), "info");
    // A failed read counts as nothing stored, so the registered 0 is given and not the caller's 9.
    EXPECT_EQ(bare->GetInteger("CurrentKJYWRID", 9), 0);
    EXPECT_EQ(bare->GetText("Unregistered", "d"), "d");
    // Reading hides the failure behind defaults, but storing and removing must report it, or a
    // caller would believe the change was kept.
    EXPECT_EQ(bare->SetText("LogLevel", "debug"), -1);
    EXPECT_FALSE(bare->LastError().empty());
    EXPECT_EQ(bare->Unset("LogLevel"), -1);
    // The registered settings are known without the table, so the list still has all of them and
    // nothing more.
    EXPECT_EQ(bare->List().size(), KnownSettings().size());
}

}  // namespace
}  // namespace taxdecl::host::testing
