// The grid of Goertzel kernels against the dealing: over every count of
// points from 1 to past two groups, and past the first chunk of 512 (whose
// last chunk can be any size), with every count of Reinsch points of each
// kind, every group a plan deals finds its kernel in its set's grid, and
// every kernel of the grid is taken by some group.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gga_internal.h"
#include "zarnix.h"

namespace {

const auto &all_isas = zarnix::isa_sets;

// The stride the dealing takes for M points, as long as no Reinsch point
// runs near lane frequency 0 from an alias (then it may take the odd one).
int64_t even_stride(int64_t M, const zarnix::gga_isa &k) {
    const zarnix::gga_shape shape = {k.width, k.nv_max, k.nv_min};
    return zarnix::gga_many_points(M, shape) ? 1 : zarnix::gga_few_even(M, shape).R;
}

// M points, the last `reinsch` of them Reinsch's of one kind, the others
// plain (lane frequency 0.3 at the stride R): kind 0 at frequency 0 (few
// points then take two-part steps), kind 1 at lane frequency 0.02 (one
// part), kind 2 at 1/2, which at an even stride runs at lane frequency 0
// from an alias, so that the dealing takes the odd stride.
std::vector<double> points(int64_t M, int64_t reinsch, int kind, int64_t R) {
    const double r = kind == 0 ? 0.0 : kind == 1 ? 0.02 / double(R) : 0.5;
    std::vector<double> p(size_t(M), 0.3 / double(R));
    for (int64_t i = M - reinsch; i < M; ++i) p[size_t(i)] = r;
    return p;
}

std::string split_name(const zarnix::gga_grid &g, int index) {
    static const char *const kinds[] = {"many", "few", "few_two"};
    for (int kind = 0; kind < zarnix::gga_kinds; ++kind)
        for (int nv = 0; nv <= zarnix::gga_max_vectors; ++nv)
            for (int ns = 0; ns <= nv; ++ns)
                if (zarnix::gga_kernel_index(g, kind, ns, nv - ns) == index)
                    return std::string(kinds[kind]) + " ns " + std::to_string(ns) + " nr " +
                           std::to_string(nv - ns);
    return "?";
}

class GgaGrid : public testing::TestWithParam<std::tuple<zarnix::isa_id, bool>> {};

TEST_P(GgaGrid, DealingTakesEveryKernelOfTheGridAndNoOther) {
    const zarnix::isa_id id = std::get<0>(GetParam());
    const bool single = std::get<1>(GetParam());
    const zarnix::gga_isa *set = single ? zarnix::gga_kernels_s(id) : zarnix::gga_kernels(id);
    if (set == nullptr) GTEST_SKIP() << "the set is not built in or this processor lacks it";
    const zarnix::gga_isa &k = *set;
    ASSERT_EQ(k.grid.count, k.code->count) << "the kernel file's table is the grid's";
    ASSERT_NE(single ? static_cast<const void *>(k.code->run_s) : k.code->run, nullptr);
    std::vector<int> taken(size_t(k.grid.count), 0);
    const int64_t group = int64_t(k.nv_max) * k.width;  // lanes of a full group
    std::vector<int64_t> counts;
    for (int64_t M = 1; M <= 2 * group + 2; ++M) counts.push_back(M);
    for (int64_t M = 513; M <= 512 + group + 1; ++M) counts.push_back(M);
    std::vector<int> kernels;
    for (const int64_t M : counts) {
        const int64_t R = even_stride(M, k);
        // Past 512 only the last chunk's count of Reinsch points varies.
        for (int64_t reinsch = 0; reinsch <= (M > 512 ? M - 512 : M); ++reinsch)
            for (int kind = 0; kind < 3; ++kind) {
                if (reinsch == 0 && kind > 0) continue;
                const std::vector<double> p = points(M, reinsch, kind, R);
                int64_t ng = 0;
                kernels.assign(size_t(2 * M + 16), -1);
                if (single) {
                    gga_plan_s plan = zarnix::gga_create_plan_isa_s(p.data(), M, 1, id);
                    ASSERT_NE(plan, nullptr);
                    ng = zarnix::gga_plan_kernels_s(plan, kernels.data(), int64_t(kernels.size()));
                    destroy_gga_plan_s(plan);
                } else {
                    gga_plan_d plan = zarnix::gga_create_plan_isa(p.data(), M, 1, id);
                    ASSERT_NE(plan, nullptr);
                    ng = zarnix::gga_plan_kernels(plan, kernels.data(), int64_t(kernels.size()));
                    destroy_gga_plan_d(plan);
                }
                ASSERT_GE(ng, 1);
                ASSERT_LE(ng, int64_t(kernels.size()));
                for (int64_t g = 0; g < ng; ++g) {
                    const int kernel = kernels[size_t(g)];
                    ASSERT_GE(kernel, 0) << M << " points, group " << g;
                    ASSERT_LT(kernel, k.grid.count) << M << " points, group " << g;
                    ++taken[size_t(kernel)];
                }
            }
    }
    for (int i = 0; i < k.grid.count; ++i)
        EXPECT_GT(taken[size_t(i)], 0)
            << "no group takes kernel " << i << ", " << split_name(k.grid, i);
}

INSTANTIATE_TEST_SUITE_P(Sets, GgaGrid,
                         testing::Combine(testing::ValuesIn(all_isas), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<zarnix::isa_id, bool>> &info) {
                             return std::string(zarnix::isa_name(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_float" : "_double");
                         });

#if defined(__x86_64__) || defined(_M_X64)
// The grid of the widest set for double signals, as the dealing's rules
// give it: few points of AVX-512 fill at least 4 of its 7 vectors (8 points
// are two groups of 4), and only many points take a kernel of 1 to 3.
TEST(GgaGrid, FewPointsOfAvx512TakeFourVectorsOrMore) {
    const zarnix::gga_grid g =
        zarnix::gga_grid_of(zarnix::gga_shapes[int(zarnix::isa_id::avx512)][0]);
    for (int nv = 1; nv <= 7; ++nv) {
        EXPECT_EQ(g.ns[zarnix::gga_many][nv], (1u << (nv + 1)) - 1) << nv;
        EXPECT_EQ(g.ns[zarnix::gga_few][nv], nv >= 4 ? (1u << (nv + 1)) - 1 : 0u) << nv;
        // Two-part steps need a Reinsch vector: no split of nr = 0.
        EXPECT_EQ(g.ns[zarnix::gga_few_two][nv], nv >= 4 ? (1u << nv) - 1 : 0u) << nv;
    }
    EXPECT_EQ(g.count, 35 + 26 + 22);
    EXPECT_EQ(zarnix::gga_kernel_index(g, zarnix::gga_few, 3, 0), -1);
    EXPECT_EQ(zarnix::gga_kernel_index(g, zarnix::gga_many, 0, 8), -1);
}

#endif

}  // namespace
