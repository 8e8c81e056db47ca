/*
 * Holds the transforms the peer programs time, and the helpers around them. The two FFTW methods
 * go make, run, free: make builds plans and tables once, each run reuses them, and free leaves
 * null pointers behind. The Goertzel loop keeps nothing between calls. The other functions ask for
 * the memory size, run another program over two pipes, and carry FFTW wisdom through standard
 * input and output.
 */
#include "peer_methods.h"

#include <cerrno>
#include <climits>
#include <cmath>

#include "chzt_length.h"

#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

namespace {

constexpr double two_pi = 6.283185307179586;

// The chirp's phase m^2 d / 2, in double.
double chirp(int64_t m, double d) { return double(m) * double(m) * d / 2.0; }

}  // namespace

bool make_common_chzt(int64_t L, int64_t K, double d, double o, unsigned fftw_flags,
                      common_chzt *p) {
    *p = common_chzt{L, K, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
    // N stays 0, which run_common_chzt takes as the sign to write K zeros.
    if (L == 0 || K == 0) return true;  // nothing to transform: no FFT
    const int64_t N = zarnix::chzt_fft_size(L, K, 1);
    // FFTW's basic planner takes the length as an int.
    if (N < 0 || N > INT_MAX) {
        errno = EOVERFLOW;
        return false;
    }
    p->N = N;
    p->pre = static_cast<complex_d *>(fftw_malloc(size_t(L) * sizeof(complex_d)));
    p->post = static_cast<complex_d *>(fftw_malloc(size_t(K) * sizeof(complex_d)));
    p->filter = fftw_alloc_complex(size_t(N));
    p->work = fftw_alloc_complex(size_t(N));
    if (p->pre == nullptr || p->post == nullptr || p->filter == nullptr || p->work == nullptr) {
        free_common_chzt(p);
        errno = ENOMEM;
        return false;
    }
    // In place on one buffer, the smallest working set. Planning may overwrite it.
    p->forward = fftw_plan_dft_1d(int(N), p->work, p->work, FFTW_FORWARD, fftw_flags);
    // This plan runs just once, so it is estimated whatever fftw_flags asks for the plan of the
    // timed calls.
    const fftw_plan filter_plan =
        fftw_plan_dft_1d(int(N), p->filter, p->filter, FFTW_FORWARD, FFTW_ESTIMATE);
    if (p->forward == nullptr || filter_plan == nullptr) {
        if (filter_plan != nullptr) fftw_destroy_plan(filter_plan);
        free_common_chzt(p);
        errno = ENOMEM;
        return false;
    }
    // Rests on n k = (n^2 + k^2 - (k - n)^2) / 2: the n^2 part and the start angle go into pre,
    // the k^2 part into post, and the (k - n)^2 part becomes a convolution with filter.
    for (int64_t n = 0; n < L; ++n) {
        const double phase = double(n) * o + chirp(n, d);
        p->pre[n] = {std::cos(phase), -std::sin(phase)};
    }
    for (int64_t k = 0; k < K; ++k) p->post[k] = {std::cos(chirp(k, d)), -std::sin(chirp(k, d))};
    // The chirp exp(i m^2 d / 2) at m = k - n, -(L - 1) < m < K, wrapped.
    for (int64_t j = 0; j < N; ++j) p->filter[j][0] = p->filter[j][1] = 0;
    for (int64_t m = 0; m < K; ++m)
        p->filter[m][0] = std::cos(chirp(m, d)), p->filter[m][1] = std::sin(chirp(m, d));
    // Negative lags sit at the top end. With L = 4, K = 3 and N = 6, lags 0 to 2 take entries 0 to
    // 2 and lags -1 to -3 take 5 to 3, so N >= L + K - 1 keeps them apart.
    for (int64_t m = 1; m < L; ++m)
        p->filter[N - m][0] = std::cos(chirp(m, d)), p->filter[N - m][1] = std::sin(chirp(m, d));
    fftw_execute(filter_plan);
    fftw_destroy_plan(filter_plan);
    // FFTW does not scale, so forward and back multiply by N; the filter carries the 1 / N and no
    // call has to apply it.
    const double scale = 1.0 / double(N);
    for (int64_t j = 0; j < N; ++j) p->filter[j][0] *= scale, p->filter[j][1] *= scale;
    return true;
}

void run_common_chzt(const common_chzt &p, const double *f, complex_d *out) {
    if (p.N == 0) {
        for (int64_t k = 0; k < p.K; ++k) out[k] = {0.0, 0.0};
        return;
    }
    // The buffer belongs to the plan, so two runs on one common_chzt must not overlap in time,
    // although p is const.
    fftw_complex *w = p.work;
    for (int64_t n = 0; n < p.L; ++n) w[n][0] = f[n] * p.pre[n].re, w[n][1] = f[n] * p.pre[n].im;
    // Clears what the last call left there and keeps the circular convolution from wrapping into
    // the first K outputs.
    for (int64_t n = p.L; n < p.N; ++n) w[n][0] = w[n][1] = 0.0;
    fftw_execute(p.forward);
    // The transform back is the conjugate of the forward transform of the
    // conjugate: the product is conjugated as it is formed and the outputs
    // as they are read, so one measured plan serves both ways.
    for (int64_t j = 0; j < p.N; ++j) {
        const double xr = w[j][0], xi = w[j][1];
        const double hr = p.filter[j][0], hi = p.filter[j][1];
        w[j][0] = xr * hr - xi * hi;
        w[j][1] = -(xr * hi + xi * hr);
    }
    fftw_execute(p.forward);
    for (int64_t k = 0; k < p.K; ++k) {
        const double xr = w[k][0], xi = -w[k][1];
        out[k] = {xr * p.post[k].re - xi * p.post[k].im, xr * p.post[k].im + xi * p.post[k].re};
    }
}

void free_common_chzt(common_chzt *p) {
    if (p->forward != nullptr) fftw_destroy_plan(p->forward);
    fftw_free(p->pre);
    fftw_free(p->post);
    fftw_free(p->filter);
    fftw_free(p->work);
    *p = common_chzt{p->L, p->K, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// The loop in the samples' own precision T, its coefficient and phases
// rounded to T too: what code in that precision commonly does.
template <class T>
void textbook_goertzel_in(const T *f, int64_t L, const double *points, int64_t M, complex_d *out) {
    // Points are in cycles per sample. For f = {1, 1} at 0.25, w is pi / 2 and coeff about 0, so
    // s1 = s2 = 1 and y = 1 + i; turning back by w (L - 1) gives 1 - i, which is 1 + exp(-i pi /
    // 2).
    for (int64_t m = 0; m < M; ++m) {
        const T w = T(two_pi * points[m]);
        const T coeff = T(2) * std::cos(w);
        T s1 = 0, s2 = 0;
        for (int64_t n = 0; n < L; ++n) {
            const T s = f[n] + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // s1 - exp(-i w) s2 = exp(i w (L - 1)) c[m].
        const T yr = s1 - s2 * std::cos(w), yi = s2 * std::sin(w);
        const T phase = w * T(L - 1);
        const T c = std::cos(phase), s = std::sin(phase);
        out[m] = {yr * c + yi * s, yi * c - yr * s};
    }
}

void textbook_goertzel(const double *f, int64_t L, const double *points, int64_t M,
                       complex_d *out) {
    textbook_goertzel_in(f, L, points, M, out);
}

void textbook_goertzel(const float *f, int64_t L, const double *points, int64_t M, complex_d *out) {
    textbook_goertzel_in(f, L, points, M, out);
}

bool make_full_fft(int64_t L, double *in, complex_d *out, unsigned fftw_flags, full_fft *p) {
    *p = full_fft{L, nullptr};
    // The plan stays null and run_full_fft then does nothing.
    if (L == 0) return true;
    if (L > INT_MAX) return false;
    p->plan = fftw_plan_dft_r2c_1d(int(L), in, reinterpret_cast<fftw_complex *>(out), fftw_flags);
    return p->plan != nullptr;
}

// FFTW's new-array call needs buffers aligned like the planned ones, and distinct if those were.
void run_full_fft(const full_fft &p, double *in, complex_d *out) {
    if (p.plan != nullptr) fftw_execute_dft_r2c(p.plan, in, reinterpret_cast<fftw_complex *>(out));
}

void free_full_fft(full_fft *p) {
    if (p->plan != nullptr) fftw_destroy_plan(p->plan);
    p->plan = nullptr;
}

int64_t physical_memory_bytes() {
#if defined(__linux__)
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    // The division keeps the product within 64 bits. The fallback, INT64_MAX, is a limit that no
    // request can exceed.
    if (pages > 0 && page_size > 0 && pages <= INT64_MAX / page_size)
        return int64_t(pages) * page_size;
#endif
    return INT64_MAX;
}

// Runs "program --values L K", feeds it L doubles and reads back K values of 16 bytes. On failure
// *error holds the reason and out may be partly written.
bool run_values_program(const char *program, const double *f, int64_t L, int64_t K, complex_d *out,
                        std::string *error) {
#if defined(__linux__)
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0) return *error = "no pipe", false;
    if (pipe(from_child) != 0) {
        close(to_child[0]), close(to_child[1]);
        return *error = "no pipe", false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The child must not keep the write end of its own input pipe, or it would never see the end
    // of its input.
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    const std::string l = std::to_string(L), k = std::to_string(K);
    char values[] = "--values";
    char *argv[] = {const_cast<char *>(program), values, const_cast<char *>(l.c_str()),
                    const_cast<char *>(k.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the child's write end still open here, the read loop would not see end of file when the
    // child stops early.
    close(to_child[0]);
    close(from_child[1]);
    // The child reads all its samples before it writes: write them all, then read.
    bool ok = spawned == 0;
    const char *in = reinterpret_cast<const char *>(f);
    for (int64_t left = 8 * L; ok && left > 0;) {
        // A pipe may take fewer bytes than offered, so the loop goes on from where the last write
        // stopped.
        const ssize_t n = write(to_child[1], in, size_t(left));
        ok = n > 0;
        in += n, left -= n;
    }
    close(to_child[1]);
    char *got = reinterpret_cast<char *>(out);
    int64_t read_bytes = 0;
    for (ssize_t n; ok && read_bytes < 16 * K; read_bytes += n)
        if ((n = read(from_child[0], got + read_bytes, size_t(16 * K - read_bytes))) <= 0) break;
    // Closed before the wait, so that a child with more to write does not block on a full pipe
    // while waitpid waits for it.
    close(from_child[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    if (spawned != 0) return *error = std::string("cannot start ") + program, false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return *error = std::string(program) + " failed", false;
    if (read_bytes != 16 * K) return *error = std::string(program) + " wrote too little", false;
    return true;
#else
    (void)program, (void)f, (void)L, (void)K, (void)out;
    *error = "peers run on Linux only";
    return false;
#endif
}

void import_wisdom_from_stdin() {
#if defined(__linux__)
    struct stat st;
    // Reads a redirected file only; a terminal or an open pipe could keep the program waiting for
    // input.
    if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) fftw_import_wisdom_from_file(stdin);
#endif
}

bool take_wisdom_flag(int *argc, char ***argv) {
    // Drops the flag by moving the program name over it: "prog --wisdom 1024 100 5" becomes "prog
    // 1024 100 5", with argc going from 5 to 4.
    if (*argc < 2 || strcmp((*argv)[1], "--wisdom") != 0) return false;
    (*argv)[1] = (*argv)[0];
    --*argc;
    ++*argv;
    return true;
}

void print_wisdom() { fftw_export_wisdom_to_file(stdout); }
