// The business-object base of every service object of the library: a
// reference-counted IBusinessObject whose published properties (one table
// per class, f_Properties.h) the host reads and writes by name or index as
// text. Also the helpers that create such objects, the class reference
// handed to the host, and TLocalVarObject, a guard that frees an object
// when the last reference to it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Properties.h"

namespace taxdecl {

// Objects are made by CreateBusinessObject (or a TBusinessClass): the
// count starts at 1 during construction, so that references taken inside
// constructors cannot destroy the object, and AfterConstruction takes that
// one back. Only the last Release destroys the object.
//
// A class publishes properties by overriding ClassPropList:
//
//   static const TPropList& ClassProps() {
//       static const TPropList p = TPropList::Of<TMyObject>({Prop("SBQD", &TMyObject::FSBQD)});
//       return p;
//   }
//   const TPropList& ClassPropList() const override { return ClassProps(); }
class TBusinessObject : public IBusinessObject {
public:
    // --- IInterface ---
    HResult QueryInterface(const TGUID& iid, void** out) override;
    int32_t AddRef() override;
    int32_t Release() override;

    // --- IBusinessObject, in the order of the class's own virtual methods ---
    // Converts text for prop and stores it; throws std::runtime_error when
    // the text does not convert or the property is read-only.
    virtual void SetPropValue(const TPropInfo& prop, const std::string& text);
    std::string GetName() override;
    int32_t GetPropDataTypeByIndex(int32_t index) override;
    int32_t GetPropDataTypeByName(const std::string& name) override;
    int32_t GetPropCount() override;
    std::string GetPropName(int32_t index) override;
    std::string GetPropValueByIndex(int32_t index) override;
    std::string GetPropValueByName(const std::string& name) override;
    void SetName(const std::string& name) override;
    void SetPropValueByIndex(int32_t index, const std::string& value) override;
    void SetPropValueByName(const std::string& name, const std::string& value) override;
    void AssignFrom(IBusinessObject* source) override;
    void* GetImplementingObject() override;
    void Clear() override;
    bool HasProperty(const std::string& name) override;
    int32_t IndexOfProperty(const std::string& name) override;

    int32_t GetRefCount() override;

    // The class name used in messages: the C++ class name without its
    // namespace unless a class says otherwise.
    virtual std::string ClassName() const;

    // Takes back the construction reference without destroying the object
    // and settles the property list. Overrides call the base first.
    virtual void AfterConstruction();

    // When on, every reference-count change is logged.
    void SetReferenceTracing(bool on) { FReferenceTracing = on; }
    bool ReferenceTracing() const { return FReferenceTracing; }

    bool OwnsPropList() const { return FOwnsPropList; }
    const TPropInfo* PropList() const;
    // Null when out of range.
    const TPropInfo* PropInfo(int32_t index) const;
    const TPropInfo* FindProp(const std::string& name) const;

    // The value as text; empty when the property is not readable.
    std::string PropValueText(const TPropInfo& prop) const;

protected:
    // Builds on the class's own property table (owned).
    TBusinessObject();
    // Builds on a given list of count entries, which must outlive the
    // object (not owned).
    TBusinessObject(const TPropInfo* propList, int32_t propCount);
    virtual ~TBusinessObject();

    TBusinessObject(const TBusinessObject&) = delete;
    TBusinessObject& operator=(const TBusinessObject&) = delete;

    // The published properties of the class; none for the base.
    virtual const TPropList& ClassPropList() const;

private:
    // Identifies this copy of the library, so that an object of another
    // copy loaded in the same process is never taken for one of ours.
    virtual const void* LibraryTag() const;
    void EnsurePropList() const;
    std::string QualifiedName(const TPropInfo& prop) const;
    void TraceReference(const char* format, int32_t before, int32_t after);

    bool FOwnsPropList;
    std::atomic<int32_t> FRefCount{1};
    mutable const TPropInfo* FPropList = nullptr;
    mutable int32_t FPropCount = 0;
    bool FReferenceTracing = false;
    std::u16string FName;
    bool FConstructed = false;
    mutable bool FPropListResolved = false;
};

// Adds interfaces to a business-object class; the one AddRef, Release and
// QueryInterface here override those of every base.
//   class TDecFBCondition : public TImplements<TBusinessObject, IDecFBCondition> { ... };
template <class Base, class... Intfs>
class TImplements : public Base, public Intfs... {
public:
    HResult QueryInterface(const TGUID& iid, void** out) override {
        if (!out) return E_NOINTERFACE_;
        void* p = nullptr;
        (void)((iid == Intfs::IID ? (p = static_cast<Intfs*>(this), true) : false) || ...);
        if (!p) return Base::QueryInterface(iid, out);
        *out = p;
        Base::AddRef();
        return S_OK_;
    }
    int32_t AddRef() override { return Base::AddRef(); }
    int32_t Release() override { return Base::Release(); }

protected:
    using Base::Base;
};

// Constructs T, runs AfterConstruction and hands out the one reference.
template <class T, class... A>
ComPtr<T> CreateBusinessObject(A&&... args) {
    T* object = new T(std::forward<A>(args)...);
    object->AfterConstruction();
    return ComPtr<T>(object);
}

// The base interface of a business object, for handing it out untyped
// (through the base class: a service interface may derive from
// IBusinessObject as well).
template <class T>
ComPtr<IInterface> AsInterface(const ComPtr<T>& object) {
    return ComPtr<IInterface>(
        static_cast<IInterface*>(static_cast<IBusinessObject*>(static_cast<TBusinessObject*>(object.get()))));
}

// The class reference of a business-object class, as registered with the
// host: Create gives a new instance (empty if construction failed).
template <class T>
class TBusinessClass final : public TServiceClass {
public:
    explicit constexpr TBusinessClass(const char* className) : FClassName(className) {}
    const char* ClassName() const override { return FClassName; }
    ComPtr<IInterface> Create() const override {
        try {
            return AsInterface(CreateBusinessObject<T>());
        } catch (...) {
            return {};
        }
    }

private:
    const char* FClassName;
};

// --- scope guard ---------------------------------------------------------

struct ILocalVar : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{6B1E3A52-4C0D-4E8B-9F21-7A3C5D9E0B14}");
};

// Owns one object and deletes it when the last reference goes.
class TLocalVarObject final : public TInterfaced<ILocalVar> {
public:
    template <class T>
    explicit TLocalVarObject(T* object) : FObject(object), FDelete(&DeleteAs<T>) {}
    ~TLocalVarObject() override {
        if (FObject) FDelete(FObject);
    }

private:
    template <class T>
    static void DeleteAs(void* p) {
        delete static_cast<T*>(p);
    }
    void* FObject;
    void (*FDelete)(void*);
};

// Stores object into var and returns the guard that frees it.
template <class T>
ComPtr<IInterface> LocalVar(T*& var, T* object) {
    var = object;
    ComPtr<IInterface> guard = MakeCom<TLocalVarObject>(object);
    return guard;
}

}  // namespace taxdecl
