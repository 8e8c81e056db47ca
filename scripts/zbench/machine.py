"""What a sweep ran on and with: the machine's state (CPU frequency
governors, boost, load, isolated CPUs, ASLR, the time other processes took
on the CPUs used), the libzarnix that the programs
load (path, SONAME, size, SHA-256, the build it came from) and what the
library chose at run time (zarnix_info). Read only: nothing here changes the
machine's settings. Standard library only."""

import hashlib
import os
import platform
import re
import shutil
import socket
import subprocess
import sys

LIBRARY = "libzarnix.so.1"
# The functions of the library that the programs call: a library that lacks
# one is not zarnix, and the programs would not start on it.
ENTRY_POINTS = ("zarnix_malloc", "zarnix_free", "create_chzt_plan_fact_d", "chzt_with_plan_fact_d",
                "destroy_chzt_plan_d", "create_gga_plan_d", "gga_with_plan_d", "destroy_gga_plan_d",
                "gga_d")
SYS_CPU = "/sys/devices/system/cpu"
# Above this share of the CPUs' time taken by other processes during a run,
# the warning block says so.
OTHER_USE_LIMIT = 0.05


def read_text(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


def command_output(args, env=None, first_line=True):
    """A command's output (its first line, or all of it), or None when it
    cannot be run or fails."""
    try:
        r = subprocess.run(args, capture_output=True, text=True, timeout=30, env=env)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if r.returncode != 0 or not r.stdout.strip():
        return None
    return r.stdout.strip().splitlines()[0] if first_line else r.stdout


def cpu_model():
    text = read_text("/proc/cpuinfo") or ""
    for line in text.splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor() or None


def usable_cpus():
    return sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []


def parse_cpus(text):
    """"2,3" or "0-3,8" -> [2, 3] or [0, 1, 2, 3, 8]; ValueError names the
    item that is not a CPU or range."""
    cpus = set()
    for item in text.split(","):
        m = re.fullmatch(r"\s*(\d+)(?:-(\d+))?\s*", item)
        if not m or (m.group(2) and int(m.group(2)) < int(m.group(1))):
            raise ValueError(f"not a CPU or range: {item!r} (use 2,3 or 0-3)")
        cpus.update(range(int(m.group(1)), int(m.group(2) or m.group(1)) + 1))
    return sorted(cpus)


def compact_cpus(cpus):
    """[0, 1, 2, 5] -> "0-2,5"."""
    out, i = [], 0
    while i < len(cpus):
        j = i
        while j + 1 < len(cpus) and cpus[j + 1] == cpus[j] + 1:
            j += 1
        out.append(str(cpus[i]) if i == j else f"{cpus[i]}-{cpus[j]}")
        i = j + 1
    return ",".join(out)


def boost():
    """True when turbo/boost is on, False when off, None when it cannot be
    told (no cpufreq in a container or a virtual machine)."""
    b = read_text(f"{SYS_CPU}/cpufreq/boost")
    if b in ("0", "1"):
        return b == "1"
    no_turbo = read_text(f"{SYS_CPU}/intel_pstate/no_turbo")
    if no_turbo in ("0", "1"):
        return no_turbo == "0"
    return None


def machine_state(cpus):
    """The state that makes timings more or less trustworthy; cpus are the
    CPUs the programs run on."""
    governors = {str(c): read_text(f"{SYS_CPU}/cpu{c}/cpufreq/scaling_governor") for c in cpus}
    return {
        "hostname": socket.gethostname(),
        "governors": governors,
        "boost": boost(),
        "isolated_cpus": read_text(f"{SYS_CPU}/isolated"),
        # 0 off, 1 stack and libraries, 2 also the heap.
        "aslr": read_text("/proc/sys/kernel/randomize_va_space"),
    }


def load_average():
    try:
        return list(os.getloadavg())
    except OSError:
        return None


def warnings(state, cpus, load_start, load_end, runs):
    """The lines of the warning block: what makes the figures less
    trustworthy."""
    out = []
    other = sorted({g for g in state["governors"].values() if g and g != "performance"})
    if other:
        out.append(f"CPU frequency governor {', '.join(other)}, not performance, on the CPUs used")
    if state["boost"]:
        out.append("boost (turbo) is on: the clock rises and falls with temperature and load")
    half = len(cpus) / 2
    for when, load in (("start", load_start), ("end", load_end)):
        if load and load[0] > half:
            out.append(f"load average {load[0]:.2f} at the {when}, above half the {len(cpus)} "
                       "usable cores: other work shares the machine")
    use = state.get("cpu_use")
    if use and use["capacity_s"] > 0 and use["others_s"] / use["capacity_s"] > OTHER_USE_LIMIT:
        out.append(f"other processes used {use['others_s'] / use['capacity_s']:.0%} of the time of "
                   f"CPU(s) {compact_cpus(cpus)} during the run ({use['others_s']:.0f} s of "
                   f"{use['capacity_s']:.0f} s, ours {use['ours_s']:.0f} s, from /proc/stat): "
                   "their work shares the CPUs the figures were measured on")
    few = few_runs(runs)
    if few:
        out.append(few)
    return out


def few_runs(runs, where=""):
    """The warning for fewer than 9 runs per cell (where: whose runs), or None."""
    if runs >= 9:
        return None
    return (f"{runs} run(s) per cell{where}: fewer than 9, the intervals are wide or missing and "
            "small changes cannot be told from noise")


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def soname(path):
    text = command_output(["readelf", "-d", path], first_line=False) or ""
    m = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", text)
    return m.group(1) if m else None


def loaded_library(program, env):
    """The libzarnix the loader resolves for program under env (ldd asks the
    loader itself), or None when it cannot be told (not an ELF program)."""
    text = command_output(["ldd", program], env=env, first_line=False) or ""
    m = re.search(r"^\s*" + re.escape(LIBRARY) + r" => (\S+)", text, re.M)
    return os.path.realpath(m.group(1)) if m and m.group(1) != "not" else None


def cmake_cache(folder):
    """Entries of CMakeCache.txt in folder (a build tree), or {}."""
    values = {}
    text = read_text(os.path.join(folder, "CMakeCache.txt")) or ""
    for line in text.splitlines():
        m = re.match(r"(\w+):\w+=(.*)", line)
        if m:
            values[m.group(1)] = m.group(2).strip()
    return values


def compiler_files(tree):
    """The set() values of CMake's records of the compiler and the system in
    a build tree (CMakeFiles/<version>/CMakeCXXCompiler.cmake and
    CMakeSystem.cmake), or {}."""
    values = {}
    files = os.path.join(tree, "CMakeFiles")
    for version in sorted(os.listdir(files)) if os.path.isdir(files) else []:
        for name in ("CMakeCXXCompiler.cmake", "CMakeSystem.cmake"):
            text = read_text(os.path.join(files, version, name)) or ""
            values.update(re.findall(r'^set\((\w+) "([^"]*)"\)', text, re.M))
    return values


def build_of(folder):
    """Compiler, build type and source commit of the build tree that holds
    folder (its bin/ or lib/, or the tree itself); "unknown" where it cannot
    be told."""
    cache, tree = {}, None
    for cand in (folder, os.path.dirname(os.path.abspath(folder))):
        cache, tree = cmake_cache(cand), cand
        if cache:
            break
    found = compiler_files(tree) if cache else {}
    # A cross build's toolchain file sets the compiler, which the cache then
    # does not hold; CMake's own record of the compiler does.
    cxx = cache.get("CMAKE_CXX_COMPILER") or found.get("CMAKE_CXX_COMPILER")
    src = cache.get("CMAKE_HOME_DIRECTORY")
    commit = command_output(["git", "-C", src, "rev-parse", "--short", "HEAD"]) if src else None
    if commit and command_output(["git", "-C", src, "status", "--porcelain", "--untracked-files=no"]):
        commit += " (with uncommitted changes)"
    return {
        "compiler": cxx or "unknown",
        "compiler_version": (command_output([cxx, "--version"]) if cxx else None) or "unknown",
        "build_type": cache.get("CMAKE_BUILD_TYPE") or "unknown",
        "source_commit": commit or "unknown",
        # What the build was for and with: the target system, for a cross
        # build its toolchain file, and the FFTW it linked (its prefix, or
        # "system" for the system's shared FFTW).
        "target_system": found.get("CMAKE_SYSTEM_NAME") or "unknown",
        "toolchain_file": cache.get("CMAKE_TOOLCHAIN_FILE"),
        "fftw_root": cache.get("FFTW3_ROOT") or cache.get("ZARNIX_FFTW_PREFIX"),
    }


def library_record(path):
    """Path, SONAME, size and SHA-256 of a library file, with the build it
    came from; "unknown" where the path cannot be told."""
    if not path or not os.path.isfile(path):
        return {"path": path or "unknown", "soname": None, "size": None, "sha256": None,
                **build_of(os.devnull)}
    real = os.path.realpath(path)
    return {"path": real, "soname": soname(real), "size": os.path.getsize(real),
            "sha256": sha256(real), **build_of(os.path.dirname(real))}


def library_info(bin_dir, env, runner=()):
    """What zarnix_info prints under env, as a dict, or {} when there is no
    zarnix_info or the library loaded has no zarnix_build_info."""
    prog = None
    for name in ("zarnix_info", "zarnix_info.exe"):
        if os.access(os.path.join(bin_dir, name), os.X_OK):
            prog = os.path.join(bin_dir, name)
            break
    if prog is None:
        return {}
    text = command_output(list(runner) + [prog], env=env, first_line=False) or ""
    return dict(line.split(" ", 1) for line in text.replace("\r", "").splitlines() if " " in line)


def missing_entry_points(path):
    """The ENTRY_POINTS that the shared library at path does not define in
    its dynamic symbol table (readelf reads it without loading the library),
    or None when it cannot be read."""
    text = command_output(["readelf", "--dyn-syms", "-W", path], first_line=False)
    if text is None:
        return None
    defined = set()
    for line in text.splitlines():
        f = line.split()
        # Num: Value Size Type Bind Vis Ndx Name; UND is a symbol it needs.
        if len(f) >= 8 and f[6] != "UND":
            defined.add(f[7].split("@")[0])
    return [e for e in ENTRY_POINTS if e not in defined]


def library_loadable(path):
    """None when the loader can load the shared library at path with all
    that it needs, else the reason. ldd asks the loader without running the
    library's code; a library built with a sanitizer would not load into the
    driver itself, but it does into the programs. Without ldd the library
    is loaded in a child process."""
    if shutil.which("ldd"):
        try:
            r = subprocess.run(["ldd", path], capture_output=True, text=True, timeout=60)
        except (OSError, subprocess.TimeoutExpired) as e:
            return str(e)
        if r.returncode != 0:
            return (r.stderr.strip() or r.stdout.strip() or "ldd failed").splitlines()[-1].strip()
        missing = re.findall(r"^\s*(\S+) => not found", r.stdout, re.M)
        return f"it needs {', '.join(missing)}, which the loader does not find" if missing else None
    code = "import ctypes, sys\ntry:\n ctypes.CDLL(sys.argv[1])\nexcept OSError as e:\n print(e); sys.exit(1)"
    try:
        r = subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    return None if r.returncode == 0 else (r.stdout.strip() or r.stderr.strip() or "cannot load")



def cpu_ticks(cpus, stat_text=None):
    """Busy and total clock ticks since boot of each CPU in cpus, from
    /proc/stat: busy is everything but idle and iowait (steal included: the
    CPU was not ours). None where /proc/stat cannot be read."""
    text = stat_text if stat_text is not None else read_text("/proc/stat")
    if text is None:
        return None
    ticks = {}
    for line in text.splitlines():
        m = re.match(r"cpu(\d+)\s+(.*)", line)
        if m and int(m.group(1)) in cpus:
            v = [int(x) for x in m.group(2).split()]
            # user nice system idle iowait irq softirq steal (guest is in user)
            idle = v[3] + (v[4] if len(v) > 4 else 0)
            total = sum(v[:8])
            ticks[int(m.group(1))] = (total - idle, total)
    return ticks


def own_cpu_seconds():
    """CPU time of this process and of its children that have ended."""
    t = os.times()
    return t.user + t.system + t.children_user + t.children_system


def cpu_use(start, end, ours_s, hz=None):
    """Between two cpu_ticks samples: the CPUs' busy time, ours_s (the CPU
    time of this process and its children over the same span) and the rest,
    which other processes took, all in seconds, with the CPUs' whole time
    (capacity_s). None without both samples."""
    if not start or not end:
        return None
    hz = hz or os.sysconf("SC_CLK_TCK")
    busy = sum(end[c][0] - start[c][0] for c in start if c in end) / hz
    capacity = sum(end[c][1] - start[c][1] for c in start if c in end) / hz
    return {"busy_s": round(busy, 1), "ours_s": round(ours_s, 1),
            "others_s": round(max(0.0, busy - ours_s), 1), "capacity_s": round(capacity, 1)}
