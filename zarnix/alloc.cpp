#include "alloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "zarnix.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
constexpr int64_t alignment = 64;
}

extern "C" ZARNIX_API void *zarnix_malloc(int64_t bytes) {
    if (bytes < 0) {
        errno = EINVAL;
        return nullptr;
    }
    // A size that cannot be rounded up to the alignment, in int64 and in
    // size_t, is memory that cannot be had.
    if (bytes > INT64_MAX - alignment || uint64_t(bytes) > SIZE_MAX - alignment) {
        errno = ENOMEM;
        return nullptr;
    }
    // aligned_alloc wants a size that is a multiple of the alignment, and a
    // request of 0 bytes still gets a pointer of its own.
    const int64_t rounded =
        bytes == 0 ? alignment : (bytes + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
    void *p = _aligned_malloc(size_t(rounded), alignment);
#else
    void *p = aligned_alloc(alignment, size_t(rounded));
#endif
    if (p == nullptr) errno = ENOMEM;
    return p;
}

extern "C" ZARNIX_API void zarnix_free(void *p) {
#if defined(_WIN32)
    // Memory from _aligned_malloc must not go to plain free.
    _aligned_free(p);
#else
    free(p);
#endif
}

namespace zarnix {

namespace {

int64_t physical_memory_bytes() {
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    // The call fails unless dwLength is set first.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? int64_t(status.ullTotalPhys) : INT64_MAX;
#else
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? checked_bytes(pages, page_size) : INT64_MAX;
#endif
}

}  // namespace

void *alloc_table(int64_t bytes) {
    if (bytes < 0) {
        errno = EOVERFLOW;
        return nullptr;
    }
    void *p = zarnix_malloc(bytes);
    // zarnix_malloc's own early returns leave errno untouched.
    if (p == nullptr) errno = ENOMEM;
    return p;
}

bool fits_memory(int64_t bytes) {
    if (bytes < 0) {
        errno = EOVERFLOW;
        return false;
    }
    const int64_t available = physical_memory_bytes();
    // A negative total means the page product overflowed, so nothing is refused.
    if (available >= 0 && bytes > available) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

int64_t checked_bytes(int64_t count, int64_t element_size) {
    // Dividing tests the product without overflowing; element_size <= 0 is rejected first, so
    // never divides by zero.
    if (count < 0 || element_size <= 0 || count > INT64_MAX / element_size) return -1;
    return count * element_size;
}

}  // namespace zarnix
