"""The machine's state while a sweep runs: CPU frequency governors, boost,
load, isolated CPUs, ASLR, the time other processes took on the CPUs used,
and the warnings they give; CPU lists. Read only: nothing here changes the
machine's settings. Standard library only."""

import os
import platform
import re
import socket

from .system_text import read_text

SYS_CPU = "/sys/devices/system/cpu"
# Above this share of the CPUs' time taken by other processes during a run,
# the warning block says so.
OTHER_USE_LIMIT = 0.05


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
