// The compiled part of the Python package: the library's plans held by Python
// objects, and runs on arrays the package's Python code has laid out (W
// signals of L samples one after the other, C-contiguous, of the plan's
// precision), with the GIL released while the library works. Every argument
// is checked again here, so that a call from anywhere cannot crash the
// interpreter.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cerrno>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "zarnix.h"

namespace py = pybind11;

namespace {

// The library's errno as the exception the package documents, in the words
// zarnix.h gives each: EINVAL and EOVERFLOW a ValueError, ENOMEM a MemoryError.
[[noreturn]] void raise_errno(const std::string &what, int err) {
    std::string text = what + ": ";
    switch (err) {
        case EINVAL:
            throw py::value_error(text + "an invalid argument (EINVAL)");
        case EOVERFLOW:
            throw py::value_error(text +
                                  "sizes the library cannot plan or run: an FFT length beyond "
                                  "2^31 - 1, or a count or byte count beyond 64 bits (EOVERFLOW)");
        case ENOMEM:
            text +=
                "memory cannot be had, or the plan's tables would take more than the machine's "
                "physical memory (ENOMEM)";
            PyErr_SetString(PyExc_MemoryError, text.c_str());
            throw py::error_already_set();
        default:
            throw std::runtime_error(text + std::strerror(err));
    }
}

// The sample types the library runs, from NumPy's type numbers; -1 for any
// other array (another type, swapped bytes), which the package's Python code
// converts.
enum sample_kind { real_d, complex_d_kind, real_s, complex_s_kind };

int kind_of(const py::array &x) {
    const py::dtype t = x.dtype();
    if (t.byteorder() == '>') return -1;
    switch (t.num()) {
        case py::detail::npy_api::NPY_DOUBLE_:
            return real_d;
        case py::detail::npy_api::NPY_CDOUBLE_:
            return complex_d_kind;
        case py::detail::npy_api::NPY_FLOAT_:
            return real_s;
        case py::detail::npy_api::NPY_CFLOAT_:
            return complex_s_kind;
        default:
            return -1;
    }
}

// The outputs of a call on x laid out as it is: x's shape with its last axis
// of `count` values, complex of x's precision.
py::array outputs_like(const py::array &x, int64_t count, bool single) {
    std::vector<Py_intptr_t> shape(x.shape(), x.shape() + x.ndim());
    shape.back() = count;
    auto &api = py::detail::npy_api::get();
    PyObject *type = api.PyArray_DescrFromType_(single ? py::detail::npy_api::NPY_CFLOAT_
                                                       : py::detail::npy_api::NPY_CDOUBLE_);
    PyObject *out = api.PyArray_NewFromDescr_(api.PyArray_Type_, type, static_cast<int>(x.ndim()),
                                              shape.data(), nullptr, nullptr, 0, nullptr);
    if (out == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::array>(out);
}

// The package's Python code for a call the fast path does not take: any
// axis, layout or type (zarnix._layout.call).
py::object slow_call(py::handle self, py::handle x, py::handle axis) {
    static py::handle call =
        py::module_::import("zarnix._layout").attr("call").cast<py::object>().release();
    return call(self, x, axis);
}

// NumPy's flag of an array whose elements are aligned for their type, which
// the library's pointers to double, float and their complex pairs must be.
constexpr int aligned = py::detail::npy_api::NPY_ARRAY_ALIGNED_;

// Whether x can be run as it is (aligned too): an array of a sample type the library runs,
// C-contiguous, signals of L samples along its last axis, and axis that one.
bool fast(const py::handle &x, const py::handle &axis, int64_t L, int &kind) {
    if (!py::isinstance<py::array>(x)) return false;
    const auto a = py::reinterpret_borrow<py::array>(x);
    if (a.ndim() == 0 || !(a.flags() & py::array::c_style) || !(a.flags() & aligned) ||
        a.shape(a.ndim() - 1) != L)
        return false;
    if (!PyLong_CheckExact(axis.ptr())) return false;
    const long ax = PyLong_AsLong(axis.ptr());
    if (ax != -1 && ax != a.ndim() - 1) return false;
    kind = kind_of(a);
    return kind >= 0;
}

// Makes the plan *slot holds, once, on any thread: the GIL released while
// it is made, one maker at a time. Returns it, or raises the library's errno.
template <typename Plan, typename Make>
Plan made_once(std::atomic<Plan> &slot, std::mutex &making, Make make, const char *what) {
    Plan p = slot.load(std::memory_order_acquire);
    if (p != nullptr) return p;
    int err = 0;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(making);
        p = slot.load();
        if (p == nullptr) {
            p = make();
            err = errno;
            slot.store(p, std::memory_order_release);
        }
    }
    if (p == nullptr) raise_errno(what, err);
    return p;
}

// A chirp Z plan of signals of L samples and K outputs, of reals (d, o) or of
// a grid (a, b, q), in both precisions: the plan of the precision asked for
// made with the object, the other at its first run. A grid plan is run with
// the reals it describes, which the library requires.
struct chzt {
    static constexpr int fft_length = 1;
    int64_t K, L;
    bool grid;
    int64_t a = 0, b = 0, q = 0;
    double d = 0, o = 0;
    int effort;
    std::atomic<chzt_plan_d> plan_d{nullptr};
    std::atomic<chzt_plan_s> plan_s{nullptr};
    std::mutex making;

