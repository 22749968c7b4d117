/*
 * Builds the small pieces of text from which the TaxML documents are put together. Values are
 * escaped first and then wrapped by AppendElement or Element, which do no escaping themselves. The
 * root element's attributes start from a namespace read from the host's settings, with a built-in
 * default. Dates and rates are brought into their written form from stored text and scaled
 * integers.
 */
#include "reportfile/f_TaxMLText.h"

#include "frame/f_Convert.h"
#include "frame/f_HostAccess.h"
#include "frame/f_SettingKeys.h"

namespace taxdecl {

// A text without any of the five characters is its own escape; only the
// others go to the host.
std::string EscapeXmlText(std::string_view text) {
    if (text.find_first_of("&<>\"'") == std::string_view::npos) return std::string(text);
    return HostBaseFuncs()->XmlEscape(std::string(text));
}

std::string EscapeTaxMLText(std::string_view text) {
    return text.find_first_of("&<>") == std::string_view::npos ? std::string(text) : EscapeXmlText(text);
}

std::string TaxMLNamespace() {
    return EscapeXmlText(HostSysConfig()->GetText(setting::TaxMLNamespace, DefaultTaxMLNamespace));
}

std::string ServiceNamespace() {
    return EscapeXmlText(HostSysConfig()->GetText(setting::ServiceNamespace, DefaultServiceNamespace));
}

std::string NamespaceAttributes(std::string_view ns) {
    std::string out = " xmlns=\"";
    out += ns;
    out += "\" xmlns:xsi=\"";
    out += SchemaInstanceUri;
    out += '"';
    return out;
}

std::string SchemaAttributes(std::string_view between, std::string_view schemaFile) {
    // Read once and used in both attributes, so the schema location and xmlns name the same
    // namespace.
    const std::string ns = TaxMLNamespace();
    std::string out = " xsi:schemaLocation=\"";
    out += ns;
    out += between;
    out += schemaFile;
    out += '"';
    return out + NamespaceAttributes(ns);
}

void AppendElement(std::string& out, std::string_view name, std::string_view value) {
    out += '<';
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += '>';
}

std::string Element(std::string_view name, std::string_view value) {
    std::string out;
    // The 5 covers the characters "<", ">", "</" and ">" around the two names.
    out.reserve(value.size() + 2 * name.size() + 5);
    AppendElement(out, name, value);
    return out;
}

std::string DateText(std::string_view stored) {
    const std::string t = TrimText(stored);
    if (t.empty()) return "";
    auto d = ParseDateTimeText(t);
    // Text that cannot be parsed gives an empty result, the same as blank text, so a caller cannot
    // tell the two apart.
    return d ? d->Format("yyyy-mm-dd") : std::string();
}

std::string RateFractionText(Currency percent) {
    // The scaled percent is the fraction times 10^6.
    const int64_t scaled = percent.Scaled();
    const bool negative = scaled < 0;
    // Negated as unsigned, because the smallest int64_t has no positive counterpart and negating
    // it signed would overflow.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string out = negative ? "-" : "";
    out += std::to_string(magnitude / 1000000);
    if (const uint64_t fraction = magnitude % 1000000; fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Restores the leading zeros lost in the number: 2.5 percent is 25000 scaled, the whole
        // part is 0, "25000" becomes "025000" and, without its trailing zeros, "0.025".
        digits.insert(0, 6 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

}  // namespace taxdecl
