/*
 * Implements reference counting and access by name or index to the published properties of a
 * business object, driven by a table of TPropInfo entries. Calls look up their entry after
 * EnsurePropList has bound the table. Reads then go through Getter and PropValueToText, writes
 * through PropValueFromText and Setter. An unknown name or index reads as empty and is ignored on
 * writing, whereas a write to a read-only property throws. AfterConstruction has to run once after
 * the constructor, because it settles both the count and the table.
 */
#include "frame/f_BusinessObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "frame/f_Convert.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"

namespace taxdecl {
namespace {

// Answered only by business objects of this library, with the object
// itself (not an interface) behind the pointer.
constexpr TGUID IID_BusinessObjectImpl = TGUID::Literal("{2754A069-2C12-47D5-B507-E7F70B761688}");

// Only the address is used, never the value. Each loaded copy of the library has its own variable
// and therefore its own address.
const char kLibraryTag = 0;

const char* const kAddRefTrace = "对象[%s]的引用计数[%d]加1，现在为[%d]";
const char* const kReleaseTrace = "对象[%s]的引用计数[%d]减1，现在为[%d]";

// The C++ class name without namespaces ("taxdecl::TDeclareManager" gives
// "TDeclareManager").
std::string PlainClassName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter. If
    // demangling fails, the mangled name is used as it stands.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Only a "::" before the first "<" is cut at, so template arguments keep their namespaces:
    // "a::B<c::D>" has limit 4 and sep 1 and gives "B<c::D>".
    size_t limit = name.find('<');
    size_t sep = name.rfind("::", limit == std::string::npos ? std::string::npos : limit);
    if (sep != std::string::npos && (limit == std::string::npos || sep < limit)) name.erase(0, sep + 2);
    return name;
}

}  // namespace

TBusinessObject::TBusinessObject() : FOwnsPropList(true) {}

// A null list counts as empty whatever propCount says. Since the list is not owned, EnsurePropList
// returns at once and ClassPropList is never asked.
TBusinessObject::TBusinessObject(const TPropInfo* propList, int32_t propCount)
    : FOwnsPropList(false), FPropList(propList), FPropCount(propList ? propCount : 0) {}

// The owned list is the class's shared table, which lives as long as the
// library; nothing to free per object.
TBusinessObject::~TBusinessObject() = default;

const TPropList& TBusinessObject::ClassPropList() const {
    static const TPropList none;
    return none;
}

const void* TBusinessObject::LibraryTag() const { return &kLibraryTag; }

void TBusinessObject::AfterConstruction() {
    // Subtracts directly because Release would delete the object on reaching 0. If nothing else
    // holds a reference, the count stays 0 until CreateBusinessObject wraps the pointer.
    FRefCount.fetch_sub(1);
    // Must be set before EnsurePropList, which marks the table as settled only when this flag is
    // on.
    FConstructed = true;
    EnsurePropList();
}

void TBusinessObject::EnsurePropList() const {
    if (!FOwnsPropList || FPropListResolved) return;
    // While constructors run, the table of the class being built is the
    // one that answers; it is settled once construction has finished.
    const TPropList& list = ClassPropList();
    FPropList = list.data();
    FPropCount = list.size();
    // Stays false during construction, so a base-class table picked up early is replaced on a
    // later call.
    FPropListResolved = FConstructed;
}

const TPropInfo* TBusinessObject::PropList() const {
    EnsurePropList();
    return FPropList;
}

const TPropInfo* TBusinessObject::PropInfo(int32_t index) const {
    EnsurePropList();
    if (index < 0 || index >= FPropCount || !FPropList) return nullptr;
    return &FPropList[index];
}

const TPropInfo* TBusinessObject::FindProp(const std::string& name) const {
    EnsurePropList();
    // The first match wins. IndexOfProperty scans in the same order, so both settle on the same
    // entry.
    for (int32_t i = 0; i < FPropCount; ++i)
        if (SameText(FPropList[i].Name, name)) return &FPropList[i];
    return nullptr;
}

std::string TBusinessObject::ClassName() const { return PlainClassName(typeid(*this)); }

std::string TBusinessObject::QualifiedName(const TPropInfo& prop) const { return ClassName() + "." + prop.Name; }

// --- IInterface -----------------------------------------------------------

HResult TBusinessObject::QueryInterface(const TGUID& iid, void** out) {
    if (!out) return E_NOINTERFACE_;
    *out = nullptr;
    // For the implementation IID the pointer is exactly a TBusinessObject address; AssignFrom
    // casts it back to that type, so the two places must change together.
    if (iid == IInterface::IID || iid == IBusinessObject::IID)
        *out = static_cast<IBusinessObject*>(this);
    else if (iid == IID_BusinessObjectImpl)
        *out = static_cast<void*>(this);
    if (!*out) return E_NOINTERFACE_;
    AddRef();
    return S_OK_;
}

void TBusinessObject::TraceReference(const char* format, int32_t before, int32_t after) {
    try {
        LogMessage(FormatMessageText(format, {ClassName(), before, after}), "", 0);
    } catch (...) {
        // Tracing never disturbs reference counting.
    }
}

int32_t TBusinessObject::AddRef() {
    int32_t after = FRefCount.fetch_add(1) + 1;
    if (FReferenceTracing) TraceReference(kAddRefTrace, after - 1, after);
    return after;
}

int32_t TBusinessObject::Release() {
    // fetch_sub returns the previous value, so of several threads releasing at once only the one
    // that takes the count from 1 to 0 deletes.
    int32_t after = FRefCount.fetch_sub(1) - 1;
    if (FReferenceTracing) TraceReference(kReleaseTrace, after + 1, after);
    if (after == 0) {
        // A reference taken and given back while the destructor runs must
        // not reach zero a second time.
        FRefCount.store(1);
        delete this;
    }
    // This is a local copy, so returning it does not touch the deleted object.
    return after;
}

