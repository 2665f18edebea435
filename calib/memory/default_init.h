// Lists whose elements a resize leaves as they come from the allocator (not
// set to zero), for arrays whose every element is written before it is
// read: the first write of each page is then the only one, made by the
// thread that fills that part (a batch's order and keys, the stored cells of
// a tetrahedralization).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace varnholt {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    using value_type = T;
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U> &) noexcept
    {
    }
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void *>(p)) U;
        else
            ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using UninitVector = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace varnholt
