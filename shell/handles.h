// Owners of Windows handles: each frees what it holds exactly once, when it is reset or goes out of
// scope, so that no early return or exception leaks a handle. COM references: shell/comref.h.
#pragma once
#include <windows.h>

#include <utility>

// One handle of a kind described by Traits: Traits::Type, Traits::Invalid() and Traits::Close(h).
template <class Traits> class UniqueHandle {
public:
    using Type = typename Traits::Type;

    UniqueHandle() = default;
    explicit UniqueHandle(Type h) : h_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Type get() const { return h_; }
    explicit operator bool() const { return h_ != Traits::Invalid(); }
    // Frees the held handle and takes h.
    void reset(Type h = Traits::Invalid()) {
        if (h_ != Traits::Invalid()) Traits::Close(h_);
        h_ = h;
    }
    // Gives the handle up without freeing it.
    Type release() { return std::exchange(h_, Traits::Invalid()); }

private:
    Type h_ = Traits::Invalid();
};

struct FileHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct FindHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { FindClose(h); }
};
template <class T> struct GdiObjectTraits {
    using Type = T;
    static T Invalid() { return nullptr; }
    static void Close(T h) { DeleteObject(h); }
};

// A file opened with CreateFileW (INVALID_HANDLE_VALUE when none).
using FileHandle = UniqueHandle<FileHandleTraits>;
// A search started with FindFirstFileW.
using FindHandle = UniqueHandle<FindHandleTraits>;
// A GDI object (bitmap, brush, font, pen); it must not be selected into a DC when freed.
template <class T> using GdiObject = UniqueHandle<GdiObjectTraits<T>>;
