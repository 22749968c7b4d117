// The tax-reduction report of a declaration: the month's reductions by
// item and nature and under tax treaties, as the host's tax-reduction
// manager lists and summarises them.
#include <charconv>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "reportfile/f_GenerateReportFile.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_Registry.h"
#include "frame/f_SettingKeys.h"

namespace taxdecl {
namespace {

constexpr const char* SchemaInstanceUri = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* DefaultTaxMLNamespace = "http://www.taxauthority.example/dataspec/";
constexpr const char* MsgNoDeclareInfo = "没有申报记录。";
constexpr const char* MsgNoStringList = "创建字符串列表失败。";

std::string Escape(const std::string& text) { return HostBaseFuncs()->XmlEscape(text); }

std::string SafeText(const std::string& text) {
    return text.find_first_of("&<>") == std::string::npos ? text : Escape(text);
}

std::string Element(const char* name, const std::string& value) {
    return std::string("<") + name + ">" + value + "</" + name + ">";
}

// The values of a ";"-separated name=value text, by position.
std::vector<std::string> FieldValues(const std::string& text) {
    std::vector<std::string> values;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        std::string field = text.substr(at, end - at);
        size_t eq = field.find('=');
        values.push_back(eq == std::string::npos ? field : field.substr(eq + 1));
        at = end + 1;
    }
    return values;
}

std::string FieldAt(const std::vector<std::string>& values, size_t index) {
    return index < values.size() ? values[index] : std::string();
}

int64_t PersonsOf(const std::string& text) {
    std::string t = TrimText(text);
    int64_t n = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    return ec == std::errc() && ptr == t.data() + t.size() && !t.empty() ? n : 0;
}

Currency AmountOf(const std::string& text) { return Currency::Parse(text).value_or(Currency()); }

// Both forms of the report; newForm is the withholding report's.
int32_t WriteJMSX(bool newForm, IDeclareInfo* info, bool cztf, IErrorInfo* error,
                  int32_t& placeholderCount, const std::function<std::string(const std::string&)>& xmlText,
                  const std::function<std::string(const std::string&)>& djxhOf,
                  const std::function<std::string(bool)>& ssrq,
                  const std::function<int32_t(const std::string&)>& write) {
    if (!info) throw std::runtime_error(MsgNoDeclareInfo);
    placeholderCount = 0;
    auto base = HostBaseFuncs();
    auto agent = HostKjywrInfo();
    auto dictionary = CodeDictionary();
    const std::string today = clock::Now().Format("yyyy-mm-dd");
    const std::string sdyf = info->GetSDYF(), bblb = info->GetBBLB();

    std::string head = "<head>";
    head += Element("nsrsbh", agent->GetNSRSBH());
    head += Element("nsrmc", Escape(agent->GetKJYWRMC()));
    head += Element("djxh", agent->GetDJXH());
    head += Element("skssqq", ssrq(true));
    head += Element("skssqz", ssrq(false));
    head += Element("tbrq1", today);
    head += Element("sbrq", today);
    head += Element("slrxm", "99999999999");
    head += Element("slrDm", "99999999999");
    head += Element("slrq", today);
    head += Element("lrrq", today);
    head += Element("slswjgDm", agent->GetSWJGDM());
    head += Element("slswjgMc", Escape(agent->GetValue("SWJGMC")));
    head += "</head>";

    auto manager = JMXXManager();
    std::string params;
    if (newForm && cztf) base->AppendNameValue(params, "AllCompany", "1");
    if (manager->LoadMonth(sdyf, params) != 0) return -1;
    auto refused = [&]() {
        CopyError(manager->GetErrorInfo().get(), error);
        return -1;
    };

    // The person columns both detail rows begin with.
    auto person = [&](IJMXXEntry* e, int32_t xh, const char* typeName) {
        const std::string zzlx = e->GetValue("ZZLX");
        std::string r = Element("xh", std::to_string(xh));
        r += Element("nsrxm", xmlText(SafeText(e->GetValue("XM"))));
        r += Element("sfzjlxDm", dictionary->GetSWJGDM("ZZLX", zzlx));
        r += Element(typeName, SafeText(dictionary->GetName("ZZLX", zzlx)));
        r += Element("sfzjhm", SafeText(e->GetValue("ZZHM")));
        r += Element("nsrsbh", SafeText(e->GetValue("NSRSBH")));
        return r;
    };

    auto reductions = manager->NewEntryList();
    if (manager->GetJMMXList(bblb, sdyf, reductions.get()) != 0) return refused();
    std::string jmMx;
    for (int32_t i = 0; i < reductions->Count(); ++i) {
        auto e = reductions->Item(i);
        const std::string jmxz = e->GetValue("JMXZDM"), jmsx = e->GetValue("JMSXDM");
        jmMx += "<jmssxMx>" + person(e.get(), i + 1, "zzlxmc");
        if (newForm) jmMx += Element("btfdwdjxh", djxhOf(e->GetValue("KJYWRID")));
        jmMx += Element("jmxzDm", jmxz);
        jmMx += Element("jmxzmc", Escape(dictionary->GetName("JMXZ", jmxz)));
        jmMx += Element("jmsxDm", jmsx);
        jmMx += Element("jmsxmc", Escape(dictionary->GetName("JMSX", jmsx)));
        jmMx += Element("jmse", e->GetJMSE().ToFixed(2));
        jmMx += "</jmssxMx>";
    }

    auto treaties = manager->NewEntryList();
    if (manager->GetSSXDMXList(bblb, sdyf, treaties.get()) != 0) return refused();
    std::string xdMx;
    for (int32_t i = 0; i < treaties->Count(); ++i) {
        auto e = treaties->Item(i);
        const std::string sdlx = e->GetValue("SDLXDM");
        xdMx += "<ssxdMx>" + person(e.get(), i + 1, "sfzjlxmc");
        if (newForm) {
            const std::string ssxd = e->GetValue("SSXDDM"), jmsx = e->GetValue("JMSXDM"),
                              jmxz = e->GetValue("JMXZDM");
            xdMx += Element("btfdwdjxh", djxhOf(e->GetValue("KJYWRID")));
            xdMx += Element("sdlxDm", sdlx);
            xdMx += Element("sdlxmc", SafeText(dictionary->GetName("SDLX", sdlx)));
            xdMx += Element("ssxdDm", ssxd);
            xdMx += Element("ssxdmc", SafeText(dictionary->GetName("SSXD", ssxd)));
            xdMx += Element("ssxdtk", Escape(TrimText(e->GetValue("SSXDTK"))));
            xdMx += Element("ssjmsxDm", jmsx);
            xdMx += Element("ssjmsxmc", SafeText(dictionary->GetName("JMSX", jmsx)));
            xdMx += Element("ssjmxzDm", jmxz);
            xdMx += Element("ssjmxzmc", SafeText(dictionary->GetName("JMXZ", jmxz)));
        } else {
            const std::string gj = e->GetValue("XDGJDQDM");
            xdMx += Element("sdlxDm", sdlx);
            xdMx += Element("sdlxmc", SafeText(dictionary->GetName("SDLX", sdlx)));
            xdMx += Element("xdgjhdqDm", gj);
            xdMx += Element("xdgjhdqmc", SafeText(dictionary->GetName("GJ", gj)));
            xdMx += Element("ssxdmcjtk", SafeText(e->GetValue("SSXDMCJTK")));
        }
        xdMx += Element("jmse", e->GetJMSE().ToFixed(2));
        xdMx += "</ssxdMx>";
    }

    if (reductions->Count() == 0 && treaties->Count() == 0) return 1;

    auto root = RootFactory();
    auto lists = root ? root->GetListService() : ComPtr<IListService>();
    auto jmHzList = lists ? lists->NewStringList() : ComPtr<IStringList>();
    auto xdHzList = lists ? lists->NewStringList() : ComPtr<IStringList>();
    if (!jmHzList || !xdHzList) throw std::runtime_error(MsgNoStringList);

    int64_t persons = 0;
    Currency amount;
    if (manager->GetJMHZList(bblb, sdyf, jmHzList.get()) != 0) return refused();
    std::string jmHz;
    for (int32_t i = 0; i < jmHzList->Count(); ++i) {
        const auto v = FieldValues(jmHzList->Get(i));
        const std::string jmsx = FieldAt(v, 0), jmxz = FieldAt(v, 1), jmrs = FieldAt(v, 2), jmse = FieldAt(v, 3);
        jmHz += "<jmssxHz>" + Element("bh", std::to_string(i + 1));
        for (const char* name : {"uuid", "tzrdjxh", "btzdwdjxh", "yhjmly", "zspmDm", "jmzlxDm", "jmfsDm", "jmlxDm",
                                 "jmqxq", "jmqxz", "jzfd", "jzsl", "jzed"})
            jmHz += Element(name, "");
        jmHz += Element("jmsxDm", SafeText(jmsx));
        jmHz += Element("jmsxmc", Escape(dictionary->GetName("JMSX", jmsx)));
        jmHz += Element("jmxzDm", SafeText(jmxz));
        jmHz += Element("jmxzdlDm", "");
        jmHz += Element("jmxzxlDm", "");
        jmHz += Element("jmxzmc", Escape(dictionary->GetName("JMXZ", jmxz)));
        jmHz += Element("jmrs", SafeText(jmrs));
        jmHz += Element("jmsehz", SafeText(jmse));
        jmHz += "</jmssxHz>";
        persons += PersonsOf(jmrs);
        amount += AmountOf(jmse);
    }

    int32_t answer = newForm ? manager->GetSSXDHZListNew(bblb, sdyf, xdHzList.get())
                             : manager->GetSSXDHZList(bblb, sdyf, xdHzList.get());
    if (answer != 0) return refused();
    std::string xdHz;
    for (int32_t i = 0; i < xdHzList->Count(); ++i) {
        const auto v = FieldValues(xdHzList->Get(i));
        const std::string sdlx = FieldAt(v, 0);
        std::string jmrs, jmse;
        xdHz += "<ssxdHz>" + Element("bh", std::to_string(i + 1));
        xdHz += Element("sdlxDm", SafeText(sdlx));
        xdHz += Element("sdlxmc", SafeText(dictionary->GetName("SDLX", sdlx)));
        if (newForm) {
            const std::string ssxd = FieldAt(v, 1), jmsx = FieldAt(v, 3), jmxz = FieldAt(v, 4);
            xdHz += Element("ssxdDm", SafeText(ssxd));
            xdHz += Element("ssxdmc", SafeText(dictionary->GetName("SSXD", ssxd)));
            xdHz += Element("ssxdtk", Escape(TrimText(FieldAt(v, 2))));
            xdHz += Element("ssjmsxDm", SafeText(jmsx));
            xdHz += Element("ssjmsxmc", SafeText(dictionary->GetName("JMSX", jmsx)));
            xdHz += Element("ssjmxzDm", SafeText(jmxz));
            xdHz += Element("ssjmxzmc", SafeText(dictionary->GetName("JMXZ", jmxz)));
            jmrs = FieldAt(v, 5);
            jmse = FieldAt(v, 6);
        } else {
            const std::string gj = FieldAt(v, 1);
            xdHz += Element("xdgjhdqDm", SafeText(gj));
            xdHz += Element("xdgjhdqmc", SafeText(dictionary->GetName("GJ", gj)));
            xdHz += Element("ssxdmcjtk", SafeText(FieldAt(v, 2)));
            jmrs = FieldAt(v, 3);
            jmse = FieldAt(v, 4);
        }
        xdHz += Element("jmrs", SafeText(jmrs));
        xdHz += Element("jmsehz", SafeText(jmse));
        xdHz += "</ssxdHz>";
        persons += PersonsOf(jmrs);
        amount += AmountOf(jmse);
    }

    const std::string ns = Escape(HostSysConfig()->GetText(setting::TaxMLNamespace, DefaultTaxMLNamespace));
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    text += "<taxML xsi:type=\"grsdsjmssxbgbYwbw\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\""
            " xsi:schemaLocation=\"" + ns + " TaxMLBd_BDA0610752_v1.0.xsd\" xmlns=\"" + ns + "\" xmlns:xsi=\"" +
            SchemaInstanceUri + "\">";
    text += "<grsdsjmssxbgbBzds>" + head + "<body>";
    text += "<grsdsjmssxbgbMx>" + Element("jmssxMxlb", jmMx) + Element("ssxdMxlb", xdMx) + "</grsdsjmssxbgbMx>";
    text += "<grsdsjmssxbgbHz>" + Element("jmssxHzlb", jmHz) + Element("ssxdHzlb", xdHz) + "</grsdsjmssxbgbHz>";
    text += "<grsdsjmssxbgbHj>" + Element("jmrsHj", std::to_string(persons)) + Element("jmseHj", amount.ToFixed(2)) +
            "</grsdsjmssxbgbHj>";
    text += "</body><bodyAffix>text</bodyAffix></grsdsjmssxbgbBzds></taxML>";
    return write(text);
}

}  // namespace

