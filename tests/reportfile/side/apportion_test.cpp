// The unified-payment apportioning of the withholding report's payment
// certificate over its rows.
#include "reportfile/f_GenerateRptFileKJBGB.h"
#include "tests/reportfile/side/side_fixture.h"

namespace taxdecl::test {
namespace {

// Exposes the protected record, so that the apportioning can be called by itself, without writing
// a report.
class TApportioningGenerator final : public TGenerateRptFileKJBGB {
public:
    void Prepare(IDeclareInfo* info) { FDeclareInfo = ComPtr<IDeclareInfo>(info); }
};

// Takes whole yuan in the order payable, due, relief. Code, item and rate are the same in all
// rows, so only the amounts and their order can affect the result. YJSE keeps its default of zero
// until the apportioning fills it.
TCertificateRow Row(int64_t ynse, int64_t sjynse, int64_t jmse) {
    TCertificateRow row;
    row.ZSPMDM = "101010100";
    row.SDXM = "0101";
    row.SL = Currency::FromYuan(3);
    row.YNSE = Currency::FromYuan(ynse);
    row.SJYNSE = Currency::FromYuan(sjynse);
    row.JMSE = Currency::FromYuan(jmse);
    return row;
}

class ApportionTest : public SideFilesTest {
protected:
    // Tax payable, tax due and relief of three rows.
    std::vector<TCertificateRow> Rows() { return {Row(70, 60, 5), Row(30, 30, 0), Row(60, 50, 5)}; }

    // Sets up one combination of indicator, switch and amounts, apportions the three standard rows
    // and returns them changed. The texts go straight into the SQL, so they have to be plain
    // numbers.
    std::vector<TCertificateRow> Apportion(const std::string& tyjnbz, const std::string& apportionSwitch,
                                           const std::string& amountA, const std::string& amountB) {
        Exec("UPDATE KJYWRXX SET TYJNBZ = " + tyjnbz);
        SetSetting("CZTFApportion", apportionSwitch);
        // The table drives several cases within one test, so the rows of the previous case must go
        // first.
        Exec("DELETE FROM TYFFXX");
        // Only the first row fits the record. The other two differ in month or in CBBZ and hold
        // 1000, more than the 140 due in total, so using either by mistake would cover every row
        // and show up in the results.
        Exec("INSERT INTO TYFFXX (KJYWRID, SDYF, CBBZ, DYYNSE, DYYKJSE) VALUES (1, '202611', 0, " + amountA + ", " +
             amountB + "), (1, '202610', 0, 1000, 1000), (1, '202611', 1, 1000, 1000)");
        TApportioningGenerator generator;
        auto info = Record("202611");
        generator.Prepare(info.get());
        auto rows = Rows();
        EXPECT_EQ(generator.ApportionCZTF(rows), 0) << generator.GetErrorInfo()->GetErrorMsg();
        return rows;
    }
};

std::vector<std::string> Paid(const std::vector<TCertificateRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.YJSE.ToShort());
    return out;
}
// What is left to pay is the due after apportioning less the apportioned part, so a due raised by
// the method shows here as well.
std::vector<std::string> ToPay(const std::vector<TCertificateRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back((r.SJYNSE - r.YJSE).ToShort());
    return out;
}

TEST_F(ApportionTest, TheAmountIsSpreadOverTheRowsInOrder) {
    struct TCase {
        const char* name;
        std::string tyjnbz, apportionSwitch, amountA, amountB;
        std::vector<std::string> paid, toPay;
    };
    using V = std::vector<std::string>;
    // The dues are 60, 30 and 50. An amount of 100 covers 60 and 30 and leaves 10 for the third
    // row, of which 40 stay to pay. An amount of 70 covers 60 and 10 of the second row, leaving 20
    // and 50. In the full case the rows get 70 - 60 - 5 = 5, 30 - 30 - 0 = 0 and 60 - 50 - 5 = 5;
    // the due rises by the same sums, so 60, 30 and 50 remain to pay.
    const std::vector<TCase> cases = {
        {"indicator off", "0", "1", "100", "100", V{"0", "0", "0"}, V{"60", "30", "50"}},
        {"switch off: amount A walks the rows", "1", "0", "100", "5", V{"60", "30", "10"}, V{"0", "0", "40"}},
        {"amount A covers every row", "1", "0", "500", "0", V{"60", "30", "50"}, V{"0", "0", "0"}},
        {"switch off, amount A zero", "1", "0", "0", "70", V{"0", "0", "0"}, V{"60", "30", "50"}},
        {"switch on, amount A zero: amount B walks", "1", "1", "0", "70", V{"60", "10", "0"}, V{"0", "20", "50"}},
        // Apportioned = payable - due - relief, and the due grows by it.
        {"switch on, amount A set: every row in full", "1", "1", "100", "70", V{"5", "0", "5"},
         V{"60", "30", "50"}},
        {"any non-zero indicator", "2", "0", "100", "0", V{"60", "30", "10"}, V{"0", "0", "40"}},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, as all of them share the same two checks.
        SCOPED_TRACE(c.name);
        auto rows = Apportion(c.tyjnbz, c.apportionSwitch, c.amountA, c.amountB);
        EXPECT_EQ(Paid(rows), c.paid);
        EXPECT_EQ(ToPay(rows), c.toPay);
    }
}

TEST_F(ApportionTest, FullApportioningRaisesTheTaxDue) {
    // Indicator and switch are both on and amount A is not zero, which selects apportioning in
    // full.
    Exec("UPDATE KJYWRXX SET TYJNBZ = 1");
    SetSetting("CZTFApportion", "1");
    Exec("INSERT INTO TYFFXX (KJYWRID, SDYF, CBBZ, DYYNSE, DYYKJSE) VALUES (1, '202611', 0, 100, 0)");
    TApportioningGenerator generator;
    auto info = Record("202611");
    generator.Prepare(info.get());
    // The first row has a gap of 100 - 60 - 10 = 30, so its due becomes 90; the second has none
    // and stays at 30. The amount of 100 in the table does not limit this.
    std::vector<TCertificateRow> rows = {Row(100, 60, 10), Row(30, 30, 0)};
    ASSERT_EQ(generator.ApportionCZTF(rows), 0);
    EXPECT_EQ(rows[0].YJSE, Currency::FromYuan(30));
    EXPECT_EQ(rows[0].SJYNSE, Currency::FromYuan(90));
    EXPECT_EQ(rows[1].YJSE, Currency());
    EXPECT_EQ(rows[1].SJYNSE, Currency::FromYuan(30));
}

TEST_F(ApportionTest, AnExceptionIsRecordedUnderTheMethodsTag) {
    Exec("UPDATE KJYWRXX SET TYJNBZ = 1");
    // Prepare is left out, so the method meets an empty record pointer.
    TApportioningGenerator generator;  // no declaration record
    auto rows = Rows();
    // The exception does not reach the caller: it turns into -1, with code and message kept in the
    // error info.
    EXPECT_EQ(generator.ApportionCZTF(rows), -1);
    EXPECT_EQ(generator.GetErrorInfo()->GetErrorCode(), 1000001);
    // Position 0 means that the message must begin with the tag, not just contain it.
    EXPECT_EQ(generator.GetErrorInfo()->GetErrorMsg().rfind("[TGenerateRptFileKJBGB.ApportionCZTF]", 0), 0u)
        << generator.GetErrorInfo()->GetErrorMsg();
}

}  // namespace
}  // namespace taxdecl::test
