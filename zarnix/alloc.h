// Memory inside the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarnix {

// 64-byte aligned memory for a plan's tables, or null with errno set:
// ENOMEM when it cannot be had, EOVERFLOW when `bytes` < 0 (a size that
// overflowed). Plan creation never ends the caller's process.
void *alloc_table(int64_t bytes);

// Whether a plan that takes `bytes` in all may be made: false, with errno
// set, when that is more than the machine's physical memory (ENOMEM) or
// `bytes` < 0 (EOVERFLOW). Allocations that large can succeed untouched and
// then fail only when the plan writes its tables, with the process killed
// instead of told.
bool fits_memory(int64_t bytes);

// Product of a count and an element size, or -1 when it does not fit int64.
int64_t checked_bytes(int64_t count, int64_t element_size);

}  // namespace zarnix
