/*
 * Turns a stored verdict and its script entry into the bytes of one feedback zip. PlanFeedback
 * decides what is said, FeedbackMembers renders the plan as documents and BuildZip packs them;
 * FeedbackFile runs the three in turn. A void request goes through VoidFeedbackFile instead, which
 * renders an answer decided beforehand. Text put into documents here stays UTF-8 until the
 * document is complete and is then converted to GBK once. No state is kept between calls; the poll
 * count comes from the caller.
 */
#include "authority/f_FeedbackDocs.h"

#include <iconv.h>
#include <zip.h>

#include <cerrno>
#include <memory>

#include "authority/f_Amount.h"

namespace taxdecl::authority {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kGbkDeclaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n";
constexpr size_t kMaxReasonsShown = 20;

// The text used when the script gives none. A code not listed, which a script may set, gets an
// empty text.
const char* defaultText(int sfcg) {
    switch (sfcg) {
    case 1: return "申报成功。";
    case 2: return "申报数据正在处理中，请稍后再获取反馈。";
    case 3: return "申报成功，本期无应缴税款。";
    case 6: return "申报已作废。";
    case 0:
    case 7: return "申报失败。";
    default: return "";
    }
}

// Joins the reasons up to kMaxReasonsShown and then gives the full count: of 25 reasons the first
// 20 are listed, followed by "；……（共25条）".
std::string refusalText(const std::vector<std::string>& reasons) {
    if (reasons.empty()) return defaultText(0);
    std::string text = "申报失败：";
    for (size_t i = 0; i < reasons.size() && i < kMaxReasonsShown; ++i) text += (i == 0 ? "" : "；") + reasons[i];
    if (reasons.size() > kMaxReasonsShown)
        text += "；……（共" + std::to_string(reasons.size()) + "条）";
    return text;
}

// An amount that does not parse counts as not positive, so PlanFeedback treats such a declaration
// as one with no tax to pay.
bool positive(const std::string& amount) {
    TAmount value;
    return TAmount::Parse(amount, value) && value.Sign() > 0;
}

// The text is escaped here, so callers pass it raw; escaping it before would turn "&" into
// "&amp;amp;". The name goes in as it is and must be a valid tag.
std::string element(const std::string& indent, const std::string& name, const std::string& text) {
    return indent + "<" + name + ">" + EscapeXml(text) + "</" + name + ">" + kCrLf;
}

// One document: the GBK declaration and root taxML around the body.
std::string document(const std::string& body) {
    return ToGbk(kGbkDeclaration + ("<taxML>\r\n" + body + "</taxML>\r\n"));
}

// Frees an archive that was not closed, dropping its changes. It covers the early returns of
// BuildZip, a failed zip_close included.
struct TZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct TSourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

}  // namespace

