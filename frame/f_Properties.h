// Published properties of business objects: one table per class, built
// once from member pointers (or getter/setter methods), with the kind and
// type name deduced from the member's C++ type. The table drives generic
// access by name or index with values exchanged as text.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Types.h"

namespace taxdecl {

class TBusinessObject;

// Date and time properties are date-times whose type name says which part
// the value means; they convert to and from TDateTime freely.
class TDate {
public:
    constexpr TDate() = default;
    constexpr TDate(TDateTime v) : v_(v) {}
    constexpr operator TDateTime() const { return v_; }
    constexpr TDateTime Value() const { return v_; }
    friend constexpr auto operator<=>(TDate, TDate) = default;

private:
    TDateTime v_;
};

class TTime {
public:
    constexpr TTime() = default;
    constexpr TTime(TDateTime v) : v_(v) {}
    constexpr operator TDateTime() const { return v_; }
    constexpr TDateTime Value() const { return v_; }
    friend constexpr auto operator<=>(TTime, TTime) = default;

private:
    TDateTime v_;
};

// Run-time type kinds of published properties.
enum class TPropKind {
    Unknown,
    Integer,
    Char,
    Enumeration,
    Float,
    String,  // short string
    Set,
    Class,
    Method,
    WChar,
    LString,  // long (UTF-8) string
    WString,  // wide string
    Variant,
    Array,
    Record,
    Interface,
    Int64,
    DynArray,
};

// An enumeration type: its name and its values with their names. Names
// are matched without regard to case.
struct TEnumInfo {
    std::string TypeName;
    std::vector<std::pair<int32_t, std::string>> Values;

    // Null when the value has no name.
    const std::string* NameOf(int32_t value) const;
    bool ValueOf(std::string_view name, int32_t& value) const;
};

const TEnumInfo& BooleanEnumInfo();   // "Boolean": False, True
const TEnumInfo& TriStateEnumInfo();  // "TRISTATE": ALL (-1), NO (0), YES (1)

// A property value in its canonical storage: integers, enumerations and
// Booleans as int64_t, long strings as UTF-8, wide strings as UTF-16,
// Currency, date kinds as TDateTime, other floating point as double.
using TPropValue = std::variant<std::monostate, int64_t, std::string, std::u16string, Currency, TDateTime, double>;

using TPropGetter = std::function<TPropValue(const TBusinessObject&)>;
using TPropSetter = std::function<void(TBusinessObject&, const TPropValue&)>;

// One published property. A property without getter is not readable,
// one without setter not writable.
struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::Unknown;
    std::string TypeName;
    const TEnumInfo* Enum = nullptr;
    TPropGetter Getter;
    TPropSetter Setter;

    bool Readable() const { return static_cast<bool>(Getter); }
    bool Writable() const { return static_cast<bool>(Setter); }
    // The data-type code of the host framework (TDataTypeCode).
    int32_t DataType() const;
};

// The data-type code of a kind; for floating point and enumeration the
// type name decides (compared without regard to case).
int32_t PropDataType(TPropKind kind, std::string_view typeName);

// The label of the property's kind in conversion failure messages; empty
// for kinds without one.
std::string PropKindLabel(const TPropInfo& prop);

// The value as text: integers in decimal, strings as they are (wide ones
// as UTF-8), enumerations by value name with Booleans as "1"/"0", date
// kinds as "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd", "hh:mm:ss", other floating
// point with two decimals.
std::string PropValueToText(const TPropInfo& prop, const TPropValue& value);

// The value a text stands for. qualifiedName ("TClass.Prop") goes into
// the failure messages; a failure throws std::runtime_error.
TPropValue PropValueFromText(const TPropInfo& prop, const std::string& text, const std::string& qualifiedName);

// The empty value Clear gives the property; monostate when Clear leaves
// it unchanged.
TPropValue PropEmptyValue(const TPropInfo& prop);

// The published properties of one class, in declaration order (those of
// the ancestor first when built with Inherit).
class TPropList {
public:
    TPropList() = default;
    explicit TPropList(std::vector<TPropInfo> props) : props_(std::move(props)) {}

