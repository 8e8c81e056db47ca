// The exact references of a test process, each computed once per distinct
// input: the same signal (bit for bit, so a signal rounded to float is
// another) with the same parameters gives the value computed the first time.
// The instruction sets and sample types of one case share their references.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace reference_cache {

// A number for the signal's samples, the same for equal samples.
inline int signal_id(const double *x, int64_t n) {
    static std::map<std::string, int> ids;
    std::string bytes;
    if (n > 0) bytes.assign(reinterpret_cast<const char *>(x), size_t(n) * sizeof(double));
    const auto it = ids.try_emplace(std::move(bytes), int(ids.size())).first;
    return it->second;
}

// A double's bits, for keys: -0.0 and 0.0 are other keys.
inline uint64_t bits(double v) {
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

// The value of `compute()` kept under `key` in the cache of its types.
template <class Key, class Value, class Compute>
const Value &once(const Key &key, Compute compute) {
    static std::map<Key, Value> values;
    const auto it = values.find(key);
    if (it != values.end()) return it->second;
    return values.emplace(key, compute()).first->second;
}

}  // namespace reference_cache
