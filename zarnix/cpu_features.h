// Which instruction sets this processor runs: one detector for the whole
// library, so that the chirp Z-transform and the Goertzel code agree.
#pragma once

namespace zarnix {

// Instruction sets the library has code for, from the baseline up. Each set
// includes the ones below it. Each architecture numbers its own sets.
#if defined(__x86_64__) || defined(_M_X64)
enum class isa_id : int {
    baseline = 0,  // x86-64's SSE2
    avx2 = 1,      // AVX2 with FMA
    avx512 = 2,    // AVX-512 F and DQ, with AVX2 and FMA
};
constexpr int isa_count = 3;
constexpr isa_id isa_sets[isa_count] = {isa_id::baseline, isa_id::avx2, isa_id::avx512};
#elif defined(__aarch64__)
enum class isa_id : int {
    baseline = 0,  // portable C++, as the compiler targets aarch64
    neon = 1,      // Advanced SIMD intrinsics, with fused multiply-add
};
constexpr int isa_count = 2;
constexpr isa_id isa_sets[isa_count] = {isa_id::baseline, isa_id::neon};
#else
enum class isa_id : int {
    baseline = 0,  // portable C++, as the compiler targets the machine
};
constexpr int isa_count = 1;
constexpr isa_id isa_sets[isa_count] = {isa_id::baseline};
#endif

inline const char *isa_name(isa_id id) {
    switch (id) {
#if defined(__x86_64__) || defined(_M_X64)
        case isa_id::avx2:
            return "avx2";
        case isa_id::avx512:
            return "avx512";
#elif defined(__aarch64__)
        case isa_id::neon:
            return "neon";
#endif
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
#elif defined(__aarch64__)
    // Every aarch64 processor has Advanced SIMD: the Linux ABI requires it.
    return int(id) < isa_count;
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