std::string EscapeXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The bytes are taken as unsigned, so those of a multi-byte UTF-8 character are 0x80 or above
    // and pass the control character test below.
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string ToGbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out;
    out.reserve(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char buffer[4096];
    // Each round converts as much as the buffer holds. A full buffer (E2BIG) just means another
    // round, because iconv has moved in and inLeft past what it converted.
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        // What was converted before an error is kept, so this append must come before the error is
        // looked at.
        out.append(buffer, sizeof buffer - oLeft);
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // A character GBK has no code for, or bytes that are not UTF-8:
        // one "?" for the whole UTF-8 sequence.
        out += '?';
        // The lead byte tells how long the sequence should be, and the loop below stops early at a
        // byte that is no continuation. F0 9F 98 80 is skipped whole for one "?", while in C3 41
        // just C3 is skipped and the "A" is converted next. Since k is at least 1, the loop always
        // moves on.
        unsigned char lead = static_cast<unsigned char>(*in);
        size_t skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        size_t k = 1;
        while (k < skip && k < inLeft && (static_cast<unsigned char>(in[k]) & 0xC0) == 0x80) ++k;
        in += k;
        inLeft -= k;
        // Puts the converter back into its initial state before it goes on after the skipped
        // bytes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

// The archive is written into a growing memory source and read back from it once closed. On false,
// error holds the reason and bytes must not be used.
bool BuildZip(const std::vector<TZipMember>& members, std::string& bytes, std::string& error) {
    zip_error_t ze;
    zip_error_init(&ze);
    std::unique_ptr<zip_source_t, TSourceFree> target(zip_source_buffer_create(nullptr, 0, 0, &ze));
    if (!target) {
        error = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    // Declared after target, so on an early return the archive is discarded first and its source
    // is released afterwards.
    std::unique_ptr<zip_t, TZipDiscard> archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &ze));
    if (!archive) {
        error = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    zip_error_fini(&ze);
    // A successful open hands the source to the archive. Without this extra reference zip_close
    // would free it, and the finished bytes could not be read below.
    zip_source_keep(target.get());  // the archive frees its reference on close
    for (const auto& m : members) {
        // The last argument 0 means libzip does not take over the buffer. It reads the data when
        // the archive is closed, so members must stay unchanged until then.
        zip_source_t* s = zip_source_buffer(archive.get(), m.bytes.data(), m.bytes.size(), 0);
        if (s == nullptr || zip_file_add(archive.get(), m.name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes over the source when it succeeds; after a failure it still
            // belongs to this function.
            if (s != nullptr) zip_source_free(s);
            error = zip_strerror(archive.get());
            return false;
        }
    }
    if (zip_close(archive.get()) != 0) {
        error = zip_strerror(archive.get());
        return false;
    }
    (void)archive.release();  // zip_close freed it
    zip_stat_t st;
    // The size is known once the archive is closed, and the source has to be opened before it can
    // be read.
    if (zip_source_stat(target.get(), &st) != 0 || zip_source_open(target.get()) != 0) {
        error = "无法读取压缩包";
        return false;
    }
    bytes.assign(static_cast<size_t>(st.size), '\0');
    zip_int64_t n = zip_source_read(target.get(), bytes.data(), bytes.size());
    zip_source_close(target.get());
    // A short read is a failure too, as bytes would otherwise end in the zeros it was filled with.
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
        error = "无法读取压缩包";
        return false;
    }
    return true;
}

// Settles the answer in order: still pending, then the code, then its text, then debit, summary
// and identification updates. The later steps depend on plan.sfcg, so a code set by the script
// also changes their defaults.
TFeedbackPlan PlanFeedback(const TVerdict& verdict, const TScriptEntry& script, uint64_t poll) {
    TFeedbackPlan plan;
    // Copied before the pending test, so a script's raw members are sent even while the
    // declaration counts as pending.
    plan.rawMembers = script.rawMembers;
    // Polls count from 1, so without pendingPolls the test fails at once. With pendingPolls 2,
    // polls 1 and 2 answer sfcg 2 and poll 3 gets the real answer.
    if (poll <= script.pendingPolls.value_or(0)) {
        plan.sfcg = 2;
        plan.fkxx = defaultText(2);
        return plan;
    }
    const bool taxToPay = positive(verdict.taxDue);
    // A declaration the authority voided answers as voided until it is
    // received again.
    const int stored = !verdict.voidedBy.empty() ? 6 : verdict.Accepted() ? (taxToPay ? 1 : 3) : 0;
    // The script's code wins over the stored one. The reasons are listed when the code is 0 and
    // the verdict really has some; an accepted declaration scripted to 0 gets the default text.
    plan.sfcg = script.sfcg.value_or(stored);
    if (script.fkxx) plan.fkxx = *script.fkxx;
    else if (plan.sfcg == 0 && !verdict.Accepted()) plan.fkxx = refusalText(verdict.reasons);
    else plan.fkxx = defaultText(plan.sfcg);

    // The script's debit has three states: not set, which leaves the choice to the branch below;
    // set but empty, which suppresses the debit document; and set with values, whose gaps are
    // filled in here.
    if (script.debit) {
        if (*script.debit) {
            const TScriptDebit& d = **script.debit;
            TDebitPlan debit;
            debit.sfcg = d.sfcg.value_or(1);
            debit.ykkhj = d.ykkhj.value_or(verdict.taxDue);
            // By default a successful debit takes the full amount and any other takes nothing:
            // with tax due "120.00" and a scripted sfcg 0, ykkhj is "120.00" and ykje "0.00".
            debit.ykje = d.ykje.value_or(debit.sfcg == 1 ? debit.ykkhj : std::string("0.00"));
            debit.fkxx = d.fkxx.value_or(debit.sfcg == 1 ? "扣款成功。" : "扣款失败。");
            plan.debit = debit;
        }
    } else if (plan.sfcg == 1 && taxToPay) {
        plan.debit = TDebitPlan{1, verdict.taxDue, verdict.taxDue, "扣款成功。"};
    }
    // Without a script setting, the summary goes with the two success codes 1 and 3, and not with
    // a refused or voided declaration.
    plan.summary = script.summary.value_or(plan.sfcg == 1 || plan.sfcg == 3);
    plan.idUpdates = script.idUpdates;
    plan.idAgent = script.idAgent.value_or(verdict.nsrsbh);
    return plan;
}

std::vector<TZipMember> FeedbackMembers(const TVerdict& verdict, const TFeedbackPlan& plan) {
    std::vector<TZipMember> members;
    // Raw members replace the whole set, and their text is packed as it stands, without escaping
    // or conversion to GBK.
    if (plan.rawMembers) {
        for (const auto& m : *plan.rawMembers) members.push_back({m.name, m.text});
        return members;
    }
    const std::string& w = verdict.wysbh;
    members.push_back({"sbfk_" + w + ".xml", DeclarationFeedbackXml(w, plan.sfcg, plan.fkxx, verdict.received)});
    if (plan.debit) members.push_back({"kkfk_" + w + ".xml", DebitFeedbackXml(w, *plan.debit)});
    if (plan.summary) members.push_back({"fkxx_" + w + ".xml", SummaryXml(verdict)});
    if (plan.idUpdates) members.push_back({"zrrxx_" + w + ".xml", IdUpdateXml(plan.idAgent, *plan.idUpdates)});
    return members;
}

bool FeedbackFile(const TVerdict& verdict, const TScriptEntry& script, uint64_t poll, TZipMember& file,
                  std::string& error) {
    file.name = "FK_" + verdict.wysbh + ".zip";
    return BuildZip(FeedbackMembers(verdict, PlanFeedback(verdict, script, poll)), file.bytes, error);
}

// Unlike PlanFeedback, this adds no debit or summary on its own; both need the script. declaration
// may be nullptr, so each use of it has a fallback or a test.
bool VoidFeedbackFile(const TVoidVerdict& request, const TVoidAnswer& answer, const TVerdict* declaration,
                      const TScriptEntry& script, TZipMember& file, std::string& error) {
    const std::string& w = request.wysbh;
    file.name = "FK_" + w + ".zip";
    std::vector<TZipMember> members;
    if (script.rawMembers) {
        for (const auto& m : *script.rawMembers) members.push_back({m.name, m.text});
        return BuildZip(members, file.bytes, error);
    }
    // The declaration row says 6, voided, while the void document at the end carries the request's
    // own code 1. Its time is when the void request was received, not the declaration.
    if (answer.sfcg == 1)
        members.push_back({"sbfk_" + w + ".xml", DeclarationFeedbackXml(w, 6, answer.fkxx, request.received)});
    if (script.debit && *script.debit) {
        const TScriptDebit& d = **script.debit;
        TDebitPlan debit;
        debit.sfcg = d.sfcg.value_or(1);
        // With no stored declaration there is no tax due to fall back on, so the amount is "0.00"
        // unless the script gives one.
        debit.ykkhj = d.ykkhj.value_or(declaration ? declaration->taxDue : std::string("0.00"));
        debit.ykje = d.ykje.value_or(debit.sfcg == 1 ? debit.ykkhj : std::string("0.00"));
        debit.fkxx = d.fkxx.value_or(debit.sfcg == 1 ? "扣款成功。" : "扣款失败。");
        members.push_back({"kkfk_" + w + ".xml", DebitFeedbackXml(w, debit)});
    }
    if (declaration != nullptr && script.summary.value_or(false)) {
        // A copy is needed because declaration is const, and the summary has to carry the number
        // the request was made for.
        TVerdict known = *declaration;
        known.wysbh = w;
        members.push_back({"fkxx_" + w + ".xml", SummaryXml(known)});
    }
    if (script.idUpdates)
        members.push_back({"zrrxx_" + w + ".xml",
                           IdUpdateXml(script.idAgent.value_or(declaration ? declaration->nsrsbh : request.nsrsbh),
                                       *script.idUpdates)});
    members.push_back({"zffk_" + w + ".xml", VoidFeedbackXml(w, request.requestId, answer.fkxx, answer.sfcg)});
    return BuildZip(members, file.bytes, error);
}

std::string VoidFeedbackXml(const std::string& wysbh, const std::string& requestId, const std::string& fkxx, int sfcg) {
    return document("  <zffk>\r\n" + element("    ", "WYSBH", wysbh) + element("    ", "ZFPCH", requestId) +
                    element("    ", "FKXX", fkxx) + element("    ", "SFCG", std::to_string(sfcg)) + "  </zffk>\r\n");
}

std::string DeclarationFeedbackXml(const std::string& wysbh, int sfcg, const std::string& fkxx,
                                   const std::string& received) {
    return document("  <sbfkbody>\r\n    <sbfkmx>\r\n" + element("      ", "jywysbh", wysbh) +
                    element("      ", "sfcg", std::to_string(sfcg)) + element("      ", "fkxx", fkxx) +
                    element("      ", "slsj", received) + "    </sbfkmx>\r\n  </sbfkbody>\r\n");
}

std::string DebitFeedbackXml(const std::string& wysbh, const TDebitPlan& debit) {
    return document("  <kkfkbody>\r\n    <kkfkmx>\r\n" + element("      ", "jywysbh", wysbh) +
                    element("      ", "sfcg", std::to_string(debit.sfcg)) + element("      ", "fkxx", debit.fkxx) +
                    element("      ", "ykkhj", debit.ykkhj) + element("      ", "ykje", debit.ykje) +
                    "    </kkfkmx>\r\n  </kkfkbody>\r\n");
}

std::string SummaryXml(const TVerdict& verdict) {
    return document("  <fkxxbody>\r\n" + element("    ", "jywysbh", verdict.wysbh) +
                    element("    ", "sdyf", verdict.month) + element("    ", "bblb", verdict.category) +
                    element("    ", "sblxDm", std::to_string(verdict.declarationType)) +
                    element("    ", "ybtse", verdict.taxDue) + "  </fkxxbody>\r\n");
}

// The agent appears once in the title, followed by one row per update in the given order. An empty
// list still gives a document, with an empty body.
std::string IdUpdateXml(const std::string& agent, const std::vector<TIdUpdate>& updates) {
    std::string body = "  <zrrxx>\r\n    <zrrxxtitle>\r\n" + element("      ", "kjywrsbh", agent) +
                       "    </zrrxxtitle>\r\n    <zrrxxbody>\r\n";
    for (const auto& u : updates)
        body += "      <zrrxxmx>\r\n" + element("        ", "zzlxDm", u.zzlxDm) + element("        ", "zzhm", u.zzhm) +
                element("        ", "nsrsbh", u.nsrsbh) + "      </zrrxxmx>\r\n";
    return document(body + "    </zrrxxbody>\r\n  </zrrxx>\r\n");
}

// Builds its text without document(), since the root here is DZSBB and not taxML. The values stand
// in attributes, which is why EscapeXml covers quotes as well.
std::string HeadXml(const std::string& nsrsbh, const std::string& made, size_t fileCount) {
    return ToGbk(std::string(kGbkDeclaration) + "<DZSBB>\r\n  <FKTT KJYWRBM=\"" + EscapeXml(nsrsbh) + "\" FKSJ=\"" +
                 EscapeXml(made) + "\" WJSL=\"" + std::to_string(fileCount) + "\" />\r\n</DZSBB>\r\n");
}

}  // namespace taxdecl::authority