int32_t TBusinessObject::GetRefCount() { return FRefCount.load(); }

// --- published properties --------------------------------------------------

void TBusinessObject::SetPropValue(const TPropInfo& prop, const std::string& text) {
    // Checked before conversion, so a read-only property reports that even when the text is
    // malformed too.
    if (!prop.Writable()) throw std::runtime_error("给[" + QualifiedName(prop) + "]属性赋值异常，该属性是只读属性。");
    prop.Setter(*this, PropValueFromText(prop, text, QualifiedName(prop)));
}

std::string TBusinessObject::GetName() { return Utf16ToUtf8(FName); }

int32_t TBusinessObject::GetPropDataTypeByIndex(int32_t index) {
    const TPropInfo* prop = PropInfo(index);
    // A missing property needs the separate code -1, because 0 already means dtInteger.
    return prop ? prop->DataType() : dtUnknown;
}

int32_t TBusinessObject::GetPropDataTypeByName(const std::string& name) {
    const TPropInfo* prop = FindProp(name);
    return prop ? prop->DataType() : dtUnknown;
}

int32_t TBusinessObject::GetPropCount() {
    EnsurePropList();
    return FPropCount;
}

std::string TBusinessObject::GetPropName(int32_t index) {
    const TPropInfo* prop = PropInfo(index);
    return prop ? prop->Name : std::string();
}

std::string TBusinessObject::PropValueText(const TPropInfo& prop) const {
    if (!prop.Readable()) return {};
    return PropValueToText(prop, prop.Getter(*this));
}

std::string TBusinessObject::GetPropValueByIndex(int32_t index) {
    const TPropInfo* prop = PropInfo(index);
    return prop ? PropValueText(*prop) : std::string();
}

std::string TBusinessObject::GetPropValueByName(const std::string& name) {
    const TPropInfo* prop = FindProp(name);
    return prop ? PropValueText(*prop) : std::string();
}

void TBusinessObject::SetName(const std::string& name) { FName = Utf8ToUtf16(name); }

void TBusinessObject::SetPropValueByIndex(int32_t index, const std::string& value) {
    if (const TPropInfo* prop = PropInfo(index)) SetPropValue(*prop, value);
}

void TBusinessObject::SetPropValueByName(const std::string& name, const std::string& value) {
    if (const TPropInfo* prop = FindProp(name)) SetPropValue(*prop, value);
}

void TBusinessObject::AssignFrom(IBusinessObject* source) {
    if (!source) return;
    // A business object of this very library is copied value by value;
    // anything else (another copy of the library, a host object) by text.
    TBusinessObject* typed = nullptr;
    // Declared outside the block below so that the source stays referenced while the loop reads
    // through typed, and is released on every exit, including a throwing setter.
    ComPtr<IBusinessObject> hold;
    void* impl = nullptr;
    if (source->QueryInterface(IID_BusinessObjectImpl, &impl) == S_OK_ && impl) {
        auto* object = static_cast<TBusinessObject*>(impl);
        hold = ComPtr<IBusinessObject>::Adopt(object);
        // The call is virtual, so an object from another copy answers with that copy's tag; typed
        // then stays null and values travel as text.
        if (object->LibraryTag() == &kLibraryTag) typed = object;
    }
    EnsurePropList();
    // Walks the target's table: properties found only in the source are ignored, and those the
    // source lacks keep their value. If a conversion throws, the properties before it remain
    // assigned.
    for (int32_t i = 0; i < FPropCount; ++i) {
        const TPropInfo& prop = FPropList[i];
        if (!prop.Writable()) continue;
        if (typed) {
            const TPropInfo* from = typed->FindProp(prop.Name);
            if (!from || !from->Readable()) continue;
            // Enumerations must also agree in type name, since the same stored value can stand for
            // different members in two types. A mismatch goes through text instead.
            bool sameType = from->Kind == prop.Kind && from->DataType() == prop.DataType() &&
                            (prop.Kind != TPropKind::Enumeration || SameText(from->TypeName, prop.TypeName));
            if (sameType)
                prop.Setter(*this, from->Getter(*typed));
            else
                SetPropValue(prop, typed->PropValueText(*from));
        } else {
            int32_t index = source->IndexOfProperty(prop.Name);
            if (index >= 0) SetPropValue(prop, source->GetPropValueByIndex(index));
        }
    }
}

// Gives the same address whichever interface of the object the call came through, which makes the
// result comparable.
void* TBusinessObject::GetImplementingObject() { return static_cast<void*>(this); }

void TBusinessObject::Clear() {
    EnsurePropList();
    for (int32_t i = 0; i < FPropCount; ++i) {
        const TPropInfo& prop = FPropList[i];
        if (!prop.Writable()) continue;
        // A property without an empty value yields monostate and is left unchanged. The object's
        // name is not a table entry and survives too.
        TPropValue empty = PropEmptyValue(prop);
        if (!std::holds_alternative<std::monostate>(empty)) prop.Setter(*this, empty);
    }
}

bool TBusinessObject::HasProperty(const std::string& name) { return FindProp(name) != nullptr; }

// The result is the position in the table, the same index that PropInfo and the ByIndex methods
// take.
int32_t TBusinessObject::IndexOfProperty(const std::string& name) {
    EnsurePropList();
    for (int32_t i = 0; i < FPropCount; ++i)
        if (SameText(FPropList[i].Name, name)) return i;
    return -1;
}

}  // namespace taxdecl
