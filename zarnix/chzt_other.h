// The tables a chirp Z plan of either precision keeps for the last reals
// other than its own that a run was given: taken by a run, replaced by a run
// with another pair, freed by their last user. One lock serves every plan:
// taking, replacing and releasing tables are a few instructions each, and
// the tables are built outside it.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "alloc.h"
#include "chzt_internal.h"

namespace zarnix {

// Defined in chzt.cpp.
extern std::mutex chzt_other_tables_lock;

inline bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof(double)) == 0; }

// Frees other tables t (null: nothing).
template <class C>
void chzt_free_other(chzt_other_tables<C> *t) {
    if (t == nullptr) return;
    chzt_free_tables(&t->tables);
    zarnix_free(t);
}

// The kept tables of plan p (double or float) for reals (d, o), bit for bit,
// or new ones: build(chzt_tables_of<C> *) allocates and fills them outside
// the lock (false when it cannot), then they are kept in place of the old,
// which their last user frees. Null (errno ENOMEM) when new ones cannot be
// had.
template <class Plan, class Build>
auto *chzt_take_other(Plan *p, double d, double o, Build build) {
    using other_tables = std::remove_pointer_t<decltype(p->other)>;
    {
        const std::lock_guard<std::mutex> hold(chzt_other_tables_lock);
        other_tables *kept = p->other;
        if (kept != nullptr && same_bits(kept->d, d) && same_bits(kept->o, o)) {
            ++kept->users;
            return kept;
        }
    }
    auto *fresh = static_cast<other_tables *>(alloc_table(sizeof(other_tables)));
    if (fresh == nullptr || !build(&fresh->tables)) {
        zarnix_free(fresh);
        errno = ENOMEM;
        return static_cast<other_tables *>(nullptr);
    }
    fresh->d = d;
    fresh->o = o;
    fresh->users = 1;
    other_tables *old;
    {
        const std::lock_guard<std::mutex> hold(chzt_other_tables_lock);
        old = p->other;
        p->other = fresh;
        ++p->other_builds;
        if (old != nullptr && old->users > 0) old = nullptr;  // its last user frees it
    }
    chzt_free_other(old);
    return fresh;
}

// Ends a run's use of t; the last user of tables the plan no longer keeps
// frees them.
template <class Plan, class C>
void chzt_release_other(Plan *p, chzt_other_tables<C> *t) {
    bool unused;
    {
        const std::lock_guard<std::mutex> hold(chzt_other_tables_lock);
        unused = --t->users == 0 && p->other != t;
    }
    if (unused) chzt_free_other(t);
}

// How many times plan p has built tables for other reals.
template <class Plan>
int64_t chzt_other_builds(const Plan *p) {
    const std::lock_guard<std::mutex> hold(chzt_other_tables_lock);
    return p->other_builds;
}

}  // namespace zarnix
