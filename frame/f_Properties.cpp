/*
 * Converts property values between their typed variant form and text, driven by the kind and type
 * name in a TPropInfo. PropValueToText and PropValueFromText are the two directions, and
 * PropEmptyValue supplies the value that stands for empty. All of them switch on the kind first
 * and then, for floating point and enumerations, on the type name, so a date, an amount and a
 * plain double share one kind yet get different rules. The variant alternative returned for a kind
 * has to be the one that TPropType<M>::From reads in the header, because std::get throws on any
 * other.
 */
#include "frame/f_MessageText.h"
#include "frame/f_Properties.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "frame/f_Convert.h"

namespace taxdecl {
namespace {


// Never returns, which lets the switches in PropValueFromText call it as the last statement of a
// case without falling into the next one.
[[noreturn]] void ThrowRange(const std::string& qualifiedName, const std::string& text) {
    throw std::runtime_error(FormatMessageText("给[%s]属性赋值异常，[%s]数据过大或者过小。", {qualifiedName, text}));
}

// The label comes from PropKindLabel. The kinds for which that is empty are never rejected by
// PropValueFromText, so the message does not end up with a gap.
[[noreturn]] void ThrowFormat(const std::string& qualifiedName, const std::string& text, const std::string& label) {
    throw std::runtime_error(FormatMessageText("给[%s]属性赋值异常，[%s]不是正确的%s数据格式。", {qualifiedName, text, label}));
}

bool IsBoolean(const TPropInfo& p) { return p.Kind == TPropKind::Enumeration && SameText(p.TypeName, "BOOLEAN"); }
bool IsTriState(const TPropInfo& p) { return p.Kind == TPropKind::Enumeration && SameText(p.TypeName, "TRISTATE"); }

// Floating-point sub-kinds by type name.
enum class TFloatKind { DateTime, Date, Time, Currency, Other };
// The comparison ignores case. Any unlisted name, "Double" included, becomes Other and is treated
// as an amount with two decimals.
TFloatKind FloatKindOf(std::string_view typeName) {
    if (SameText(typeName, "TDateTime")) return TFloatKind::DateTime;
    if (SameText(typeName, "TDate")) return TFloatKind::Date;
    if (SameText(typeName, "TTime")) return TFloatKind::Time;
    if (SameText(typeName, "Currency")) return TFloatKind::Currency;
    return TFloatKind::Other;
}

// Text form of a value whose kind has no rule of its own.
std::string GenericText(const TPropValue& v) {
    // One overload per alternative of TPropValue, so std::visit picks by what is stored and not by
    // the property's kind. An unset value (monostate) gives empty text.
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const std::u16string& s) const { return Utf16ToUtf8(s); }
        std::string operator()(Currency c) const { return c.ToShort(); }
        std::string operator()(TDateTime d) const { return d.Format("yyyy-MM-dd hh:mm:ss"); }
        std::string operator()(double d) const {
            char b[64];
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
            std::snprintf(b, sizeof b, "%.15g", d);
            return b;
        }
    } visitor;
    return std::visit(visitor, v);
}

// "#0.00": two decimals, halves away from zero, no thousands separator,
// no "-0.00".
std::string TwoDecimals(double d) {
    char b[64];
    // The negated comparison also sends NaN here, since every comparison with NaN is false. Below
    // the limit, d * 100 stays under 1e17 and fits a long long, which llround needs.
    if (!(std::fabs(d) < 1e15)) {
        std::snprintf(b, sizeof b, "%.2f", d);
        return b;
    }
    // Rounding to whole cents first settles both halves and sign: 0.125 gives 13 and prints
    // "0.13", -0.125 gives -13 and prints "-0.13", while -0.001 gives 0 and so prints "0.00"
    // without a minus.
    long long cents = std::llround(d * 100);
    // The magnitude is taken in unsigned arithmetic and the sign is printed separately. Otherwise
    // -13 / 100 would be 0 and the minus would be lost.
    unsigned long long a = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents) : cents;
    std::snprintf(b, sizeof b, "%s%llu.%02llu", cents < 0 ? "-" : "", a / 100, a % 100);
    return b;
}

}  // namespace

// The pointer refers into Values, so it holds only while the table is alive and unchanged. If a
// value is listed twice, the first name wins.
const std::string* TEnumInfo::NameOf(int32_t value) const {
    for (const auto& [v, name] : Values)
        if (v == value) return &name;
    return nullptr;
}

// Leaves value untouched when no name matches, so callers must check the result. The first match
// wins.
bool TEnumInfo::ValueOf(std::string_view name, int32_t& value) const {
    for (const auto& [v, n] : Values)
        if (SameText(n, name)) {
            value = v;
            return true;
        }
    return false;
}