    chzt(int64_t K, int64_t L, bool grid, int effort) : K(K), L(L), grid(grid), effort(effort) {}
    chzt(const chzt &) = delete;
    chzt &operator=(const chzt &) = delete;
    ~chzt() {
        destroy_chzt_plan_d(plan_d.load());
        destroy_chzt_plan_s(plan_s.load());
    }

    chzt_plan_d double_plan() {
        return made_once(
            plan_d, making,
            [this] {
                return grid ? create_chzt_plan_grid_d(K, L, a, b, q, effort, fft_length)
                            : create_chzt_plan_fact_d(K, L, d, o, effort, fft_length);
            },
            "the chirp Z plan cannot be made");
    }
    chzt_plan_s single_plan() {
        return made_once(
            plan_s, making,
            [this] {
                return grid ? create_chzt_plan_grid_s(K, L, a, b, q, effort, fft_length)
                            : create_chzt_plan_fact_s(K, L, d, o, effort, fft_length);
            },
            "the float chirp Z plan cannot be made");
    }
};

std::unique_ptr<chzt> make_chzt(int64_t K, int64_t L, py::object grid, double d, double o,
                                int effort, bool single) {
    auto p = std::make_unique<chzt>(K, L, !grid.is_none(), effort);
    if (p->grid) {
        auto g = grid.cast<std::tuple<int64_t, int64_t, int64_t>>();
        p->a = std::get<0>(g);
        p->b = std::get<1>(g);
        p->q = std::get<2>(g);
    } else {
        p->d = d;
        p->o = o;
    }
    zarnix_chzt_plan_info info{};
    const int described = single ? zarnix_describe_chzt_plan_s(p->single_plan(), &info)
                                 : zarnix_describe_chzt_plan_d(p->double_plan(), &info);
    if (described != 0) raise_errno("the chirp Z plan cannot be described", errno);
    if (p->grid) {
        p->d = info.step;
        p->o = info.start;
    }
    return p;
}

// Runs W signals of `kind` at in into W rows of K outputs at out.
void run_chzt_kind(chzt &p, int kind, const void *in, int64_t W, void *out) {
    const bool single = kind == real_s || kind == complex_s_kind;
    chzt_plan_d pd = single ? nullptr : p.double_plan();
    chzt_plan_s ps = single ? p.single_plan() : nullptr;
    int status, err;
    {
        py::gil_scoped_release release;
        switch (kind) {
            case real_d:
                status = chzt_with_plan_fact_d(pd, static_cast<const double *>(in), W, p.d, p.o,
                                               static_cast<complex_d *>(out));
                break;
            case complex_d_kind:
                status = chzt_with_plan_fact_cd(pd, static_cast<const complex_d *>(in), W, p.d, p.o,
                                                static_cast<complex_d *>(out));
                break;
            case real_s:
                status = chzt_with_plan_fact_s(ps, static_cast<const float *>(in), W, p.d, p.o,
                                               static_cast<complex_s *>(out));
                break;
            default:
                status = chzt_with_plan_fact_cs(ps, static_cast<const complex_s *>(in), W, p.d, p.o,
                                                static_cast<complex_s *>(out));
                break;
        }
        err = errno;
    }
    if (status != 0) raise_errno("the chirp Z run failed", err);
}

// The rows laid out by the package's Python code: W rows of L samples of a
// type the library runs, C-contiguous, and out W rows of K of its outputs.
int64_t checked_rows(const py::array &x, const py::array &out, int64_t L, int64_t K, int &kind,
                     const char *what) {
    kind = kind_of(x);
    if (kind < 0)
        throw py::type_error(std::string(what) +
                             ": the samples must be float32, float64, complex64 or complex128");
    if (x.ndim() != 2 || !(x.flags() & py::array::c_style) || !(x.flags() & aligned) ||
        x.shape(1) != L)
        throw py::value_error(std::string(what) + ": the samples must be an aligned C-contiguous " +
                              "array of rows of " + std::to_string(L));
    const bool single = kind == real_s || kind == complex_s_kind;
    const bool out_ok = single ? py::array_t<std::complex<float>>::check_(out)
                               : py::array_t<std::complex<double>>::check_(out);
    if (!out_ok || out.ndim() != 2 || !(out.flags() & py::array::c_style) ||
        !(out.flags() & aligned) || out.shape(0) != x.shape(0) || out.shape(1) != K ||
        !out.writeable())
        throw py::value_error(std::string(what) + ": the output must be a writeable C-contiguous " +
                              (single ? "complex64" : "complex128") + " array of shape (" +
                              std::to_string(x.shape(0)) + ", " + std::to_string(K) + ")");
    return x.shape(0);
}

void run_chzt(chzt &p, const py::array &x, py::array &out) {
    int kind;
    const int64_t W = checked_rows(x, out, p.L, p.K, kind, "chirp Z run");
    run_chzt_kind(p, kind, x.data(), W, out.mutable_data());
}

py::object call_chzt(chzt &p, py::handle x, py::handle axis) {
    int kind;
    if (!fast(x, axis, p.L, kind)) return slow_call(py::cast(&p), x, axis);
    const auto a = py::reinterpret_borrow<py::array>(x);
    py::array out = outputs_like(a, p.K, kind == real_s || kind == complex_s_kind);
    run_chzt_kind(p, kind, a.data(), a.size() / p.L, out.mutable_data());
    return out;
}

py::dict describe_chzt(chzt &p) {
    static const char *const forms[] = {"classic", "partitioned", "direct", "folded"};
    zarnix_chzt_plan_info i{};
    const chzt_plan_s ps = p.plan_s.load();
    const int described = ps != nullptr && p.plan_d.load() == nullptr
                              ? zarnix_describe_chzt_plan_s(ps, &i)
                              : zarnix_describe_chzt_plan_d(p.double_plan(), &i);
    if (described != 0) raise_errno("the chirp Z plan cannot be described", errno);
    py::dict d;
    d["form"] = (i.form >= 0 && i.form < 4) ? forms[i.form] : "unknown";
    d["fft_points"] = i.fft_points;
    d["block"] = i.block;
    d["plan_bytes"] = i.plan_bytes;
    d["run_bytes"] = i.run_bytes;
    d["grid"] = i.grid;
    return d;
}

// The points of a plan or a direct call: a 1-d contiguous array of T.
template <typename T>
const T *points_of(const py::array &p, const char *what) {
    if (!py::array_t<T>::check_(p) || p.ndim() != 1 || !(p.flags() & py::array::c_style))
        throw py::type_error(std::string(what) + ": the points must be a contiguous 1-d " +
                             (std::is_same_v<T, double> ? "float64" : "int64") + " array");
    return static_cast<const T *>(p.data());
}

// A Goertzel plan of signals of L samples at M points, doubles or a grid
// a[] / q, in both precisions, made as a chirp Z plan's are.
struct gga {
    int64_t M, L;
    bool grid;
    std::vector<double> points;
    std::vector<int64_t> a;
    int64_t q = 0;
    std::atomic<gga_plan_d> plan_d{nullptr};
    std::atomic<gga_plan_s> plan_s{nullptr};
    std::mutex making;

