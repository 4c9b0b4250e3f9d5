// prevector: a vector of trivially copyable items that keeps up to N of them
// inside the object and moves to a heap buffer (C heap) only beyond that.
//
// size_code encodes length and form: size_code <= N is the direct form with
// that length; size_code > N is the heap form with length size_code - (N + 1).
// Growth by insert takes the new length times 1.5; resize and copies allocate
// exactly. A copy of a short vector is direct whatever the form of its source.
// Not thread-safe; a vector belongs to one thread at a time.
#ifndef KORVANE_PREVECTOR_H
#define KORVANE_PREVECTOR_H

#include <crypto/check.h>
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>

template <unsigned int N, typename T = unsigned char>
class prevector
{
    static_assert(std::is_trivially_copyable_v<T>, "prevector holds trivially copyable items only");

public:
    using value_type = T;
    using size_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

private:
    size_type m_size_code{0};
    union Storage {
        T direct[N];
        struct {
            T* indirect;
            size_type capacity;
        } indirect_contents;
    } _union{};

    bool is_direct() const { return m_size_code <= N; }
    T* item_ptr(size_type pos) { return (is_direct() ? _union.direct : _union.indirect_contents.indirect) + pos; }
    const T* item_ptr(size_type pos) const { return (is_direct() ? _union.direct : _union.indirect_contents.indirect) + pos; }

    void set_length(size_type len) { m_size_code = is_direct() ? len : len + N + 1; }

    // Returns the first item's place in the new form: callers that write
    // past the inline capacity write through the pointer the allocation
    // returned, which gcc follows, rather than through one read back from
    // the union (gcc 12 then reports writes past the inline array).
    T* change_capacity(size_type new_capacity)
    {
        if (new_capacity <= N) {
            if (!is_direct()) {
                T* heap = _union.indirect_contents.indirect;
                // Only ever asked to shrink to at least the length.
                const size_type len = std::min<size_type>(size(), N);
                std::memcpy(_union.direct, heap, len * sizeof(T));
                std::free(heap);
                m_size_code -= N + 1;
            }
            return item_ptr(0);
        } else if (!is_direct()) {
            T* grown = static_cast<T*>(std::realloc(_union.indirect_contents.indirect, size_t(new_capacity) * sizeof(T)));
            KORVANE_CRYPTO_ASSERT(grown && "_union.indirect_contents.indirect");
            _union.indirect_contents.indirect = grown;
            _union.indirect_contents.capacity = new_capacity;
            return grown;
        } else {
            T* new_indirect = static_cast<T*>(std::malloc(size_t(new_capacity) * sizeof(T)));
            KORVANE_CRYPTO_ASSERT(new_indirect && "new_indirect");
            size_type len = size();
            std::memcpy(new_indirect, _union.direct, len * sizeof(T));
            _union.indirect_contents.indirect = new_indirect;
            _union.indirect_contents.capacity = new_capacity;
            m_size_code += N + 1;
            return new_indirect;
        }
    }

    // Opens a gap of count items at pos, growing by half the new length when full.
    T* open_gap(size_type pos, size_type count)
    {
        size_type len = size();
        size_type new_len = len + count;
        if (new_len > capacity()) change_capacity(new_len + (new_len >> 1));
        T* p = item_ptr(pos);
        std::memmove(p + count, p, (len - pos) * sizeof(T));
        set_length(new_len);
        return p;
    }

public:
    prevector() = default;
    explicit prevector(size_type n) { resize(n); }
    prevector(size_type n, const T& val) { assign(n, val); }
    template <typename InputIt, typename = std::enable_if_t<!std::is_integral_v<InputIt>>>
    prevector(InputIt first, InputIt last) { assign(first, last); }
    prevector(std::initializer_list<T> il) { assign(il.begin(), il.end()); }

    prevector(const prevector& other)
    {
        size_type n = other.size();
        T* to = change_capacity(n);
        std::memcpy(to, other.item_ptr(0), n * sizeof(T));
        set_length(n);
    }
    prevector(prevector&& other) noexcept : m_size_code(other.m_size_code), _union(other._union)
    {
        other.m_size_code = 0;
    }
    prevector& operator=(const prevector& other)
    {
        if (&other == this) return *this;
        size_type n = other.size();
        T* to = n > capacity() ? change_capacity(n) : item_ptr(0);
        std::memcpy(to, other.item_ptr(0), n * sizeof(T));
        set_length(n);
        return *this;
    }
    prevector& operator=(prevector&& other) noexcept
    {
        if (&other == this) return *this;
        if (!is_direct()) std::free(_union.indirect_contents.indirect);
        m_size_code = other.m_size_code;
        _union = other._union;
        other.m_size_code = 0;
        return *this;
    }
    ~prevector()
    {
        // gcc 12 reports this free as one of inline bytes (for a script
        // holding OP_TRUE, "unallocated object 81", the opcode's value) on a
        // path it cannot rule out after inlining a short push. No such path
        // exists: the size code exceeds N only in the heap form, which
        // change_capacity enters with the pointer malloc returned, leaves
        // only by freeing it, and the moves and swap carry the pointer and the
        // size code together; every other write keeps the form.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
        if (!is_direct()) std::free(_union.indirect_contents.indirect);
#pragma GCC diagnostic pop
    }