    template <class T>
    static TPropList Of(std::initializer_list<TPropInfo> props) {
        static_assert(std::is_base_of_v<TBusinessObject, T>, "published properties belong to business objects");
        return TPropList(std::vector<TPropInfo>(props));
    }
    // The ancestor's properties followed by the class's own.
    template <class T>
    static TPropList Inherit(const TPropList& ancestor, std::initializer_list<TPropInfo> props) {
        static_assert(std::is_base_of_v<TBusinessObject, T>, "published properties belong to business objects");
        std::vector<TPropInfo> all(ancestor.props_);
        all.insert(all.end(), props.begin(), props.end());
        return TPropList(std::move(all));
    }

    const TPropInfo* data() const { return props_.data(); }
    int32_t size() const { return static_cast<int32_t>(props_.size()); }
    const TPropInfo& operator[](int32_t i) const { return props_[static_cast<size_t>(i)]; }
    auto begin() const { return props_.begin(); }
    auto end() const { return props_.end(); }

private:
    std::vector<TPropInfo> props_;
};

// --- deduction of kind, type name and storage from a C++ type -----------

template <class M, class = void>
struct TPropType;  // no published form for this type

template <>
struct TPropType<int32_t> {
    static constexpr TPropKind Kind = TPropKind::Integer;
    static const char* Name() { return "Integer"; }
    static TPropValue To(int32_t v) { return int64_t(v); }
    static int32_t From(const TPropValue& v) { return static_cast<int32_t>(std::get<int64_t>(v)); }
};
template <>
struct TPropType<int64_t> {
    static constexpr TPropKind Kind = TPropKind::Int64;
    static const char* Name() { return "Int64"; }
    static TPropValue To(int64_t v) { return v; }
    static int64_t From(const TPropValue& v) { return std::get<int64_t>(v); }
};
template <>
struct TPropType<std::string> {
    static constexpr TPropKind Kind = TPropKind::LString;
    static const char* Name() { return "string"; }
    static TPropValue To(const std::string& v) { return v; }
    static std::string From(const TPropValue& v) { return std::get<std::string>(v); }
};
template <>
struct TPropType<std::u16string> {
    static constexpr TPropKind Kind = TPropKind::WString;
    static const char* Name() { return "WideString"; }
    static TPropValue To(const std::u16string& v) { return v; }
    static std::u16string From(const TPropValue& v) { return std::get<std::u16string>(v); }
};
template <>
struct TPropType<bool> {
    static constexpr TPropKind Kind = TPropKind::Enumeration;
    static const char* Name() { return "Boolean"; }
    static const TEnumInfo* Enum() { return &BooleanEnumInfo(); }
    static TPropValue To(bool v) { return int64_t(v ? 1 : 0); }
    static bool From(const TPropValue& v) { return std::get<int64_t>(v) != 0; }
};
template <>
struct TPropType<TTriState> {
    static constexpr TPropKind Kind = TPropKind::Enumeration;
    static const char* Name() { return "TRISTATE"; }
    static const TEnumInfo* Enum() { return &TriStateEnumInfo(); }
    static TPropValue To(TTriState v) { return int64_t(static_cast<int>(v)); }
    static TTriState From(const TPropValue& v) { return static_cast<TTriState>(std::get<int64_t>(v)); }
};
template <>
struct TPropType<Currency> {
    static constexpr TPropKind Kind = TPropKind::Float;
    static const char* Name() { return "Currency"; }
    static TPropValue To(Currency v) { return v; }
    static Currency From(const TPropValue& v) { return std::get<Currency>(v); }
};
template <>
struct TPropType<TDateTime> {
    static constexpr TPropKind Kind = TPropKind::Float;
    static const char* Name() { return "TDateTime"; }
    static TPropValue To(TDateTime v) { return v; }
    static TDateTime From(const TPropValue& v) { return std::get<TDateTime>(v); }
};
template <>
struct TPropType<TDate> {
    static constexpr TPropKind Kind = TPropKind::Float;
    static const char* Name() { return "TDate"; }
    static TPropValue To(TDate v) { return v.Value(); }
    static TDate From(const TPropValue& v) { return std::get<TDateTime>(v); }
};
template <>
struct TPropType<TTime> {
    static constexpr TPropKind Kind = TPropKind::Float;
    static const char* Name() { return "TTime"; }
    static TPropValue To(TTime v) { return v.Value(); }
    static TTime From(const TPropValue& v) { return std::get<TDateTime>(v); }
};
template <>
struct TPropType<double> {
    static constexpr TPropKind Kind = TPropKind::Float;
    static const char* Name() { return "Double"; }
    static TPropValue To(double v) { return v; }
    static double From(const TPropValue& v) { return std::get<double>(v); }
};
// Other enumerations: stored by their underlying value; the type name and
// value names come from the TEnumInfo given with the property.
template <class E>
struct TPropType<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr TPropKind Kind = TPropKind::Enumeration;
    static const TEnumInfo* Enum() { return nullptr; }
    static TPropValue To(E v) { return int64_t(static_cast<std::underlying_type_t<E>>(v)); }
    static E From(const TPropValue& v) { return static_cast<E>(std::get<int64_t>(v)); }
};

