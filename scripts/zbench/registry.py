"""The program registry: zarnix's programs of every sample type, the peers
and the tools as data, the one lookup from a name to its Program, the
defaults, and the Plan, one frozen record of a run built from the options."""

import dataclasses
import os


@dataclasses.dataclass(frozen=True)
class Program:
    """A timing program: its name, the points it computes ("chzt": the chirp
    Z-transform's, "gga": the Goertzel programs'; "fft": the whole spectrum
    on L's grid, a reference cost and no peer), the sample type it is built
    for, whether it times our library (False for a peer), the program its
    ratio is taken to (None for the reference itself), the plan it makes as
    zarnix_plan_time's KIND (None when it makes none; chirp Z plans depend
    on the FFT effort and wisdom), the program that computes the same with
    no plan (whose per-call cost the plan's creation is set against), the
    Debian package a program needs beyond the build's (a program that needs one
    is left out with one line where it is not built), a --peer program's own
    path, whether it takes FFTW wisdom on its standard input (and prints it
    with --wisdom L K), the libraries meta.json records for a peer ("fftw", "openblas",
    "python"; None: every library it names), and whether it times a grid plan (the
    same transform with its phases exact fractions of a turn, which no peer
    computes: it is shown beside the others and set against no peer)."""
    name: str
    kind: str
    sample: str = "d"
    zarnix: bool = True
    reference: str | None = "bench_gga_plan"
    plan_kind: str | None = None
    direct: str | None = None
    package: str | None = None
    path: str | None = None
    fftw_wisdom: bool = False
    uses: tuple | None = None
    grid: bool = False

    @property
    def base_name(self):
        """The name of the program's real double build: the name without the
        type's suffix (a peer's or tool's own name)."""
        return self.name[:-len(self.sample) - 1] if self.zarnix and self.sample != "d" else self.name

    @property
    def side(self):
        """How tables, summary.csv and plots mark it."""
        return "zarnix" if self.zarnix else "reference cost" if self.kind == "fft" else "peer"


# Sample types, each a build of every program: real double (the plain
# names), real float, complex double, complex float (the type as a suffix).
TYPES = ["d", "s", "cd", "cs"]
SAMPLE_NAMES = {"d": "real double", "s": "real float", "cd": "complex double", "cs": "complex float"}
DEFAULT_TYPES = ["d"]
# The programs: their base names (the real double builds' names) and the
# points they compute. The grid programs compute them on grid plans: the
# chirp Z with start 0 and step 1/100 of a turn, the Goertzel at the
# fractions (i + 10) / 100.
BASE_KINDS = [("bench_chzt_fact_opt1", "chzt"), ("bench_chzt_fact_opt0", "chzt"),
              ("bench_gga_plan", "gga"), ("bench_gga", "gga"),
              ("bench_chzt_grid", "chzt"), ("bench_gga_grid", "gga")]
GRID_NAMES = ["bench_chzt_grid", "bench_gga_grid"]
REFERENCE = "bench_gga_plan"


def typed(name, sample):
    """The program `name` (a base name) built for `sample`."""
    return name if sample == "d" else f"{name}_{sample}"


# The plans zarnix_plan_time times, as its KIND for the real double
# programs; a typed program's is the same KIND with the type's suffix.
PLAN_KINDS = {"bench_chzt_fact_opt1": "chzt_opt1", "bench_chzt_fact_opt0": "chzt_opt0",
              "bench_gga_plan": "gga", "bench_chzt_grid": "chzt_grid", "bench_gga_grid": "gga_grid"}
# zarnix's programs of every type, type by type; each takes its ratio to the
# planned Goertzel of its own type.
ZARNIX_PROGRAMS = [Program(typed(n, t), kind, sample=t,
                           reference=None if n == REFERENCE else typed(REFERENCE, t),
                           plan_kind=typed(PLAN_KINDS[n], t) if n in PLAN_KINDS else None,
                           direct=typed("bench_gga", t) if n == REFERENCE else None,
                           grid=n in GRID_NAMES)
                   for t in TYPES for n, kind in BASE_KINDS]
# What a user would use instead, built in peers/ with the programs' command
# line, signal and result line (real double signals), and zarnix called from
# Python, a program of ours that stands beside them.
PEER_PROGRAMS = [
    Program("peer_chzt_common", "chzt", zarnix=False, fftw_wisdom=True, uses=("fftw",)),
    Program("peer_chzt_scipy", "chzt", zarnix=False, package="python3-scipy", uses=("python",)),
    Program("peer_dft_matrix", "chzt", zarnix=False, package="libopenblas-dev", uses=("openblas",)),
    Program("peer_gga_textbook", "gga", zarnix=False, uses=()),
    Program("peer_fft_full", "fft", zarnix=False, fftw_wisdom=True, uses=("fftw",)),
    Program("bench_chzt_python", "chzt", package="pybind11-dev", uses=("python",)),  # zarnix from Python
]
# The base names of the programs, which --programs takes and --types
# builds on; the names of zarnix's programs of every type, type by type; of
# the peers; of zarnix's chirp Z programs of every type.
BASE_NAMES = [n for n, _ in BASE_KINDS]
TYPED_NAMES = [p.name for p in ZARNIX_PROGRAMS]
PEER_NAMES = [p.name for p in PEER_PROGRAMS]
CHZT_NAMES = [p.name for p in ZARNIX_PROGRAMS if p.kind == "chzt"]

ACCURACY_PROGRAM = "zarnix_accuracy"
PLAN_TIME_PROGRAM = "zarnix_plan_time"
# The tools: programs of ours that time or measure nothing a table compares.
TOOL_PROGRAMS = [Program(ACCURACY_PROGRAM, "tool"), Program(PLAN_TIME_PROGRAM, "tool")]
_BY_NAME = {p.name: p for p in ZARNIX_PROGRAMS + PEER_PROGRAMS + TOOL_PROGRAMS}


