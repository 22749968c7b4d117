// Transaction 6012 for an annual proxy batch: the batch is kept under its
// batch number (a list of many numbers is longer than a folder name may
// be) and each taxpayer's declaration under its own number, where the
// feedback finds it.
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "authority/f_AnnualBatch.h"
#include "authority/f_AuthorityServer.h"

namespace taxdecl::authority {

// Checks the head, commits each taxpayer's declaration, then commits the batch itself. The result
// tells who holds staging: true once it has gone to Commit, whether or not that succeeded, and
// false while it is still the caller's.
bool TAuthorityServer::handleAnnualBatch(httplib::Response& res, uint64_t number, const std::string& staging,
                                         const TIncoming& in) {
    const std::string tranId = kDeclareTranId;
    // Exceptions are off, so a head that is not JSON gives a discarded value in which text() finds
    // nothing; the request is then refused, at the latest for its empty wysbh.
    auto head = nlohmann::json::parse(in.head, nullptr, false);
    auto text = [&](const char* key) {
        auto it = head.find(key);
        return it != head.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string sbpch = text("sbpch");
    std::string why;
    std::vector<std::string> numbers;
    if (!IsStoreName(sbpch)) {
        why = "head的sbpch无效";
    } else if (text("wysbh").empty()) {
        why = "head缺少wysbh";
    } else {
        numbers = check::SplitCommaList(text("wysbh"));
        std::set<std::string> seen;
        for (const auto& n : numbers) {
            // The batch number shares the store with the declarations, so a taxpayer's number may
            // not equal it.
            if (!IsStoreName(n) || n == sbpch)
                why = "head的wysbh无效：" + n;
            else if (!seen.insert(n).second)
                why = "head的wysbh重复：" + n;
            if (!why.empty()) break;
        }
    }
    // files[0] is read below without a further check, so exactly one file must be there.
    if (why.empty() && in.files.size() != 1)
        why = "批次申报应带一个报文，却有" + std::to_string(in.files.size()) + "个文件";
    if (!why.empty()) {
        answer(res, tranId, number, 9999, "请求无效：" + why);
        return false;
    }

    TVerdict base;
    base.tranId = tranId;
    base.received = UtcTimeText();
    base.channel = "network";
    base.nsrsbh = text("nsrsbh");
    base.channelId = text("channel");
    base.category = "SB0627";

    TAnnualBatch batch;
    CheckAnnualBatch(staging + "/" + in.files[0], in.files[0], sbpch, numbers, limits_, batch);

    // Each taxpayer first, so that a batch that is stored has every one of
    // its declarations stored too.
    std::string error;
    size_t accepted = 0;
    for (const auto& n : numbers) {
        TVerdict verdict = base;
        verdict.wysbh = n;
        // Reasons against the batch as a whole go into each taxpayer's verdict, ahead of his own.
        verdict.reasons = batch.reasons;
        auto it = batch.declarations.find(n);
        if (it == batch.declarations.end()) {
            verdict.reasons.push_back("批次报文中没有申报序号[" + n + "]的纳税人申报");
        } else {
            verdict.reasons.insert(verdict.reasons.end(), it->second.reasons.begin(), it->second.reasons.end());
            verdict.month = it->second.year;
            verdict.declarationType = it->second.declarationType;
        }
        std::string own = store_.NewStaging();
        bool written = !own.empty();
        if (written && it != batch.declarations.end()) {
            std::ofstream out(own + "/" + n + ".xml", std::ios::binary);
            out << it->second.document;
            // Closing first flushes the stream, so a failed last write shows in the test that
            // follows.
            out.close();
            written = static_cast<bool>(out);
        }
        if (!written || !store_.Commit(own, verdict, error)) {
            if (!own.empty() && !written) store_.Discard(own);
            log("cannot store " + n + ": " + error);
            answer(res, tranId, number, 9999, "税务机关无法保存申报。");
            return false;
        }
        if (verdict.Accepted()) ++accepted;
        std::lock_guard<std::mutex> lock(countMutex_);
        // A number declared again starts with no entry in polls_; the lock ends with this pass of
        // the loop.
        polls_.erase(n);
    }
    TVerdict verdict = base;
    verdict.wysbh = sbpch;
    // The batch's own verdict holds its general reasons, not those of single taxpayers.
    verdict.reasons = batch.reasons;
    if (!store_.Commit(staging, verdict, error)) {
        log("cannot store batch " + sbpch + ": " + error);
        answer(res, tranId, number, 9999, "税务机关无法保存申报。");
        return true;  // Commit discarded it
    }
    log(std::string(kDeclareTranId) + " #" + std::to_string(number) + " batch " + sbpch + ": " +
        std::to_string(accepted) + " of " + std::to_string(numbers.size()) + " accepted, " + std::to_string(in.bytes) +
        " bytes");
    // Code 0 reports that the batch is stored, even when accepted is 0; the reasons stay in the
    // stored verdicts.
    answer(res, tranId, number, 0, "申报已接收。");
    return true;
}

}  // namespace taxdecl::authority