namespace detail {

// bool and TTriState carry their own TEnumInfo; other enumerations need one.
template <class T>
concept HasBuiltinEnum = requires { TPropType<T>::Enum(); } && requires { TPropType<T>::Name(); };

template <class M>
TPropInfo MakePropInfo(std::string name, const TEnumInfo* info) {
    using Traits = TPropType<M>;
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = Traits::Kind;
    if constexpr (requires { Traits::Name(); }) p.TypeName = Traits::Name();
    if constexpr (requires { Traits::Enum(); }) p.Enum = Traits::Enum();
    if (info) {
        p.Enum = info;
        p.TypeName = info->TypeName;
    }
    return p;
}

template <class G>
struct TGetterTraits;
template <class C, class R>
struct TGetterTraits<R (C::*)() const> {
    using Class = C;
    using Value = std::remove_cvref_t<R>;
};

template <class S>
struct TSetterTraits;
template <class C, class A>
struct TSetterTraits<void (C::*)(A)> {
    using Class = C;
    using Value = std::remove_cvref_t<A>;
};

}  // namespace detail

// A read-write property over a field.
template <class C, class M>
    requires(!std::is_function_v<M>)
TPropInfo Prop(std::string name, M C::*field) {
    static_assert(!std::is_enum_v<M> || detail::HasBuiltinEnum<M>,
                  "an enumeration property needs its TEnumInfo: Prop(name, field, info)");
    TPropInfo p = detail::MakePropInfo<M>(std::move(name), nullptr);
    p.Getter = [field](const TBusinessObject& o) { return TPropType<M>::To(static_cast<const C&>(o).*field); };
    p.Setter = [field](TBusinessObject& o, const TPropValue& v) { static_cast<C&>(o).*field = TPropType<M>::From(v); };
    return p;
}

// A read-write enumeration property over a field, with its type.
template <class C, class M>
    requires(std::is_enum_v<M>)
TPropInfo Prop(std::string name, M C::*field, const TEnumInfo& info) {
    TPropInfo p = detail::MakePropInfo<M>(std::move(name), &info);
    p.Getter = [field](const TBusinessObject& o) { return TPropType<M>::To(static_cast<const C&>(o).*field); };
    p.Setter = [field](TBusinessObject& o, const TPropValue& v) { static_cast<C&>(o).*field = TPropType<M>::From(v); };
    return p;
}

// A read-only property over a const getter method.
template <class G>
    requires std::is_member_function_pointer_v<G>
TPropInfo Prop(std::string name, G getter, const TEnumInfo* info = nullptr) {
    using C = typename detail::TGetterTraits<G>::Class;
    using M = typename detail::TGetterTraits<G>::Value;
    TPropInfo p = detail::MakePropInfo<M>(std::move(name), info);
    p.Getter = [getter](const TBusinessObject& o) { return TPropType<M>::To((static_cast<const C&>(o).*getter)()); };
    return p;
}

// A read-write property over a getter and a setter method.
template <class G, class S>
    requires(std::is_member_function_pointer_v<G> && std::is_member_function_pointer_v<S>)
TPropInfo Prop(std::string name, G getter, S setter, const TEnumInfo* info = nullptr) {
    using C = typename detail::TGetterTraits<G>::Class;
    using M = typename detail::TGetterTraits<G>::Value;
    using SC = typename detail::TSetterTraits<S>::Class;
    static_assert(std::is_same_v<M, typename detail::TSetterTraits<S>::Value>, "getter and setter disagree on type");
    TPropInfo p = detail::MakePropInfo<M>(std::move(name), info);
    p.Getter = [getter](const TBusinessObject& o) { return TPropType<M>::To((static_cast<const C&>(o).*getter)()); };
    p.Setter = [setter](TBusinessObject& o, const TPropValue& v) {
        (static_cast<SC&>(o).*setter)(TPropType<M>::From(v));
    };
    return p;
}

}  // namespace taxdecl
