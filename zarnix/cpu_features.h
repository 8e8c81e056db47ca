// Which instruction sets this processor runs: one detector for the whole
// library, so that the chirp Z-transform and the Goertzel code agree.
#pragma once

namespace zarnix {

// Instruction sets the library has code for, from the baseline up. Each set
// includes the ones below it.
enum class isa_id : int {
    baseline = 0,  // x86-64's SSE2, or the compiler's target elsewhere
    avx2 = 1,      // AVX2 with FMA
    avx512 = 2,    // AVX-512 F and DQ, with AVX2 and FMA
};
constexpr int isa_count = 3;

inline const char *isa_name(isa_id id) {
    switch (id) {
        case isa_id::avx2:
            return "avx2";
        case isa_id::avx512:
            return "avx512";
        default:
            return "baseline";
    }
}

// Whether the processor runs `id`. Thread-safe: the detection is done once,
// in a function-local static.
inline bool cpu_has(isa_id id) {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(_M_X64))
    static const int best = [] {
        __builtin_cpu_init();
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        const bool avx512 =
            avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
        return avx512 ? 2 : avx2 ? 1 : 0;
    }();
    return int(id) <= best;
#else
    return id == isa_id::baseline;
#endif
}

// The best set the processor runs among those up to `highest`.
inline isa_id best_isa(isa_id highest) {
    for (int id = int(highest); id > 0; --id)
        if (cpu_has(isa_id(id))) return isa_id(id);
    return isa_id::baseline;
}

}  // namespace zarnix
