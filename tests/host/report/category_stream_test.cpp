// A category manager's month as a stream: the same rows, in the same
// order, with the texts its loaded items answer.
#include <string>
#include <string_view>
#include <vector>

#include "frame/f_ItemStreamIntf.h"
#include "tests/host/report/report_fixture.h"

namespace taxdecl::test {
namespace {

struct TStreamedRow {
    std::string nsrid, sdxm;
    std::vector<std::string> fields;
};

// Copies each row into owned strings before returning, so the rows can be compared once the stream
// has ended. The fields argument must not exceed the number of names asked for, since Row reads
// that many entries of row.Fields.
class TRecordingSink final : public IItemRowSink {
public:
    explicit TRecordingSink(size_t fields, size_t stopAfter = SIZE_MAX) : fields_(fields), stopAfter_(stopAfter) {}
    bool Row(const TItemRow& row) override {
        TStreamedRow r{std::to_string(row.NSRID), std::string(row.SDXM), {}};
        for (size_t i = 0; i < fields_; ++i) r.fields.emplace_back(row.Fields[i]);
        rows.push_back(std::move(r));
        // The row that reaches the limit is kept: with stopAfter 2 the first call returns 1 < 2,
        // true, and the second 2 < 2, false, leaving two rows. The default SIZE_MAX is a limit no
        // test reaches.
        return rows.size() < stopAfter_;
    }
    std::vector<TStreamedRow> rows;

private:
    size_t fields_, stopAfter_;
};

// Values come back by position, so fields[f] belongs to kAsked[f]. The lower-case names check that
// case does not matter, and NOSUCHFIELD that an unknown but well-formed name yields an empty text
// rather than an error.
const std::vector<std::string> kAsked = {"SDYF",   "GH",    "SKFDFS",  "SYGS",     "JNTS",     "jnsdjnzf",
                                         "ZFBT",   "SRE",   "ID",      "nsrid",    "SDXM",     "BZ",
                                         "NJGRBF", "FTYFS", "YYNSSDE", "QTSYJKBX", "GPQQSRLB", "NOSUCHFIELD"};

TEST_F(ReportTest, EveryCategoryStreamsWhatItsItemsAnswer) {
    // Two rows share the code 0101 with others stored between them, so category 1 has an order to
    // get right.
    const struct {
        const char* table;
        const char* sdxm;
    } rows[] = {{"ZCGZXJMXB", "0101"}, {"ZCGZXJMXB", "0108"}, {"QNYCXSR", "0103"}, {"NTBCB", "0107"},
                {"ZCGZXJMXB", "0111"}, {"ZCGZXJMXB", "0101"}, {"QNYCXSR", "0106"}, {"NTBCB", "0109"}};
    int nsrid = 3;
    for (const auto& r : rows) {
        const int64_t id = AddRow(r.table, nsrid, r.sdxm, "202611", 1000.5 * nsrid);
        AddRow(r.table, nsrid, r.sdxm, "202610");  // another month
        Exec(
            std::string("UPDATE ") + r.table + " SET GH = 'G" + std::to_string(nsrid) +
            "', SKFDFS = CASE WHEN ID % 2 = 0 THEN '02' ELSE '' END, YXLZJZBL = NULL WHERE ID = " + std::to_string(id));
        nsrid += 7;
    }
    Exec(
        "UPDATE ZCGZXJMXB SET SYGS = '某外国公司 & <co>', JNTS = 20, JNSDJNZF = 30000.25, ZFBT = NULL, BZ = 'note' "
        "WHERE SDXM = '0108'");

    auto reports = ReportManagement();
    size_t streamedRows = 0;
    for (int32_t category = 1; category <= 20; ++category) {
        SCOPED_TRACE(category);
        auto manager = reports->GetCategoryManager(category);
        auto stream = manager.As<IItemStream>();
        ASSERT_TRUE(stream);
        TRecordingSink sink(kAsked.size());
        // Streaming comes before this category's own load, so its texts cannot be left over from
        // the items compared below.
        ASSERT_EQ(stream->StreamItems(kAsked, &sink), 0) << manager->GetErrorInfo()->GetErrorMsg();

        auto list = manager->NewItemList();
        ASSERT_EQ(manager->LoadItems(list.get(), false, nullptr, nullptr, 0, 0), 0);
        ASSERT_EQ(sink.rows.size(), static_cast<size_t>(list->Count()));
        for (int32_t i = 0; i < list->Count(); ++i) {
            auto item = list->Item(i);
            const auto& row = sink.rows[static_cast<size_t>(i)];
            EXPECT_EQ(row.nsrid, item->GetNSRID());
            EXPECT_EQ(row.sdxm, item->GetSDXM());
            for (size_t f = 0; f < kAsked.size(); ++f) {
                EXPECT_EQ(row.fields[f], item->GetFieldText(kAsked[f])) << kAsked[f];
                // A stream has no separate mark for an absent field: empty text has to mean
                // HasField is false, and the reverse.
                EXPECT_EQ(!row.fields[f].empty(), item->HasField(kAsked[f])) << kAsked[f];
            }
        }
        streamedRows += sink.rows.size();
    }
    // The comparisons above would also hold if stream and list were both empty. The total rules
    // that out: the eight rows of 202611 must turn up once over the 20 categories, and none of the
    // 202610 ones.
    EXPECT_EQ(streamedRows, std::size(rows));
}

TEST_F(ReportTest, AStreamStopsWhenItsSinkSaysSoAndRefusesANameThatIsNoColumnName) {
    for (int nsrid = 1; nsrid <= 5; ++nsrid) AddRow("ZCGZXJMXB", nsrid, "0101");
    auto manager = ReportManagement()->GetCategoryManager(1);
    auto stream = manager.As<IItemStream>();
    ASSERT_TRUE(stream);
    TRecordingSink stopping(1, 2);
    // StreamItems answers 0 when it ran to the end, 1 when the sink stopped it and -1 when it
    // failed.
    EXPECT_EQ(stream->StreamItems({"SRE"}, &stopping), 1);
    EXPECT_EQ(stopping.rows.size(), 2U);
    // A stopped stream noted nothing about the table: the next one reads it all.
    TRecordingSink all(1);
    EXPECT_EQ(stream->StreamItems({"SRE"}, &all), 0);
    EXPECT_EQ(all.rows.size(), 5U);

    TRecordingSink none(1);
    // The name would be a piece of SQL if it went into the query. It is refused before a row is
    // delivered, and the message names it.
    EXPECT_EQ(stream->StreamItems({"SRE FROM X --"}, &none), -1);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_NE(manager->GetErrorInfo()->GetErrorMsg().find("SRE FROM X --"), std::string::npos);

    Exec("DROP TABLE ZCGZXJMXB");
    EXPECT_EQ(stream->StreamItems({"SRE"}, &none), -1);
    EXPECT_FALSE(manager->GetErrorInfo()->GetErrorMsg().empty());
}

// The specific-industry month as a stream: the rows LoadTDHYItems loads,
// with the same values, and what was loaded stays loaded.
TEST_F(ReportTest, TheSpecificIndustryMonthStreamsWhatItsItemsAnswer) {
    for (int nsrid = 1; nsrid <= 5; ++nsrid) AddRow("TSHYGZXJB", nsrid, "0101");
    AddRow("TSHYGZXJB", 6, "0101", "202610");
    // There is no WHERE, so the 202610 row changes too. For NSRID 2 this gives a NULL GH, QSYFQ 2,
    // QSYFZ 10, QTFY 2.5 and FTYFS 6; NSRID 3 has a NULL SYJKBX. TXF holds text in place of a
    // number, which stream and items must read alike.
    Exec(
        "UPDATE TSHYGZXJB SET GH = CASE WHEN NSRID = 2 THEN NULL ELSE 'G' || NSRID END, QSYFQ = NSRID, "
        "QSYFZ = 12 - NSRID, QTFY = 1.25 * NSRID, SYJKBX = CASE WHEN NSRID = 3 THEN NULL ELSE 200 END, "
        "TXF = 'x', FTYFS = NSRID * 3");
    auto manager = ReportManagement()->GetTDHYManager().As<ITaxTDHYManager>();
    ASSERT_TRUE(manager);
    auto stream = manager.As<ITDHYItemStream>();
    ASSERT_TRUE(stream);
    // Loaded before streaming so that the count after it can show the stream left the manager's
    // items alone.
    ASSERT_EQ(manager->LoadTDHYItems("202611"), 0);
    ASSERT_EQ(manager->GetTDHYCount(), 5);

    struct TSink final : ITDHYRowSink {
        std::vector<std::string> rows;
        size_t stopAfter = SIZE_MAX;
        bool Row(const TTDHYRow& r) override {
            // Joining the values in one text lets a row be compared in one step; the item side
            // below must keep the same order and the same four decimals.
            rows.push_back(std::string(r.GH) + "|" + std::to_string(r.QSYFQ) + "|" + std::to_string(r.QSYFZ) + "|" +
                           r.QTFY.ToFixed(4) + "|" + r.SYJKBX.ToFixed(4) + "|" + r.TXF.ToFixed(4) + "|" +
                           std::to_string(r.FTYFS));
            return rows.size() < stopAfter;
        }
    } sink;
    ASSERT_EQ(stream->StreamTDHYItems("202611", &sink), 0);
    ASSERT_EQ(sink.rows.size(), 5U);
    for (int32_t i = 0; i < 5; ++i) {
        auto item = manager->GetTDHYItem(i).As<ITaxTDHYItem>();
        ASSERT_TRUE(item);
        EXPECT_EQ(sink.rows[static_cast<size_t>(i)],
                  item->GetGH() + "|" + std::to_string(item->GetQSYFQ()) + "|" + std::to_string(item->GetQSYFZ()) +
                      "|" + item->GetQTFY().ToFixed(4) + "|" + item->GetSYJKBX().ToFixed(4) + "|" +
                      item->GetTXF().ToFixed(4) + "|" + std::to_string(item->GetFTYFS()));
    }
    EXPECT_EQ(manager->GetTDHYCount(), 5);

    TSink stopping;
    stopping.stopAfter = 2;
    EXPECT_EQ(stream->StreamTDHYItems("202611", &stopping), 1);
    EXPECT_EQ(stopping.rows.size(), 2U);
    Exec("DROP TABLE TSHYGZXJB");
    TSink none;
    EXPECT_EQ(stream->StreamTDHYItems("202611", &none), -1);
    EXPECT_FALSE(manager->GetErrorInfo()->GetErrorMsg().empty());
}

}  // namespace
}  // namespace taxdecl::test
