/*
 * Checks that a business object can be read, written, cleared and copied by property name or
 * index, with values carried as text. TSample and TOther each publish a static table that binds
 * names to fields or accessor methods; the base class works from it, so a write by name shows in
 * the plain field and the other way round. THostObject implements the same interface without such
 * a table. The later tests cover lifetime and interface queries, counting destroyed objects in
 * gDestroyed, which has to be reset before each count.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "frame/f_BusinessObject.h"
#include "frame/f_Convert.h"
#include "tests/support/test_host.h"

namespace taxdecl {
namespace {

enum class TColor { clRed, clGreen, clBlue };

// Gives the Color property its value names. The object is a function-local static, so the
// reference stays valid for the property table, which is static as well.
const TEnumInfo& ColorInfo() {
    static const TEnumInfo info{"TColor", {{0, "clRed"}, {1, "clGreen"}, {2, "clBlue"}}};
    return info;
}

// Raised by TSample's destructor, so objects of classes derived from it count too. It is shared by
// the tests, and those that read it set it to 0 first.
int gDestroyed = 0;

// One published property of each kind, plus a read-only one.
class TSample : public TBusinessObject {
public:
    TSample() = default;
    // Uses the caller's list in place of the class's own table, so an object can publish only part
    // of its properties.
    TSample(const TPropInfo* list, int32_t count) : TBusinessObject(list, count) {}
    ~TSample() override { ++gDestroyed; }

    // The order of entries is the property index: Count is 0, Amount is 7, Version is 12. Tests
    // rely on these positions and on the total of 13, so an entry added in the middle shifts them.
    // Version has a getter and no setter, which makes it read-only.
    static const TPropList& ClassProps() {
        static const TPropList p = TPropList::Of<TSample>({
            Prop("Count", &TSample::FCount),
            Prop("Total", &TSample::FTotal),
            Prop("Text", &TSample::FText),
            Prop("WideText", &TSample::FWideText),
            Prop("Flag", &TSample::FFlag),
            Prop("State", &TSample::FState),
            Prop("Color", &TSample::FColor, ColorInfo()),
            Prop("Amount", &TSample::FAmount),
            Prop("Stamp", &TSample::FStamp),
            Prop("Day", &TSample::FDay),
            Prop("Clock", &TSample::FClock),
            Prop("Rate", &TSample::FRate),
            Prop("Version", &TSample::GetVersion),
        });
        return p;
    }
    // Virtual, so the base class reaches the table of the actual class. During a base constructor
    // the call would not yet reach this override, which is why the table is settled after
    // construction.
    const TPropList& ClassPropList() const override { return ClassProps(); }

    int32_t GetVersion() const { return 7; }

    int32_t FCount = 0;
    int64_t FTotal = 0;
    std::string FText;
    std::u16string FWideText;
    bool FFlag = false;
    TTriState FState = TTriState::No;
    TColor FColor = TColor::clRed;
    Currency FAmount;
    TDateTime FStamp;
    TDate FDay;
    TTime FClock;
    double FRate = 0;
};

// Shares some names with TSample under other kinds, so Assign has to go
// through text for them.
class TOther : public TBusinessObject {
public:
    // "count" is in lower case here and "Count" in TSample; names match without case, so the two
    // still pair up in AssignFrom.
    static const TPropList& ClassProps() {
        static const TPropList p = TPropList::Of<TOther>({
            Prop("count", &TOther::FCount),   // string here, integer in TSample
            Prop("Amount", &TOther::FAmount),  // same kind
            Prop("Version", &TOther::FVersion),
            Prop("Label", &TOther::GetLabel, &TOther::SetLabel),
        });
        return p;
    }
    const TPropList& ClassPropList() const override { return ClassProps(); }

    const std::string& GetLabel() const { return FLabel; }
    // The brackets show that a write went through the setter: "a" is stored as "<a>", and an
    // emptied value as "<>".
    void SetLabel(const std::string& v) { FLabel = "<" + v + ">"; }

    std::string FCount;
    Currency FAmount;
    int32_t FVersion = 0;
    std::string FLabel;
};

struct ITestExtra : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}");
    virtual int32_t Answer() = 0;
};

// Adds a second interface to a class that is already a business object. Both interfaces must lead
// to one object with one reference count.
class TExtended : public TImplements<TSample, ITestExtra> {
public:
    int32_t Answer() override { return 42; }
};

// A business object of the host side: properties in a map, no relation to
// the library's classes.
class THostObject final : public TInterfaced<IBusinessObject> {
public:
    // Name and text pairs; the position in the vector is the property index.
    std::vector<std::pair<std::string, std::string>> props;
    std::string GetName() override { return "host"; }
    int32_t GetRefCount() override { return RefCount(); }
    int32_t GetPropDataTypeByIndex(int32_t) override { return dtString; }
    int32_t GetPropDataTypeByName(const std::string&) override { return dtString; }
    int32_t GetPropCount() override { return static_cast<int32_t>(props.size()); }
    std::string GetPropName(int32_t i) override { return props.at(i).first; }
    std::string GetPropValueByIndex(int32_t i) override { return props.at(i).second; }
    std::string GetPropValueByName(const std::string& n) override {
        int32_t i = IndexOfProperty(n);
        return i < 0 ? "" : props[i].second;
    }
    // The writing methods do nothing, since the tests use this object only as the source of an
    // AssignFrom.
    void SetName(const std::string&) override {}
    void SetPropValueByIndex(int32_t, const std::string&) override {}
    void SetPropValueByName(const std::string&, const std::string&) override {}
    void* GetImplementingObject() override { return this; }
    void AssignFrom(IBusinessObject*) override {}
    void Clear() override {}
    bool HasProperty(const std::string& n) override { return IndexOfProperty(n) >= 0; }
    // Compares without case and returns the first match, or -1. HasProperty and GetPropValueByName
    // both go through it, so they follow the same rule.
    int32_t IndexOfProperty(const std::string& n) override {
        for (size_t i = 0; i < props.size(); ++i)
            if (SameText(props[i].first, n)) return static_cast<int32_t>(i);
        return -1;
    }
};

ComPtr<TSample> NewSample() { return CreateBusinessObject<TSample>(); }

// Code 8 covers Flag, State and Color alike, and both string kinds give 1, so the code alone does
// not tell the exact type. An unknown name or an index on either side of the table gives -1 and no
// exception.
TEST(BusinessObject, DataTypeCodesFollowKindAndTypeName) {
    auto o = NewSample();
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {
        {"Count", 0}, {"Total", 16}, {"Text", 1},  {"WideText", 1}, {"Flag", 8},  {"State", 8},     {"Color", 8},
        {"Amount", 3}, {"Stamp", 6}, {"Day", 4},  {"Clock", 5},    {"Rate", 2},  {"Version", 0},  {"Nope", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(o->GetPropDataTypeByName(c.name), c.code) << c.name;
    EXPECT_EQ(o->GetPropDataTypeByName("amount"), 3);
    EXPECT_EQ(o->GetPropDataTypeByIndex(1), 16);
    EXPECT_EQ(o->GetPropDataTypeByIndex(-1), -1);
    EXPECT_EQ(o->GetPropDataTypeByIndex(o->GetPropCount()), -1);
}

// Calls PropDataType directly, which also reaches kinds that TSample has no property of. The kind
// settles the code except for Float: there the type name, compared without case, picks 3 for
// Currency, 4 for TDate, 5 for TTime and 6 for TDateTime, and other names give 2.
TEST(BusinessObject, DataTypeCodeTableOfAllKinds) {
    struct Case {
        TPropKind kind;
        const char* typeName;
        int32_t code;
    } cases[] = {
        {TPropKind::Integer, "Integer", 0},     {TPropKind::Char, "Char", 1},
        {TPropKind::String, "ShortString", 1},  {TPropKind::LString, "string", 1},
        {TPropKind::WChar, "WideChar", 1},      {TPropKind::WString, "WideString", 1},
        {TPropKind::Float, "Currency", 3},      {TPropKind::Float, "CURRENCY", 3},
        {TPropKind::Float, "tdate", 4},         {TPropKind::Float, "TTime", 5},
        {TPropKind::Float, "TDateTime", 6},     {TPropKind::Float, "Double", 2},
        {TPropKind::Float, "Extended", 2},      {TPropKind::Enumeration, "Boolean", 8},
        {TPropKind::Set, "TFontStyles", 9},     {TPropKind::Class, "TStrings", 10},
        {TPropKind::Method, "TNotifyEvent", 11}, {TPropKind::Array, "TArr", 12},
        {TPropKind::Variant, "Variant", 13},    {TPropKind::Record, "TRec", 14},
        {TPropKind::Interface, "IInterface", 15}, {TPropKind::Int64, "Int64", 16},
        {TPropKind::DynArray, "TBytes", 17},    {TPropKind::Unknown, "", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(PropDataType(c.kind, c.typeName), c.code) << c.typeName;
}

TEST(BusinessObject, ValueAsText) {
    auto o = NewSample();
    o->FCount = -12;
    // Larger than 32 bits can hold, so the text is right only if the value stays 64-bit all the
    // way.
    o->FTotal = 9000000000LL;
    o->FText = "扣缴";
    o->FWideText = u"申报表";
    o->FFlag = false;
    o->FState = TTriState::Yes;
    o->FColor = TColor::clGreen;
    // Currency is held as an integer scaled by 10000: 125000 / 10000 = 12.5, shown with two
    // decimals as 12.50.
    o->FAmount = Currency::FromScaled(125000);
    o->FStamp = *TDateTime::FromParts(2011, 7, 1, 8, 5, 9);
    // Day and Clock get the same moment as Stamp, so the texts show that each type gives only its
    // own part, the date or the time.
    o->FDay = *TDateTime::FromParts(2011, 7, 1, 8, 5, 9);
    o->FClock = *TDateTime::FromParts(2011, 7, 1, 8, 5, 9);
    o->FRate = 3.14159;
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"Count", "-12"},   {"Total", "9000000000"}, {"Text", "扣缴"},         {"WideText", "申报表"},
        {"Flag", "0"},      {"State", "YES"},        {"Color", "clGreen"},    {"Amount", "12.50"},
        {"Stamp", "2011-07-01 08:05:09"}, {"Day", "2011-07-01"}, {"Clock", "08:05:09"}, {"Rate", "3.14"},
        {"Version", "7"},   {"Nope", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(o->GetPropValueByName(c.name), c.text) << c.name;
    o->FFlag = true;
    EXPECT_EQ(o->GetPropValueByName("flag"), "1");
    EXPECT_EQ(o->GetPropValueByIndex(o->IndexOfProperty("Amount")), "12.50");
    EXPECT_EQ(o->GetPropValueByIndex(99), "");
    // Rounds to zero at two decimals, and the sign has to go with it: 0.00 and not -0.00.
    o->FRate = -0.001;
    EXPECT_EQ(o->GetPropValueByName("Rate"), "0.00");
}

// Writes each text and reads it back, so the third column is the normalised form. Strings keep
// their blanks, while numbers accept a leading blank, thousands commas and, for amounts, a
// currency sign. Halves round away from zero: 0.005 shows as 0.01 and 1000.125 as 1000.13. The
// latter is exact in binary, so rounding ties to even would give 1000.12 instead.
TEST(BusinessObject, SetValueFromText) {
    struct Case {
        const char* name;
        const char* text;
        const char* shown;
    } cases[] = {
        {"Count", "42", "42"},
        {"Count", " -7", "-7"},
        {"Total", "9223372036854775807", "9223372036854775807"},
        {"Text", " as is ", " as is "},
        {"WideText", "纳税人", "纳税人"},
        {"Flag", "1", "1"},
        {"Flag", "true", "1"},
        {"Flag", "TRUE", "1"},
        {"Flag", "False", "0"},
        {"Flag", "0", "0"},
        {"State", "yes", "YES"},
        {"State", "No", "NO"},
        {"State", "ALL", "ALL"},
        {"Color", "CLBLUE", "clBlue"},
        {"Amount", "￥1,234.50", "1234.50"},
        {"Amount", "", "0.00"},
        {"Amount", "0.005", "0.01"},
        {"Stamp", "2011/7/1 8:05:09", "2011-07-01 08:05:09"},
        {"Day", "20110701", "2011-07-01"},
        {"Day", "2011年7月1日", "2011-07-01"},
        {"Clock", "13:45:10", "13:45:10"},
        {"Rate", "1,000.125", "1000.13"},
    };
    auto o = NewSample();
    for (const auto& c : cases) {
        o->SetPropValueByName(c.name, c.text);
        EXPECT_EQ(o->GetPropValueByName(c.name), c.shown) << c.name << " <- " << c.text;
    }
}

// Looks at the fields themselves, since the text form could hide a wrong stored value. For example
// 1,234.50 must be stored as 1234.5 x 10000 = 12345000.
TEST(BusinessObject, StoredValuesOfTheEdgeCases) {
    auto o = NewSample();
    o->SetPropValueByName("Amount", "￥1,234.50");
    EXPECT_EQ(o->FAmount.Scaled(), 12345000);
    o->SetPropValueByName("Amount", "");
    EXPECT_EQ(o->FAmount.Scaled(), 0);
    o->SetPropValueByName("State", "yes");
    EXPECT_EQ(static_cast<int>(o->FState), 1);
    o->SetPropValueByName("State", "all");
    // All is -1 and Yes is 1, so the stored ordinals are part of what is checked, not only the
    // names.
    EXPECT_EQ(static_cast<int>(o->FState), -1);
    o->SetPropValueByName("Day", "20110701");
    TDateTime a = o->FDay;
    o->SetPropValueByName("Day", "2011年7月1日");
    // Two spellings of one date must give the same stored value, with no time part left in it.
    EXPECT_EQ(TDateTime(o->FDay), a);
    EXPECT_EQ(a, *TDateTime::FromParts(2011, 7, 1));
    o->SetPropValueByIndex(o->IndexOfProperty("WideText"), "纳税");
    EXPECT_EQ(o->FWideText, u"纳税");
}

// The message names the class, the property and the rejected text. A well-formed number that does
// not fit gets different wording from a malformed one: 3000000000 is above the 32-bit maximum of
// 2147483647, and 99999999999999999 overflows 64 bits once it is scaled by 10000. Rate, though a
// plain double, uses the wording for amounts.
TEST(BusinessObject, FailedConversionsRaiseTheirMessages) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"Count", "abc", "给[TSample.Count]属性赋值异常，[abc]不是正确的整型数据格式。"},
        {"Count", "3000000000", "给[TSample.Count]属性赋值异常，[3000000000]数据过大或者过小。"},
        {"Total", "99999999999999999999", "给[TSample.Total]属性赋值异常，[99999999999999999999]数据过大或者过小。"},
        {"Flag", "maybe", "给[TSample.Flag]属性赋值异常，[maybe]不是正确的布尔数据格式。"},
        {"State", "2", "给[TSample.State]属性赋值异常，[2]不是正确的三态数据格式。"},
        {"Color", "clPink", "给[TSample.Color]属性赋值异常，[clPink]不是正确的枚举数据格式。"},
        {"Amount", "12元", "给[TSample.Amount]属性赋值异常，[12元]不是正确的金额数据格式。"},
        {"Amount", "99999999999999999", "给[TSample.Amount]属性赋值异常，[99999999999999999]数据过大或者过小。"},
        {"Rate", "x", "给[TSample.Rate]属性赋值异常，[x]不是正确的金额数据格式。"},
        {"Stamp", "yesterday", "给[TSample.Stamp]属性赋值异常，[yesterday]不是正确的日期/时间数据格式。"},
        {"Day", "2011-02-30", "给[TSample.Day]属性赋值异常，[2011-02-30]不是正确的日期数据格式。"},
        {"Clock", "25:00", "给[TSample.Clock]属性赋值异常，[25:00]不是正确的时间数据格式。"},
    };
    auto o = NewSample();
    for (const auto& c : cases) {
        // A failed write must leave the old value alone, so its text is taken first and compared
        // after the exception.
        std::string before = o->GetPropValueByName(c.name);
        try {
            o->SetPropValueByName(c.name, c.text);
            // Reached only when nothing was thrown. It does not end the test, so the remaining
            // rows still run.
            ADD_FAILURE() << c.name << " accepted " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(o->GetPropValueByName(c.name), before) << c.name;
    }
}

// A write to a read-only property raises, whereas an unknown name or an index outside the table is
// ignored without an error. Callers cannot rely on an exception to notice a misspelt name.
TEST(BusinessObject, ReadOnlyAndMissingProperties) {
    auto o = NewSample();
    EXPECT_THROW(o->SetPropValueByName("Version", "8"), std::runtime_error);
    EXPECT_EQ(o->GetPropValueByName("Version"), "7");
    EXPECT_NO_THROW(o->SetPropValueByName("Nope", "1"));
    EXPECT_NO_THROW(o->SetPropValueByIndex(-1, "1"));
    EXPECT_NO_THROW(o->SetPropValueByIndex(100, "1"));
}

TEST(BusinessObject, PropertiesByNameAndIndex) {
    auto o = NewSample();
    EXPECT_EQ(o->GetPropCount(), 13);
    EXPECT_EQ(o->IndexOfProperty("Nope"), -1);
    EXPECT_EQ(o->IndexOfProperty(""), -1);
    EXPECT_EQ(o->IndexOfProperty("Amount"), 7);
    EXPECT_EQ(o->IndexOfProperty("amount"), 7);
    EXPECT_EQ(o->IndexOfProperty("AMOUNT"), 7);
    EXPECT_TRUE(o->HasProperty("wIdEtExT"));
    // The start of a name is not a match; apart from case the whole name has to agree.
    EXPECT_FALSE(o->HasProperty("Wide"));
    EXPECT_EQ(o->GetPropName(0), "Count");
    EXPECT_EQ(o->GetPropName(12), "Version");
    // Index 13 is one past the last entry and gives an empty name.
    EXPECT_EQ(o->GetPropName(13), "");
    o->SetName("申报条件");
    EXPECT_EQ(o->GetName(), "申报条件");
    // An object built without a list of its own reports that it owns the one it uses; the test
    // with a given list shows the opposite.
    EXPECT_TRUE(o->OwnsPropList());
    EXPECT_EQ(o->ClassName(), "TSample");
}

// Label is bound to accessor methods and not to a field, so both writing by name and clearing have
// to run SetLabel.
TEST(BusinessObject, PropertiesOverGetterAndSetterMethods) {
    auto o = CreateBusinessObject<TOther>();
    EXPECT_EQ(o->GetPropDataTypeByName("Label"), dtString);
    o->SetPropValueByName("label", "a");
    EXPECT_EQ(o->FLabel, "<a>");
    EXPECT_EQ(o->GetPropValueByName("Label"), "<a>");
    o->Clear();
    EXPECT_EQ(o->FLabel, "<>");  // Clear goes through the setter
}

TEST(BusinessObject, GivenPropertyListIsUsedAndNotOwned) {
    // This table is static, so it outlives the object below, which uses it without owning it.
    const TPropList& all = TSample::ClassProps();
    // The first three entries only.
    auto o = CreateBusinessObject<TSample>(all.data(), 3);
    EXPECT_FALSE(o->OwnsPropList());
    EXPECT_EQ(o->GetPropCount(), 3);
    EXPECT_EQ(o->IndexOfProperty("Text"), 2);
    EXPECT_EQ(o->IndexOfProperty("Amount"), -1);
    // The field exists in the class, but Amount is at index 7 and the object knows only 0 to 2.
    // The write therefore counts as one to an unknown name and is ignored.
    o->SetPropValueByName("Amount", "5");
    EXPECT_EQ(o->FAmount.Scaled(), 0);
}

// Fills every writable property first, so each check after Clear shows a real change. Empty means
// zero or an empty string for most kinds, but the minimum date for date and time fields. A
// read-only property is passed over without raising.
TEST(BusinessObject, ClearEmptiesWritableProperties) {
    auto o = NewSample();
    o->FCount = 3;
    o->FTotal = 4;
    o->FText = "x";
    o->FWideText = u"y";
    o->FFlag = true;
    o->FState = TTriState::Yes;
    o->FColor = TColor::clBlue;
    o->FAmount = Currency::FromYuan(9);
    o->FStamp = *TDateTime::FromParts(2020, 1, 2, 3, 4, 5);
    o->FDay = o->FStamp;
    o->FClock = o->FStamp;
    o->FRate = 2.5;
    o->Clear();
    EXPECT_EQ(o->FCount, 0);
    EXPECT_EQ(o->FTotal, 0);
    EXPECT_EQ(o->FText, "");
    EXPECT_EQ(o->FWideText, u"");
    EXPECT_FALSE(o->FFlag);
    // For a three-state property empty is All, not the No that a new TSample starts with.
    EXPECT_EQ(o->FState, TTriState::All);
    EXPECT_EQ(o->FColor, TColor::clBlue);  // other enumerations keep their value
    EXPECT_EQ(o->FAmount.Scaled(), 0);
    EXPECT_TRUE(o->FStamp.IsMin());
    EXPECT_TRUE(TDateTime(o->FDay).IsMin());
    EXPECT_TRUE(TDateTime(o->FClock).IsMin());
    EXPECT_EQ(o->FRate, 0.0);
    // The minimum date is an ordinary value with a text of its own, so a cleared date does not
    // read as an empty string.
    EXPECT_EQ(o->GetPropValueByName("Stamp"), "0100-01-01 00:00:00");
    EXPECT_EQ(o->GetPropValueByName("Version"), "7");
}

TEST(BusinessObject, AssignCopiesTypedValuesFromALibraryObject) {
    auto from = NewSample();
    from->FCount = 5;
    from->FTotal = 1LL << 40;
    from->FText = "文本";
    from->FWideText = u"宽";
    from->FFlag = true;
    from->FState = TTriState::Yes;
    from->FColor = TColor::clBlue;
    // Stands for 12345.6789. Through text it would become 12345.68 and come back as 123456800, so
    // the exact value below proves a typed copy.
    from->FAmount = Currency::FromScaled(123456789);  // 4 decimals survive a typed copy
    from->FStamp = *TDateTime::FromParts(2011, 7, 1, 1, 2, 3, 456);
    from->FDay = *TDateTime::FromParts(2011, 7, 2);
    // 30 December 1899 is day zero of this date type, so the value holds nothing but the time of
    // day.
    from->FClock = *TDateTime::FromParts(1899, 12, 30, 9, 8, 7);
    // Text would cut this to 0.33, so the equality below also depends on the typed path.
    from->FRate = 1.0 / 3;
    auto to = NewSample();
    to->AssignFrom(from.get());
    EXPECT_EQ(to->FCount, 5);
    EXPECT_EQ(to->FTotal, 1LL << 40);
    EXPECT_EQ(to->FText, "文本");
    EXPECT_EQ(to->FWideText, u"宽");
    EXPECT_TRUE(to->FFlag);
    EXPECT_EQ(to->FState, TTriState::Yes);
    EXPECT_EQ(to->FColor, TColor::clBlue);
    EXPECT_EQ(to->FAmount.Scaled(), 123456789);
    EXPECT_EQ(to->FStamp, from->FStamp);  // milliseconds kept
    EXPECT_EQ(TDateTime(to->FDay), TDateTime(from->FDay));
    EXPECT_EQ(TDateTime(to->FClock), TDateTime(from->FClock));
    EXPECT_EQ(to->FRate, 1.0 / 3);
}

TEST(BusinessObject, AssignConvertsBetweenKindsThroughText) {
    auto from = NewSample();
    from->FCount = 77;
    // Only 0.0015 in real terms, which two-decimal text would show as 0.00. The 15 that arrives
    // shows that this property skipped the text form.
    from->FAmount = Currency::FromScaled(15);
    auto to = CreateBusinessObject<TOther>();
    to->FVersion = 1;
    to->AssignFrom(from.get());
    EXPECT_EQ(to->FCount, "77");               // integer to string, matched without case
    EXPECT_EQ(to->FAmount.Scaled(), 15);       // same kind: typed
    EXPECT_EQ(to->FVersion, 7);                // read-only source is still readable

    // Back: "Version" is read-only in TSample and stays; a bad text raises.
    to->FCount = "12x";
    // Count is a string in the source and an integer in the target, so the copy has to parse "12x"
    // and fails as a direct write would.
    EXPECT_THROW(from->AssignFrom(to.get()), std::runtime_error);
    to->FCount = "12";
    // Version is skipped here although a direct write to it raises, and Label has no counterpart
    // in TSample. With a valid Count the copy therefore goes through.
    from->AssignFrom(to.get());
    EXPECT_EQ(from->FCount, 12);
}

TEST(BusinessObject, AssignFromAForeignObjectGoesThroughText) {
    auto host = MakeCom<THostObject>();
    host->props = {{"COUNT", "19"}, {"flag", "TRUE"}, {"Day", "2011.07.01"}, {"Amount", "￥2,000"},
                   {"Version", "9"}, {"Unknown", "z"}};
    auto to = NewSample();
    to->FText = "kept";
    // Walks two objects that share only the interface. Names match without case, "Unknown" and the
    // read-only Version are passed over, and Text, which the source lacks, keeps its value.
    to->AssignFrom(host.get());
    EXPECT_EQ(to->FCount, 19);
    EXPECT_TRUE(to->FFlag);
    EXPECT_EQ(TDateTime(to->FDay), *TDateTime::FromParts(2011, 7, 1));
    // The sign and the comma are dropped: 2000 x 10000 = 20000000.
    EXPECT_EQ(to->FAmount.Scaled(), 20000000);
    EXPECT_EQ(to->FText, "kept");
    EXPECT_EQ(to->GetPropValueByName("Version"), "7");
    EXPECT_NO_THROW(to->AssignFrom(nullptr));
}

// Each successful As adds a reference to the same object. After o and b are dropped, i still holds
// it, so the object is destroyed only at the end of the block.
TEST(BusinessObject, ReferenceCountingAndDestruction) {
    gDestroyed = 0;
    {
        ComPtr<TSample> o = NewSample();
        EXPECT_EQ(o->GetRefCount(), 1);
        ComPtr<IBusinessObject> b = o.As<IBusinessObject>();
        EXPECT_EQ(o->GetRefCount(), 2);
        ComPtr<IInterface> i = o.As<IInterface>();
        EXPECT_EQ(o->GetRefCount(), 3);
        // The pointer is converted to TBusinessObject before void, because base subobjects may lie
        // at different addresses and the comparison needs the same one.
        EXPECT_EQ(b->GetImplementingObject(), static_cast<void*>(static_cast<TBusinessObject*>(o.get())));
        o.reset();
        b.reset();
        EXPECT_EQ(gDestroyed, 0);
    }
    EXPECT_EQ(gDestroyed, 1);
}

// Takes and drops a reference to itself while it is being built.
class TSelfReferencing : public TSample {
public:
    // The count must be above zero already while the constructor runs. Otherwise dropping self
    // would bring it back to zero and delete a half-built object. It reads 2 here: one reference
    // held for the construction and one by self.
    TSelfReferencing() {
        ComPtr<IBusinessObject> self(static_cast<IBusinessObject*>(this));
        constructionCount = GetRefCount();
    }
    int32_t constructionCount = 0;
};

TEST(BusinessObject, ReferencesTakenInTheConstructorDoNotDestroy) {
    gDestroyed = 0;
    auto o = CreateBusinessObject<TSelfReferencing>();
    EXPECT_EQ(o->constructionCount, 2);
    EXPECT_EQ(gDestroyed, 0);
    // The reference held during construction is not left over: o is the single owner, so its reset
    // destroys the object.
    EXPECT_EQ(o->GetRefCount(), 1);
    // Properties of the most derived class's table are settled after construction.
    EXPECT_EQ(o->GetPropCount(), 13);
    o.reset();
    EXPECT_EQ(gDestroyed, 1);
}

TEST(BusinessObject, QueryInterfaceAnswersDeclaredInterfacesOnly) {
    gDestroyed = 0;
    auto o = CreateBusinessObject<TExtended>();
    // Starts as a non-null value, so the check below proves that a failed query writes null
    // instead of leaving the pointer as it was.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(o->QueryInterface(TGUID::Literal("{11111111-2222-3333-4444-555555555555}"), &out), E_NOINTERFACE_);
    EXPECT_EQ(E_NOINTERFACE_, static_cast<HResult>(0x80004002u));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(o->GetRefCount(), 1);

    auto extra = o.As<ITestExtra>();
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->Answer(), 42);
    auto bo = extra.As<IBusinessObject>();
    ASSERT_TRUE(bo);
    // The three references are o, extra and bo, although they were obtained through different
    // interfaces.
    EXPECT_EQ(bo->GetRefCount(), 3);
    EXPECT_EQ(bo->GetPropCount(), 13);
    // By COM's identity rule a query for the root interface gives the same pointer whichever
    // interface it starts from, so that pointer can tell whether two references mean one object.
    EXPECT_EQ(o.As<IInterface>().get(), bo.As<IInterface>().get());
    // TSample does not implement ITestExtra, so the query comes back empty. The temporary object
    // dies at the end of the statement, which accounts for the first destruction counted below.
    EXPECT_FALSE(CreateBusinessObject<TSample>().As<ITestExtra>());
    EXPECT_EQ(gDestroyed, 1);
    o.reset();
    bo.reset();
    // Still 1: extra alone keeps the TExtended object alive, and only its reset raises the count
    // to 2.
    EXPECT_EQ(gDestroyed, 1);
    extra.reset();
    EXPECT_EQ(gDestroyed, 2);
}

// The class reference creates an object without the caller naming its type at that point, and
// hands it out as the root interface. The other interfaces are then reached by query. The count is
// 2 for i and bo; the ITestExtra reference is a temporary and is gone after its check.
TEST(BusinessObject, ClassReferenceCreatesInstances) {
    static const TBusinessClass<TExtended> cls("TExtended");
    EXPECT_STREQ(cls.ClassName(), "TExtended");
    gDestroyed = 0;
    ComPtr<IInterface> i = cls.Create();
    ASSERT_TRUE(i);
    auto bo = i.As<IBusinessObject>();
    ASSERT_TRUE(bo);
    EXPECT_EQ(bo->GetRefCount(), 2);
    EXPECT_TRUE(i.As<ITestExtra>());
    i.reset();
    bo.reset();
    EXPECT_EQ(gDestroyed, 1);
}

TEST(BusinessObject, ReferenceTracingLogsEachChange) {
    // Declared before the object, so it is destroyed after it and is still there for the last
    // release.
    test::ScopedHost host;
    auto o = NewSample();
    o->SetReferenceTracing(true);
    {
        // Copying the pointer logs 1 to 2, and the end of the block logs 2 to 1. Each message
        // gives the count before and after the change.
        ComPtr<TSample> second = o;
    }
    o->SetReferenceTracing(false);
    // Taken after tracing was switched off, so this reference must not add a third message.
    ComPtr<TSample> third = o;
    std::vector<std::string> expected = {"对象[TSample]的引用计数[1]加1，现在为[2]",
                                         "对象[TSample]的引用计数[2]减1，现在为[1]"};
    EXPECT_EQ(host.Debugger().Texts(test::TRecordingDebugger::Message), expected);
    for (const auto& e : host.Debugger().entries)
        if (e.kind == test::TRecordingDebugger::Message) {
            EXPECT_EQ(e.source, "");
            EXPECT_EQ(e.level, 0);
        }
}

// Has no reference count of its own, so its lifetime has to come entirely from the guard that
// LocalVar returns.
struct TCounted {
    static inline int deleted = 0;
    ~TCounted() { ++deleted; }
    int value = 3;
};

TEST(LocalVarObject, FreesTheObjectWithTheLastReference) {
    TCounted::deleted = 0;
    TCounted* var = nullptr;
    {
        // LocalVar puts the raw pointer in var and hands ownership to the guard. The pointer
        // itself owns nothing and must not be used once the last guard is gone.
        ComPtr<IInterface> guard = LocalVar(var, new TCounted);
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->value, 3);
        ComPtr<IInterface> copy = guard;
        EXPECT_TRUE(guard.As<ILocalVar>());
        // The copy shares the same ownership, so dropping the first guard deletes nothing; the
        // object goes when copy leaves the block.
        guard.reset();
        EXPECT_EQ(TCounted::deleted, 0);
    }
    EXPECT_EQ(TCounted::deleted, 1);
}

}  // namespace
}  // namespace taxdecl
