// An allocator whose vectors leave new elements of a trivial type as they
// come (default-initialized) instead of zeroing them, for arrays that are
// written whole before they are read: the first write of each page is then
// the only one, and made by the thread that fills that part.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace varnholt {

template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U> &) noexcept
    {
    }
    template <typename U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

}  // namespace varnholt