    gga(int64_t M, int64_t L, bool grid) : M(M), L(L), grid(grid) {}
    gga(const gga &) = delete;
    gga &operator=(const gga &) = delete;
    ~gga() {
        destroy_gga_plan_d(plan_d.load());
        destroy_gga_plan_s(plan_s.load());
    }

    gga_plan_d double_plan() {
        return made_once(
            plan_d, making,
            [this] {
                return grid ? create_gga_plan_grid_d(a.data(), M, q, L)
                            : create_gga_plan_d(points.data(), M, L);
            },
            "the Goertzel plan cannot be made");
    }
    gga_plan_s single_plan() {
        return made_once(
            plan_s, making,
            [this] {
                return grid ? create_gga_plan_grid_s(a.data(), M, q, L)
                            : create_gga_plan_s(points.data(), M, L);
            },
            "the float Goertzel plan cannot be made");
    }
};

// A plan of the points (float64) or, with q, of the grid points[] / q (int64).
std::unique_ptr<gga> make_gga(const py::array &pts, int64_t L, py::object q, bool single) {
    const bool grid = !q.is_none();
    auto p = std::make_unique<gga>(pts.ndim() == 1 ? pts.shape(0) : 0, L, grid);
    if (grid) {
        const int64_t *num = points_of<int64_t>(pts, "Goertzel plan");
        p->a.assign(num, num + p->M);
        p->q = q.cast<int64_t>();
    } else {
        const double *f = points_of<double>(pts, "Goertzel plan");
        p->points.assign(f, f + p->M);
    }
    if (single)
        p->single_plan();
    else
        p->double_plan();
    return p;
}

void run_gga_kind(gga &p, int kind, const void *in, int64_t W, void *out) {
    const bool single = kind == real_s || kind == complex_s_kind;
    gga_plan_d pd = single ? nullptr : p.double_plan();
    gga_plan_s ps = single ? p.single_plan() : nullptr;
    int status, err;
    {
        py::gil_scoped_release release;
        switch (kind) {
            case real_d:
                status = gga_with_plan_d(pd, static_cast<const double *>(in),
                                         static_cast<complex_d *>(out), W);
                break;
            case complex_d_kind:
                status = gga_with_plan_cd(pd, static_cast<const complex_d *>(in),
                                          static_cast<complex_d *>(out), W);
                break;
            case real_s:
                status = gga_with_plan_s(ps, static_cast<const float *>(in),
                                         static_cast<complex_s *>(out), W);
                break;
            default:
                status = gga_with_plan_cs(ps, static_cast<const complex_s *>(in),
                                          static_cast<complex_s *>(out), W);
                break;
        }
        err = errno;
    }
    if (status != 0) raise_errno("the Goertzel run failed", err);
}

void run_gga(gga &p, const py::array &x, py::array &out) {
    int kind;
    const int64_t W = checked_rows(x, out, p.L, p.M, kind, "Goertzel run");
    run_gga_kind(p, kind, x.data(), W, out.mutable_data());
}

py::object call_gga(gga &p, py::handle x, py::handle axis) {
    int kind;
    if (!fast(x, axis, p.L, kind)) return slow_call(py::cast(&p), x, axis);
    const auto a = py::reinterpret_borrow<py::array>(x);
    py::array out = outputs_like(a, p.M, kind == real_s || kind == complex_s_kind);
    run_gga_kind(p, kind, a.data(), a.size() / p.L, out.mutable_data());
    return out;
}

// The direct Goertzel calls, no plan kept: rows of any length at the points
// (float64), or with q at the grid points[] / q (int64).
void direct_gga(const py::array &x, const py::array &pts, py::object q, py::array &out) {
    const bool grid = !q.is_none();
    const int64_t M = pts.ndim() == 1 ? pts.shape(0) : 0;
    const int64_t L = x.ndim() == 2 ? x.shape(1) : 0;
    int kind;
    const int64_t W = checked_rows(x, out, L, M, kind, "Goertzel call");
    const double *f = grid ? nullptr : points_of<double>(pts, "Goertzel call");
    const int64_t *num = grid ? points_of<int64_t>(pts, "Goertzel call") : nullptr;
    const int64_t den = grid ? q.cast<int64_t>() : 0;
    const void *in = x.data();
    void *y = out.mutable_data();
    int status, err;
    {
        py::gil_scoped_release release;
        switch (kind) {
            case real_d: {
                const auto *s = static_cast<const double *>(in);
                auto *o = static_cast<complex_d *>(y);
                status = grid ? gga_grid_d(s, num, den, L, W, M, o) : gga_d(s, f, L, W, M, o);
                break;
            }
            case complex_d_kind: {
                const auto *s = static_cast<const complex_d *>(in);
                auto *o = static_cast<complex_d *>(y);
                status = grid ? gga_grid_cd(s, num, den, L, W, M, o) : gga_cd(s, f, L, W, M, o);
                break;
            }
            case real_s: {
                const auto *s = static_cast<const float *>(in);
                auto *o = static_cast<complex_s *>(y);
                status = grid ? gga_grid_s(s, num, den, L, W, M, o) : gga_s(s, f, L, W, M, o);
                break;
            }
            default: {
                const auto *s = static_cast<const complex_s *>(in);
                auto *o = static_cast<complex_s *>(y);
                status = grid ? gga_grid_cs(s, num, den, L, W, M, o) : gga_cs(s, f, L, W, M, o);
                break;
            }
        }
        err = errno;
    }
    if (status != 0) raise_errno("the Goertzel call failed", err);
}

}  // namespace