    size_type size() const { return is_direct() ? m_size_code : m_size_code - N - 1; }
    bool empty() const { return size() == 0; }
    size_type capacity() const { return is_direct() ? N : _union.indirect_contents.capacity; }
    /** The raw size code (length, plus N + 1 in the heap form). */
    size_type size_code() const { return m_size_code; }
    bool is_heap() const { return !is_direct(); }

    T* data() { return item_ptr(0); }
    const T* data() const { return item_ptr(0); }
    iterator begin() { return item_ptr(0); }
    const_iterator begin() const { return item_ptr(0); }
    iterator end() { return item_ptr(size()); }
    const_iterator end() const { return item_ptr(size()); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    T& operator[](size_type pos) { return *item_ptr(pos); }
    const T& operator[](size_type pos) const { return *item_ptr(pos); }
    T& front() { return *item_ptr(0); }
    const T& front() const { return *item_ptr(0); }
    T& back() { return *item_ptr(size() - 1); }
    const T& back() const { return *item_ptr(size() - 1); }

    void reserve(size_type n)
    {
        if (n > capacity()) change_capacity(n);
    }
    void shrink_to_fit() { change_capacity(size()); }

    void resize(size_type n)
    {
        size_type len = size();
        if (n == len) return;
        if (n < len) {
            set_length(n);
            return;
        }
        if (n > capacity()) change_capacity(n);
        std::memset(static_cast<void*>(item_ptr(len)), 0, (n - len) * sizeof(T));
        set_length(n);
    }
    void resize_uninitialized(size_type n)
    {
        if (n > capacity()) change_capacity(n);
        set_length(n);
    }
    void clear() { resize(0); }

    void assign(size_type n, const T& val)
    {
        clear();
        if (n > capacity()) change_capacity(n);
        std::fill_n(item_ptr(0), n, val);
        set_length(n);
    }
    template <typename InputIt>
    void assign(InputIt first, InputIt last)
    {
        size_type n = size_type(std::distance(first, last));
        clear();
        T* to = n > capacity() ? change_capacity(n) : item_ptr(0);
        std::copy(first, last, to);
        set_length(n);
    }

    iterator insert(iterator pos, const T& value)
    {
        size_type p = size_type(pos - begin());
        T v = value; // value may live inside this vector
        T* at = open_gap(p, 1);
        *at = v;
        return at;
    }
    void insert(iterator pos, size_type count, const T& value)
    {
        size_type p = size_type(pos - begin());
        T v = value;
        T* at = open_gap(p, count);
        std::fill_n(at, count, v);
    }
    template <typename InputIt, typename = std::enable_if_t<!std::is_integral_v<InputIt>>>
    void insert(iterator pos, InputIt first, InputIt last)
    {
        size_type p = size_type(pos - begin());
        size_type count = size_type(std::distance(first, last));
        if constexpr (std::is_pointer_v<InputIt>) {
            // The source may alias this vector's storage: copy it aside first.
            if (count <= 64) {
                T tmp[64];
                std::copy(first, last, tmp);
                T* at = open_gap(p, count);
                std::memcpy(at, tmp, count * sizeof(T));
                return;
            }
            T* tmp = static_cast<T*>(std::malloc(size_t(count) * sizeof(T)));
            KORVANE_CRYPTO_ASSERT(tmp && "new_indirect");
            std::copy(first, last, tmp);
            T* at = open_gap(p, count);
            std::memcpy(at, tmp, count * sizeof(T));
            std::free(tmp);
        } else {
            T* at = open_gap(p, count);
            std::copy(first, last, at);
        }
    }
    void push_back(const T& value) { insert(end(), value); }
    void pop_back() { set_length(size() - 1); }

    iterator erase(iterator pos) { return erase(pos, pos + 1); }
    iterator erase(iterator first, iterator last)
    {
        size_type len = size();
        size_type f = size_type(first - begin());
        size_type l = size_type(last - begin());
        T* p = item_ptr(0);
        std::memmove(p + f, p + l, (len - l) * sizeof(T));
        set_length(len - (l - f));
        return item_ptr(f);
    }

    void swap(prevector& other) noexcept
    {
        std::swap(m_size_code, other.m_size_code);
        std::swap(_union, other._union);
    }

    size_t allocated_memory() const { return is_direct() ? 0 : size_t(_union.indirect_contents.capacity) * sizeof(T); }

    friend bool operator==(const prevector& a, const prevector& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const prevector& a, const prevector& b) { return !(a == b); }
    /** Shorter first, then byte-wise; a strict total order consistent with equality. */
    friend bool operator<(const prevector& a, const prevector& b)
    {
        if (a.size() != b.size()) return a.size() < b.size();
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
};

#endif // KORVANE_PREVECTOR_H
