/*
 * Serves one table through two faces: calls on its rows as declaration items go to a wrapped item
 * manager, while the month's deduction details are read here with one fixed query. The details can
 * be loaded, which keeps them for access by index until the next load, or streamed row by row to a
 * sink with nothing kept. Loaded rows live in reference-counted blocks that also hold their
 * employee numbers. Both faces share one error record, which the calls clear first, so a caller
 * reads the reason before making another call.
 */
#include "host/report/f_TDHYManager.h"

#include "host/config/f_HostErrorInfo.h"
#include "host/db/f_RowReader.h"
#include "host/db/f_Statements.h"

namespace taxdecl::host {
namespace {

// Holds a 64-bit column value to the int32_t range instead of letting the cast wrap: 3000000000
// becomes 2147483647.
int32_t clampInt(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

// A month holds a row per taxpayer: the rows are made in blocks, their
// employee numbers in one buffer of the block.
class TTDHYItem final : public TInterfaced<ITaxTDHYItem> {
public:
    using TBlock = TObjectBlock<TTDHYItem, TTDHYItemShared>;

    // Appends the number to the block's shared text and keeps only its position. After "A01", the
    // number "B2" gets ghAt_ 3 and ghSize_ 2. Offsets stay right when the shared string
    // reallocates or is shrunk; a pointer or view into it would not.
    TTDHYItem(TBlock* block, std::string_view gh) : block_(block) {
        std::string& texts = block_->Shared().texts;
        ghAt_ = static_cast<uint32_t>(texts.size());
        ghSize_ = static_cast<uint32_t>(gh.size());
        texts.append(gh);
    }

    // An item has no count of its own: a reference to one item holds its whole block, so
    // neighbouring rows and the shared text stay alive with it.
    int32_t AddRef() override { return block_->AddRef(); }
    int32_t Release() override { return block_->Release(); }

    std::string GetGH() override { return block_->Shared().texts.substr(ghAt_, ghSize_); }
    int32_t GetQSYFQ() override { return QSYFQ; }
    int32_t GetQSYFZ() override { return QSYFZ; }
    Currency GetQTFY() override { return QTFY; }
    Currency GetSYJKBX() override { return SYJKBX; }
    Currency GetTXF() override { return TXF; }
    int32_t GetFTYFS() override { return FTYFS; }

    // These starting values last only until the load fills in the row's columns.
    int32_t QSYFQ = 1, QSYFZ = 12, FTYFS = 0;
    Currency QTFY, SYJKBX, TXF;

private:
    // A plain pointer without a reference: the block contains the item, so counting it here would
    // keep the block alive forever.
    TBlock* block_;
    uint32_t ghAt_, ghSize_;
};

namespace {

// KJYWRID, SDYF: the month's rows, in stored order.
constexpr const char* kSqlMonthRows =
    "SELECT GH, QSYFQ, QSYFZ, QTFY, SYJKBX, TXF, FTYFS FROM TSHYGZXJB WHERE KJYWRID = :KJYWRID "
    "AND SDYF = :SDYF AND CBBZ = 0 ORDER BY ID";
constexpr const char* kMsgLoadFailed = "加载特定行业数据失败：";

}  // namespace

TTDHYManager::TTDHYManager(ComPtr<IGlobalAccess> global, ComPtr<TItemManager> items)
    : global_(std::move(global)), items_(std::move(items)), error_(MakeCom<THostErrorInfo>()) {}

// The wrapped call has already finished when this runs, because it is evaluated as the argument.
// The inner record therefore describes that very call, and the result code passes through
// unchanged.
int32_t TTDHYManager::relay(int32_t result) {
    error_->Clear();
    auto inner = items_->GetErrorInfo();
    if (inner && inner->GetErrorCode() != 0) error_->SetError(inner->GetErrorCode(), inner->GetErrorMsg());
    return result;
}

int32_t TTDHYManager::LoadItems(IItemList* target, bool checkTaxpayer, IItemList* faulty, IProgressView* view,
                                int32_t arg1, int32_t arg2) {
    return relay(items_->LoadItems(target, checkTaxpayer, faulty, view, arg1, arg2));
}

int32_t TTDHYManager::ListNoIncomeTaxNsr(ITaxNsrList* list, bool first, IProgressView* view, const std::string& month) {
    return relay(items_->ListNoIncomeTaxNsr(list, first, view, month));
}

int32_t TTDHYManager::SaveItems(IItemList* items, const std::string& params, IProgressView* view) {
    return relay(items_->SaveItems(items, params, view));
}

int32_t TTDHYManager::LoadItemsByCondition(IItemList* target, IItemCondition* condition, IProgressView* view) {
    return relay(items_->LoadItemsByCondition(target, condition, view));
}

// Gives up only this manager's own references; a block whose items are still held elsewhere lives
// on.
TTDHYManager::~TTDHYManager() { drop(loaded_, blocks_); }

// Clears the item pointers before releasing the blocks they point into, so the list does not hold
// dangling pointers. The items are not released one by one, since the list took no reference on
// them.
void TTDHYManager::drop(std::vector<TTDHYItem*>& items, std::vector<TTDHYItem::TBlock*>& blocks) {
    items.clear();
    for (auto* block : blocks) block->Release();
    blocks.clear();
}

int32_t TTDHYManager::LoadTDHYItems(const std::string& month) {
    error_->Clear();
    // The former rows go before the query runs, so after a failed load the count is 0 and an old
    // month cannot pass for the new one.
    drop(loaded_, blocks_);
    auto bind = [&](IDBParams& p) {
        auto agent = global_->GetKjywrInfo();
        // Without a current agent the query runs with id 0 instead of failing.
        p.SetParamInteger("KJYWRID", agent ? agent->GetKJYWRID() : 0);
        p.SetParamText("SDYF", month);
    };
    // Rows gather in locals and reach the members only after the whole read has succeeded.
    std::vector<TTDHYItem*> items;
    std::vector<TTDHYItem::TBlock*> blocks;
    auto read = [&](IQuery& q) {
        TRowReader r(&q);
        std::string scratch;
        TTDHYItem::TBlock* block = nullptr;
        for (; !q.Eof(); q.Next()) {
            // A new block starts with the first row and whenever the current one is full, so a
            // month without rows allocates none. The next capacity is derived from the previous
            // block's, with 0 for the first.
            if (!block || block->Full()) {
                // Spare text capacity is returned once a block takes no more rows, but only above
                // 64 bytes, so that a small gain does not cost a reallocation.
                if (block && block->Shared().texts.capacity() > block->Shared().texts.size() + 64)
                    block->Shared().texts.shrink_to_fit();
                const size_t capacity = NextBlockCapacity(block ? block->Capacity() : 0);
                block = TTDHYItem::TBlock::New(capacity, {});
                blocks.push_back(block);
                // Reserves eight bytes of number text per row; longer numbers merely make the
                // string grow.
                block->Shared().texts.reserve(capacity * 8);
            }
            TTDHYItem* item = block->Emplace(r.IsNull(0) ? std::string_view() : r.Text(0, scratch));
            item->QSYFQ = clampInt(r.Integer(1));
            item->QSYFZ = clampInt(r.Integer(2));
            item->QTFY = r.Money(3);
            item->SYJKBX = r.Money(4);
            item->TXF = r.Money(5);
            item->FTYFS = clampInt(r.Integer(6));
            items.push_back(item);
        }
        // The last block is usually left partly filled and never meets the check in the loop, so
        // it is trimmed here.
        if (block && block->Shared().texts.capacity() > block->Shared().texts.size() + 64)
            block->Shared().texts.shrink_to_fit();
    };
    std::string message;
    if (!ReadHostDB(global_.get(), kSqlMonthRows, bind, read, kMsgLoadFailed, message)) {
        // Releases the blocks of a partial read, which nothing else refers to yet.
        drop(items, blocks);
        error_->SetError(1, message);
        return -1;
    }
    loaded_ = std::move(items);
    blocks_ = std::move(blocks);
    return 0;
}

// Returns 0 when the rows ran out, 1 when the sink ended the read by answering false, and -1 with
// a reason on failure. Rows loaded earlier by LoadTDHYItems are left as they are.
int32_t TTDHYManager::StreamTDHYItems(const std::string& month, ITDHYRowSink* sink) {
    error_->Clear();
    if (!sink) {
        error_->SetError(1, "没有给出接收数据的对象。");
        return -1;
    }
    auto bind = [&](IDBParams& p) {
        auto agent = global_->GetKjywrInfo();
        p.SetParamInteger("KJYWRID", agent ? agent->GetKJYWRID() : 0);
        p.SetParamText("SDYF", month);
    };
    bool stopped = false;
    auto read = [&](IQuery& q) {
        TRowReader r(&q);
        std::string scratch;
        // One row object and one scratch buffer serve the whole query, so a sink has to copy
        // whatever it wants to keep after Row returns.
        TTDHYRow row;
        for (; !q.Eof(); q.Next()) {
            // As an item holds them (see LoadTDHYItems).
            row.GH = r.IsNull(0) ? std::string_view() : r.Text(0, scratch);
            row.QSYFQ = clampInt(r.Integer(1));
            row.QSYFZ = clampInt(r.Integer(2));
            row.QTFY = r.Money(3);
            row.SYJKBX = r.Money(4);
            row.TXF = r.Money(5);
            row.FTYFS = clampInt(r.Integer(6));
            if (!sink->Row(row)) {
                stopped = true;
                return;
            }
        }
    };
    std::string message;
    if (!ReadHostDB(global_.get(), kSqlMonthRows, bind, read, kMsgLoadFailed, message)) {
        error_->SetError(1, message);
        return -1;
    }
    return stopped ? 1 : 0;
}

ComPtr<IInterface> TTDHYManager::GetTDHYItem(int32_t index) {
    if (index < 0 || index >= GetTDHYCount()) return {};
    return ComPtr<IInterface>(static_cast<ITaxTDHYItem*>(loaded_[static_cast<size_t>(index)]));
}

}  // namespace taxdecl::host
