// A month of 200,000 income records of 100,000 taxpayers loads through one
// streaming query into lean items that share their taxpayers.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "tests/host/report/report_fixture.h"

namespace taxdecl::test {
namespace {

// Gives the resident memory of this process in bytes. The second number in statm counts resident
// pages, and 4096 is taken as the page size. If the file cannot be read, both numbers stay 0 and
// so does the result.
int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}

TEST_F(ReportTest, TwoHundredThousandRowsLoadQuicklyIntoLeanItems) {
    constexpr int taxpayers = 100000;
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(taxpayers) +
         ") INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ) "
         "SELECT 1, i, '员工' || i, '201', printf('3301021990%08d', i), printf('3301021990%08d', i), '156' FROM n");
    // Integer division gives each taxpayer two neighbouring rows: i = 1 and 2 yield NSRID 1, and i
    // = 199999 and 200000 yield NSRID 100000.
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(2 * taxpayers) +
         ") INSERT INTO ZCGZXJMXB (KJYWRID, NSRID, SDYF, SDXM, SRE, FYKCBZ, YNSE, JMSE, QTTXF) "
         "SELECT 1, (i + 1) / 2, '202611', '0101', 8000 + i % 7, 5000, 90 + i % 3, 0, 0 FROM n");

    auto m = ReportManagement()->GetZCGZManager();
    auto list = m->NewItemList();
    auto faulty = m->NewItemList();
    // The baselines are read after the manager and both lists exist, so the growth figures cover
    // the load alone.
    int64_t heapBefore = static_cast<int64_t>(mallinfo2().uordblks);
    int64_t rssBefore = residentBytes();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(m->LoadItems(list.get(), true, faulty.get(), nullptr, 0, 0), 0) << m->GetErrorInfo()->GetErrorMsg();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t heapGrowth = static_cast<int64_t>(mallinfo2().uordblks) - heapBefore;
    int64_t rssGrowth = residentBytes() - rssBefore;

    std::printf("[ figure ] %d items of %d taxpayers loaded in %.3f s; heap +%.1f MB, resident +%.1f MB\n",
                list->Count(), taxpayers, seconds, heapGrowth / 1048576.0, rssGrowth / 1048576.0);
    // This has to stop the test on failure, because the checks below index items 0, 1 and 199999.
    ASSERT_EQ(list->Count(), 2 * taxpayers);
    EXPECT_EQ(faulty->Count(), 0);
    // The first two rows belong to taxpayer 1, and comparing the pointers shows that both items
    // hold one object and not two equal copies.
    EXPECT_EQ(list->Item(0)->GetTaxNsr().get(), list->Item(1)->GetTaxNsr().get());
    // The last item belongs to taxpayer 100000, whose number is 3301021990 followed by 00100000,
    // the id padded to eight digits.
    EXPECT_EQ(list->Item(199999)->GetTaxNsr()->GetZZHM(), "330102199000100000");
    EXPECT_LT(seconds, 10.0);
    // 60 MiB over 200,000 items leaves about 314 bytes an item, including whatever taxpayer data
    // the load itself allocates.
    EXPECT_LT(heapGrowth, 60ll * 1048576);
}

}  // namespace
}  // namespace taxdecl::test