def user_peer(path):
    """A --peer program: it follows the chirp Z-transform programs' contract
    (L K [nrep] in, "L, ms" out) and stands beside them."""
    return Program(os.path.basename(path), "chzt", zarnix=False, path=os.path.abspath(path))


def registered(name):
    """Whether the registry holds a program of that name."""
    return name in _BY_NAME


def lookup(name, user_peers=()):
    """The Program of a name: a --peer program of user_peers, else the
    registry's program, peer or tool; a name neither holds (a --peer program
    of a results folder read back) is a peer that computes chirp Z points."""
    for p in user_peers:
        if p.name == name:
            return p
    return _BY_NAME.get(name) or Program(name, "chzt", zarnix=False)


SCIPY_PEER = lookup("peer_chzt_scipy")


def peers_of(programs):
    """The built-in peers of the programs named: those that compute the
    same points as one of them on real double signals, and the
    whole-spectrum FFT."""
    kinds = {lookup(p).kind for p in programs if registered(p) and lookup(p).sample == "d"}
    return [p.name for p in PEER_PROGRAMS if p.kind in kinds or (p.kind == "fft" and kinds)]


def peerless_types(programs, program_of=lookup):
    """The sample types of zarnix's programs among programs that no
    built-in peer takes (they take real double signals), in the order of
    TYPES."""
    ours = {program_of(p).sample for p in programs if program_of(p).zarnix}
    return [t for t in TYPES if t in ours - {p.sample for p in PEER_PROGRAMS}]


def left_out_line(peer):
    """The one line that says a built-in peer cannot run, and why."""
    if peer.package:
        return (f"{peer.name} is left out: it needs the Debian package {peer.package} "
                f"(sudo apt-get install -y {peer.package}, then rebuild)")
    return f"{peer.name} is left out: it is not built (cmake --build --preset release)"


# What a plan's creation is timed with, once per cell and planned program, as
# (summary.csv column, FFT effort, with the sweep's wisdom file): a chirp Z
# plan measuring its FFTs with a fresh wisdom file and with the sweep's (which
# holds that cell's FFTs by then), and estimating them. A Goertzel plan makes
# no FFT: only the first.
PLAN_TIMES = [("plan_s", 0, False), ("plan_wisdom_s", 0, True), ("plan_estimate_s", 1, False)]
ACCURACY_FIELDS = ["name", "L", "points", "rel_l2_error", "max_rel_error", "worst_index"]
# The last column of a zarnix_accuracy that has it: the relative L2 error of
# the same sum with each term rounded once to the output's precision, which
# a row's error reads against. accuracy.csv always has the column, empty
# where the program gave none.
YARDSTICK = "yardstick_rel_l2"
ACCURACY_FILE_FIELDS = ACCURACY_FIELDS + [YARDSTICK]

DEFAULT_SIZES = [2**e for e in range(10, 21)]
DEFAULT_POINTS = [100]
CROSSOVER_POINTS = [2**e for e in range(0, 13)]
QUICK_SIZES = [2**10, 2**12, 2**14]
QUICK_CROSSOVER_POINTS = [1, 16, 256, 4096]
# Processes per cell: 9 give a 95% interval of each median (6 at least) and
# of every ratio.
DEFAULT_RUNS = 9
TARGET_S = 0.2
QUICK_TARGET_S = 0.02
DEFAULT_THRESHOLD_PCT = 2.0
# --runs auto: the time a whole run may take.
DEFAULT_MAX_TIME_S = 1800

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_BIN_DIR = os.path.join(TOP, "build", "bin")

# Modes that run programs (and so go through the session), and the modes
# that need the programs of build/bin built.
MEASURING = ("sweep", "crossover", "ab", "accuracy")


@dataclasses.dataclass(frozen=True)
class Plan:
    """One run, with every default filled in. mode is "sweep", "crossover",
    "ab", "compare" or "accuracy"; argv is the command line as given."""
    mode: str
    argv: tuple
    programs: tuple
    sizes: tuple
    points: tuple
    runs: int
    target: float
    seed: int
    cpus: tuple | None
    bin_dir: str
    bin_dir_given: bool
    out: str | None
    wisdom: str | None
    against: str | None = None
    compare: tuple | None = None
    threshold: float = DEFAULT_THRESHOLD_PCT
    fail_above: float | None = None
    crossover: int | None = None
    # --runs auto: runs is the first rounds', then more until every cell's
    # runs can detect the change aimed at or max_time (s) is spent.
    runs_auto: bool = False
    max_time: float | None = None
    # The --peer programs, in the order given.
    user_peers: tuple = ()
    # Whether the built-in peers were asked to stand beside the programs
    # (a sweep or a crossover run without --no-peers).
    with_peers: bool = False

    def program(self, name):
        """The Program of a name in programs, this run's --peer programs included."""
        return lookup(name, self.user_peers)

    def cells(self):
        """The (L, points) cells in the order they are measured."""
        return [(L, k) for L in self.sizes for k in self.points]

    def needs_build(self):
        """Whether scripts/bench has to build build/bin first: not when the
        programs come from elsewhere (--bin-dir) or nothing runs (--compare)."""
        return self.mode in MEASURING and not self.bin_dir_given

    @property
    def timed(self):
        return self.mode in ("sweep", "crossover", "ab")


@dataclasses.dataclass
class ABSide:
    """One side of an A/B run: its name in runs.csv ("A" or "B"; "" for the
    one side of a run that is not A/B) and the environment its programs run
    under."""
    name: str
    env: dict