PYBIND11_MODULE(_zarnix, m) {
    m.doc() = "The zarnix library's plans and calls (see the zarnix package)";

    // Called as plan(x, axis): the library's run straight on x when x is
    // laid out for it, the package's Python code otherwise.
    py::class_<chzt>(m, "ChirpZPlan")
        .def(py::init(&make_chzt), py::arg("K"), py::arg("L"), py::arg("grid"), py::arg("d"),
             py::arg("o"), py::arg("effort"), py::arg("single"))
        .def("__call__", &call_chzt, py::arg("x"), py::kw_only(), py::arg("axis") = -1)
        .def("run", &run_chzt, py::arg("x"), py::arg("out"))
        .def("describe", &describe_chzt)
        .def_property_readonly("angles", [](const chzt &p) { return py::make_tuple(p.d, p.o); })
        .def_readonly("_outputs", &chzt::K)
        .def_readonly("_length", &chzt::L);

    py::class_<gga>(m, "GoertzelPlan")
        .def(py::init(&make_gga), py::arg("points"), py::arg("L"), py::arg("q"), py::arg("single"))
        .def("__call__", &call_gga, py::arg("x"), py::kw_only(), py::arg("axis") = -1)
        .def("run", &run_gga, py::arg("x"), py::arg("out"))
        .def_readonly("_outputs", &gga::M)
        .def_readonly("_length", &gga::L);

    m.def("goertzel", &direct_gga, py::arg("x"), py::arg("points"), py::arg("q"), py::arg("out"));
    m.def("build_info", [] { return std::string(zarnix_build_info()); });
}