const TEnumInfo& BooleanEnumInfo() {
    // Built on first call, so property tables set up during static initialization can use it
    // whatever the order of the units. TPropInfo::Enum keeps its address, which therefore must
    // stay fixed.
    static const TEnumInfo info{"Boolean", {{0, "False"}, {1, "True"}}};
    return info;
}

const TEnumInfo& TriStateEnumInfo() {
    static const TEnumInfo info{"TRISTATE", {{-1, "ALL"}, {0, "NO"}, {1, "YES"}}};
    return info;
}

// The type name is looked at only for Float. Every enumeration, Boolean and TRISTATE included,
// gives dtEnum.
int32_t PropDataType(TPropKind kind, std::string_view typeName) {
    switch (kind) {
        case TPropKind::Integer: return dtInteger;
        case TPropKind::Char:
        case TPropKind::String:
        case TPropKind::LString:
        case TPropKind::WChar:
        case TPropKind::WString: return dtString;
        case TPropKind::Float:
            switch (FloatKindOf(typeName)) {
                case TFloatKind::Currency: return dtCurrency;
                case TFloatKind::Date: return dtDate;
                case TFloatKind::Time: return dtTime;
                case TFloatKind::DateTime: return dtDateTime;
                case TFloatKind::Other: return dtFloat;
            }
            return dtFloat;
        case TPropKind::Enumeration: return dtEnum;
        case TPropKind::Set: return dtSet;
        case TPropKind::Class: return dtClass;
        case TPropKind::Method: return dtMethod;
        case TPropKind::Array: return dtArray;
        case TPropKind::Variant: return dtVariant;
        case TPropKind::Record: return dtRecord;
        case TPropKind::Interface: return dtInterface;
        case TPropKind::Int64: return dtInt64;
        case TPropKind::DynArray: return dtDynArray;
        case TPropKind::Unknown: break;
    }
    return dtUnknown;
}

int32_t TPropInfo::DataType() const { return PropDataType(Kind, TypeName); }

std::string PropKindLabel(const TPropInfo& p) {
    switch (p.Kind) {
        case TPropKind::Integer:
        case TPropKind::Int64: return "整型";
        case TPropKind::Char:
        case TPropKind::String:
        case TPropKind::LString:
        case TPropKind::WChar:
        case TPropKind::WString: return "文本";
        case TPropKind::Enumeration:
            if (IsBoolean(p)) return "布尔";
            if (IsTriState(p)) return "三态";
            return "枚举";
        case TPropKind::Float:
            switch (FloatKindOf(p.TypeName)) {
                case TFloatKind::DateTime: return "日期/时间";
                case TFloatKind::Date: return "日期";
                case TFloatKind::Time: return "时间";
                // Currency and all other floating-point types share the amount label, matching the
                // amount parser they share in PropValueFromText.
                default: return "金额";
            }
        default: return "";
    }
}

// Each case handles the storage it expects. A value held in another alternative, such as a string
// in an Integer property, leaves the switch and is written by GenericText according to what it
// holds.
std::string PropValueToText(const TPropInfo& p, const TPropValue& v) {
    switch (p.Kind) {
        case TPropKind::Integer:
        case TPropKind::Int64:
            if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
            break;
        case TPropKind::Enumeration:
            if (auto i = std::get_if<int64_t>(&v)) {
                // A value without a name, or a property without a TEnumInfo, falls back to the
                // decimal number: 5 becomes "5".
                const std::string* name = p.Enum ? p.Enum->NameOf(static_cast<int32_t>(*i)) : nullptr;
                std::string text = name ? *name : std::to_string(*i);
                // Booleans go out as digits although their table holds words: 1 is looked up as
                // "True" and then returned as "1". PropValueFromText accepts both forms.
                if (IsBoolean(p)) {
                    if (SameText(text, "TRUE")) return "1";
                    if (SameText(text, "FALSE")) return "0";
                }
                return text;
            }
            break;
        case TPropKind::Float: {
            TFloatKind fk = FloatKindOf(p.TypeName);
            if (auto d = std::get_if<TDateTime>(&v)) {
                if (fk == TFloatKind::DateTime) return d->Format("yyyy-MM-dd hh:mm:ss");
                if (fk == TFloatKind::Date) return d->Format("yyyy-MM-dd");
                if (fk == TFloatKind::Time) return d->Format("hh:mm:ss");
                // A date-time stored under a type name that is not a date kind is written as its
                // day count with two decimals.
                return TwoDecimals(d->ToDays());
            }
            if (auto c = std::get_if<Currency>(&v)) return c->ToFixed(2);
            if (auto d = std::get_if<double>(&v)) {
                // A date held as a day count is converted and passed through this function once
                // more. The second call finds a TDateTime and so ends in the branch above.
                if (fk == TFloatKind::DateTime || fk == TFloatKind::Date || fk == TFloatKind::Time)
                    return PropValueToText(p, TDateTime::FromDays(*d));
                return TwoDecimals(*d);
            }
            break;
        }
        default: break;
    }
    return GenericText(v);
}

