// Containers for secrets.
//
// SecureAllocator takes its memory from the process-wide locked pool
// (LockedPoolManager) and wipes it before giving it back. One allocation is
// at most LockedPool::ARENA_SIZE (256 KiB) bytes; a larger request, or a pool
// that cannot add an arena, throws std::bad_alloc. Note that std::basic_string
// keeps short texts inside the object itself, so a SecureString is only as
// safe as the memory that holds the string object.
#ifndef KORVANE_SUPPORT_ALLOCATORS_SECURE_H
#define KORVANE_SUPPORT_ALLOCATORS_SECURE_H

#include <support/cleanse.h>
#include <support/lockedpool.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

template <typename T>
struct SecureAllocator {
    using value_type = T;

    SecureAllocator() noexcept = default;
    template <typename U>
    SecureAllocator(const SecureAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > LockedPool::ARENA_SIZE / sizeof(T)) throw std::bad_alloc();
        T* p = static_cast<T*>(LockedPoolManager::Instance().Alloc(sizeof(T) * n));
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }

    void deallocate(T* p, std::size_t n)
    {
        CleanseMemory(p, sizeof(T) * n);
        LockedPoolManager::Instance().Free(p);
    }

    template <typename U>
    bool operator==(const SecureAllocator<U>&) const noexcept { return true; }
};

using SecureString = std::basic_string<char, std::char_traits<char>, SecureAllocator<char>>;

template <typename T>
using SecureVector = std::vector<T, SecureAllocator<T>>;

#endif // KORVANE_SUPPORT_ALLOCATORS_SECURE_H
