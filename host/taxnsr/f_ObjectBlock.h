// Many small reference-counted objects made by one load, in one allocation
// instead of one each. Every reference to one of the objects counts on
// its block; the block, with all its objects, goes when the last
// reference to any of them goes. The objects forward AddRef/Release to
// their block (see TItem, TTaxNsr).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace taxdecl::host {

// T: the objects; TShared: what they share (kept until the last of them
// is gone, destroyed after them).
template <class T, class TShared>
class TObjectBlock {
public:
    // A new block with room for capacity objects and the maker's one
    // reference (given up with Release when the maker is done).
    static TObjectBlock* New(size_t capacity, TShared shared) {
        return new TObjectBlock(capacity < 1 ? 1 : capacity, std::move(shared));
    }
    TObjectBlock(const TObjectBlock&) = delete;
    TObjectBlock& operator=(const TObjectBlock&) = delete;

    bool Full() const { return size_ == capacity_; }
    size_t Size() const { return size_; }
    size_t Capacity() const { return capacity_; }
    // Makes the next object; the block must not be full. The object holds
    // no reference of its own: the caller takes one (AddRef) to keep it.
    template <class... TArgs>
    T* Emplace(TArgs&&... args) {
        T* p = new (slot(size_)) T(this, std::forward<TArgs>(args)...);
        ++size_;
        return p;
    }
    // The i-th object made (i < Size()).
    T& At(size_t i) { return *reinterpret_cast<T*>(slot(i)); }
    TShared& Shared() { return shared_; }
    const TShared& Shared() const { return shared_; }

    int32_t AddRef() { return ++refs_; }
    int32_t Release() {
        int32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

private:
    TObjectBlock(size_t capacity, TShared shared)
        : capacity_(capacity),
          slots_(static_cast<unsigned char*>(::operator new(sizeof(T) * capacity, std::align_val_t(alignof(T))))),
          shared_(std::move(shared)) {}
    ~TObjectBlock() {
        for (size_t i = size_; i-- > 0;) reinterpret_cast<T*>(slot(i))->~T();
        ::operator delete(slots_, std::align_val_t(alignof(T)));
    }
    void* slot(size_t i) const { return slots_ + i * sizeof(T); }

    std::atomic<int32_t> refs_{1};
    size_t capacity_;
    size_t size_ = 0;
    unsigned char* slots_;
    TShared shared_;
};

// The growing block sizes of one load: small loads stay small, large ones
// take few allocations.
inline size_t NextBlockCapacity(size_t previous) {
    constexpr size_t first = 16, largest = 4096;
    return previous == 0 ? first : (previous >= largest ? largest : previous * 2);
}

}  // namespace taxdecl::host