int32_t TGenerateReportFile::GenerateRptJMSX_SJ(IProgressView*) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.GenerateRptJMSX_SJ", -1, [&]() -> int32_t {
        return WriteJMSX(
            true, FDeclareInfo.get(), FIsCZTF, FErrorInfo.get(), FPlaceholderCount,
            [this](const std::string& v) { return GetXmlTextValue(v); },
            [this](const std::string& k) { return GetDjxhByKjywrid(k); }, [this](bool s) { return GetSSRQ(s); },
            [this](const std::string& t) {
                return WriteBusinessFile(GetJMSXFileName(), RestorePlaceholders(t)) == 0 ? 0 : -1;
            });
    });
}

int32_t TGenerateReportFile::GenerateRptJMSX(IProgressView*) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.GenerateRptJMSX", -1, [&]() -> int32_t {
        return WriteJMSX(
            false, FDeclareInfo.get(), FIsCZTF, FErrorInfo.get(), FPlaceholderCount,
            [this](const std::string& v) { return GetXmlTextValue(v); },
            [this](const std::string& k) { return GetDjxhByKjywrid(k); }, [this](bool s) { return GetSSRQ(s); },
            [this](const std::string& t) {
                return WriteBusinessFile(GetJMSXFileName(), RestorePlaceholders(t)) == 0 ? 0 : -1;
            });
    });
}

}  // namespace taxdecl
