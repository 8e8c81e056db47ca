// The scratch of a chirp Z run, of a plan of either precision. The plan keeps
// one scratch: a run takes it with one atomic exchange and gives it back,
// so that a run on one thread costs no allocation; a run that finds it
// taken (another thread runs the same plan) allocates its own and frees it,
// or leaves it to the plan when the plan's place is empty by then.
#pragma once

#include <atomic>
#include <cstdint>

#include "alloc.h"
#include "zarnix.h"

namespace zarnix {

// The plan's scratch from its place `kept`, or a new one of `bytes` (null,
// errno ENOMEM, when that cannot be had).
template <class C>
C *chzt_take_scratch(void *&kept, int64_t bytes) {
    void *taken = std::atomic_ref<void *>(kept).exchange(nullptr, std::memory_order_acquire);
    return static_cast<C *>(taken != nullptr ? taken : alloc_table(bytes));
}

// Ends a run's use of scratch: kept in the plan's place when that is empty,
// freed otherwise.
inline void chzt_give_back_scratch(void *&kept, void *scratch) {
    void *empty = nullptr;
    if (!std::atomic_ref<void *>(kept).compare_exchange_strong(empty, scratch,
                                                               std::memory_order_release))
        zarnix_free(scratch);
}

}  // namespace zarnix
