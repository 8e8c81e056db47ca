// The timing benchmarks' signals of L samples, as the programs' (k / 32767):
// real double and float, complex double and float (their imaginary parts
// another draw).
#pragma once

#include <cstdint>
#include <vector>

#include "complex_types.h"

struct signals {
    std::vector<double> d;
    std::vector<float> s;
    std::vector<complex_d> cd;
    std::vector<complex_s> cs;
};

inline signals make_signals(int64_t L) {
    signals g;
    uint32_t seed = 12345;
    auto draw = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 16) & 32767) / 32767.0;
    };
    for (int64_t n = 0; n < L; ++n) {
        const double re = draw(), im = draw();
        g.d.push_back(re);
        g.s.push_back(float(re));
        g.cd.push_back({re, im});
        g.cs.push_back({float(re), float(im)});
    }
    return g;
}