// Returns the alternative the property's setter expects, or throws with qualifiedName in the
// message. Text that is too large or too small is reported apart from text that is malformed.
TPropValue PropValueFromText(const TPropInfo& p, const std::string& text, const std::string& qualifiedName) {
    const std::string label = PropKindLabel(p);
    switch (p.Kind) {
        case TPropKind::Integer:
        case TPropKind::Int64: {
            int64_t v = 0;
            // Both kinds are stored as int64_t, but the int32_t setter narrows with a plain cast,
            // so the 32-bit limits have to be enforced here. 2147483648 is beyond the limit for
            // Integer and within it for Int64.
            int64_t lo = p.Kind == TPropKind::Integer ? INT32_MIN : INT64_MIN;
            int64_t hi = p.Kind == TPropKind::Integer ? INT32_MAX : INT64_MAX;
            switch (ParseIntegerText(text, lo, hi, v)) {
                case TParseStatus::Ok: return v;
                case TParseStatus::Range: ThrowRange(qualifiedName, text);
                case TParseStatus::Format: ThrowFormat(qualifiedName, text, label);
            }
            break;
        }
        case TPropKind::Char:
        case TPropKind::String:
        case TPropKind::LString: return text;
        case TPropKind::WChar:
        case TPropKind::WString: return Utf8ToUtf16(text);
        case TPropKind::Enumeration: {
            // These spellings are tested before the table, so they work even when the property has
            // no TEnumInfo. Anything else still gets the table lookup below.
            if (IsBoolean(p)) {
                if (text == "1" || SameText(text, "TRUE")) return int64_t(1);
                if (text == "0" || SameText(text, "FALSE")) return int64_t(0);
            } else if (IsTriState(p)) {
                if (SameText(text, "ALL")) return int64_t(-1);
                if (SameText(text, "NO")) return int64_t(0);
                if (SameText(text, "YES")) return int64_t(1);
            }
            int32_t v = 0;
            // Only names are accepted here. A number as text fails unless the table has an entry
            // with that very name.
            if (p.Enum && p.Enum->ValueOf(text, v)) return int64_t(v);
            ThrowFormat(qualifiedName, text, label);
        }
        case TPropKind::Float: {
            TFloatKind fk = FloatKindOf(p.TypeName);
            if (fk == TFloatKind::DateTime || fk == TFloatKind::Date || fk == TFloatKind::Time) {
                // All three date kinds return a full TDateTime, the storage that the TDate and
                // TTime traits read. Unparsable text is always a format error, never a range
                // error.
                if (auto d = ParseDateTimeText(text)) return *d;
                ThrowFormat(qualifiedName, text, label);
            }
            Currency c;
            switch (TryParseAmountText(text, c)) {
                case TParseStatus::Ok:
                    // Doubles are parsed as Currency too and converted afterwards, so they take
                    // the same texts and limits. The result must then match the setter: Currency
                    // for that type name, double for the rest.
                    if (fk == TFloatKind::Currency) return c;
                    return c.ToDouble();
                case TParseStatus::Range: ThrowRange(qualifiedName, text);
                case TParseStatus::Format: ThrowFormat(qualifiedName, text, label);
            }
            break;
        }
        default: break;
    }
    // Kinds without a text form of their own take the text as it is.
    return text;
}

// Uses the same storage per kind as PropValueFromText, so the result can go straight to a setter.
// Monostate is no value to assign and must be checked for first.
TPropValue PropEmptyValue(const TPropInfo& p) {
    switch (p.Kind) {
        case TPropKind::Integer:
        case TPropKind::Int64: return int64_t(0);
        case TPropKind::Char:
        case TPropKind::String:
        case TPropKind::LString:
        case TPropKind::Set: return std::string();
        case TPropKind::WChar:
        case TPropKind::WString: return std::u16string();
        case TPropKind::Enumeration:
            if (IsBoolean(p)) return int64_t(0);
            // The empty tri-state is ALL (-1), not NO (0), which is a real choice.
            if (IsTriState(p)) return int64_t(-1);
            // Other enumerations have no member known to mean empty, so none is made up.
            return std::monostate{};
        case TPropKind::Float:
            switch (FloatKindOf(p.TypeName)) {
                case TFloatKind::DateTime:
                case TFloatKind::Date:
                case TFloatKind::Time: return TDateTime::Min();
                case TFloatKind::Currency: return Currency();
                case TFloatKind::Other: return 0.0;
            }
            break;
        default: break;
    }
    return std::monostate{};
}

}  // namespace taxdecl
