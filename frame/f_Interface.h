// The COM-style object model shared by the library and its host: GUIDs,
// the reference-counted base interface and the smart pointer that owns
// references. Header-only, so both sides compile the same definitions.
//
// Rules every interface of the contract (frame/f_*Intf.h) follows:
//
// Ownership. An operation that returns an interface returns ComPtr<T> by
//   value: the reference belongs to the caller and is released with the
//   ComPtr; an empty one means "none" or a failure. A raw pointer
//   parameter (IDeclareInfo*, IProgressView*, ...) is borrowed for the
//   call: the callee takes a reference of its own (ComPtr<T>(p)) when it
//   keeps the object, and never releases the caller's. Only ComPtr calls
//   AddRef/Release; a raw pointer leaves across the C boundary of the
//   exports through AddRefForCaller only. The library keeps host services
//   in cached variables without a reference; the host tracks them and
//   clears them when it releases the service.
//
// Failures. No operation lets an exception cross the boundary. An
//   operation answers 0 (or true, or the object) when it did its work and
//   -1 (or false, or empty) when it did not, with code and message in the
//   service's error record (GetErrorInfo()); some answer a code of their
//   own, as their comment says. On the library's side every operation
//   runs inside RunMethod (frame/f_Log.h): an exception of its body is
//   recorded as ErrCodeException (1000001) with "[TClass.Method]message"
//   and the failure value is answered. Inside the library, the untagged
//   host getters (frame/f_HostAccess.h) and Required throw
//   std::runtime_error with their failure text, which that frame then
//   records; tagged getters log and answer empty.
//
// Threads. There is one thread: the host's user-interface thread calls
//   every operation, and the library starts no threads and takes no
//   locks. A long operation reports to the caller's progress view (or the
//   silent one) and lets the host process pending messages after each
//   change, so host event handlers may run in between.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace taxdecl {

using HResult = int32_t;
constexpr HResult S_OK_ = 0;
constexpr HResult E_NOINTERFACE_ = static_cast<HResult>(0x80004002u);

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    std::array<uint8_t, 8> D4{};

    // Parses the 38-character form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    // (hex digits in either case). Anything else gives nullopt.
    static constexpr std::optional<TGUID> Parse(std::string_view s) {
        if (s.size() != 38 || s[0] != '{' || s[37] != '}') return std::nullopt;
        constexpr int dash[] = {9, 14, 19, 24};
        for (int d : dash)
            if (s[d] != '-') return std::nullopt;
        uint8_t bytes[16] = {};
        int n = 0;
        for (size_t i = 1; i < 37; ++i) {
            if (i == 9 || i == 14 || i == 19 || i == 24) continue;
            int hi = hexValue(s[i]), lo = hexValue(s[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
            ++i;
        }
        if (n != 16) return std::nullopt;
        TGUID g;
        g.D1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
        g.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
        g.D3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
        for (int i = 0; i < 8; ++i) g.D4[i] = bytes[8 + i];
        return g;
    }

    // For GUID constants written in the source; a malformed literal fails
    // to compile when used in a constant expression.
    static consteval TGUID Literal(const char* s) {
        std::string_view v(s);
        auto g = Parse(v);
        if (!g) throw "malformed GUID literal";
        return *g;
    }

    // Standard 38-character text, upper-case hexadecimal.
    std::string ToString() const {
        char buf[39];
        std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", D1, D2, D3, D4[0],
                      D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
        return buf;
    }

    bool IsNull() const { return D1 == 0 && D2 == 0 && D3 == 0 && D4 == std::array<uint8_t, 8>{}; }
    friend constexpr bool operator==(const TGUID&, const TGUID&) = default;

private:
    static constexpr int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
};

// Base of every interface. Implementations count references; the last
// Release destroys the object. Interfaces only grow by appending
// operations at the end; a changed operation needs a new GUID.
struct IInterface {
    static constexpr TGUID IID = TGUID::Literal("{00000000-0000-0000-C000-000000000046}");
    virtual HResult QueryInterface(const TGUID& iid, void** out) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    ~IInterface() = default;
};

// Owns one reference to an interface. The only place that calls
// AddRef/Release directly.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to p.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.get())) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& o) noexcept : p_(o.detach()) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Adopts a reference the caller already owns (for example one
    // returned by a creating call).
    static ComPtr Adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

    // Asks the object for another interface; empty when not supported.
    template <class U>
    ComPtr<U> As() const {
        void* out = nullptr;
        if (!p_ || p_->QueryInterface(U::IID, &out) != S_OK_ || !out) return {};
        return ComPtr<U>::Adopt(static_cast<U*>(out));
    }

    // Adds a reference for a caller that receives a raw pointer it must
    // release (an export handing an object across the C boundary).
    T* AddRefForCaller() const {
        if (p_) p_->AddRef();
        return p_;
    }

private:
    T* p_ = nullptr;
};

template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Reference counting and QueryInterface for plain host-side objects: the
// object starts with one reference (adopted by MakeCom) and answers each
// listed interface plus IInterface.
template <class... Intfs>
class TInterfaced : public Intfs... {
public:
    HResult QueryInterface(const TGUID& iid, void** out) override {
        if (!out) return E_NOINTERFACE_;
        *out = nullptr;
        if (iid == IInterface::IID) {
            *out = static_cast<IInterface*>(static_cast<First*>(this));
        } else {
            (void)((iid == Intfs::IID ? (*out = static_cast<Intfs*>(this), true) : false) || ...);
        }
        if (!*out) *out = QueryExtra(iid);
        if (!*out) return E_NOINTERFACE_;
        AddRef();
        return S_OK_;
    }
    int32_t AddRef() override { return ++refs_; }
    int32_t Release() override {
        int32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    int32_t RefCount() const { return refs_; }

protected:
    virtual ~TInterfaced() = default;
    // Hook for interfaces not in the list (for example base interfaces of
    // the listed ones); returns the pointer without a reference.
    virtual void* QueryExtra(const TGUID&) { return nullptr; }

private:
    using First = std::tuple_element_t<0, std::tuple<Intfs...>>;
    std::atomic<int32_t> refs_{1};
};

}  // namespace taxdecl
