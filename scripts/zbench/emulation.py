"""Programs built for another machine (an aarch64 cross build swept here),
run under qemu-user as a check that every cell runs and prints its line.
Their times are the emulator's, not the programs': nothing may draw a plot,
crossover or verdict from them."""

import os
import platform
import shutil

from .errors import Refused

NOTE = ("times under emulation are not timings: the run checks the programs, "
        "and no timing plot, crossover or verdict is drawn from them")

# ELF machine numbers of the programs' header: the machine's name, its
# qemu-user emulator and the folder of its loader and libraries (Debian's
# cross tree).
EMULATED = {183: ("aarch64", "qemu-aarch64", "/usr/aarch64-linux-gnu")}
HOST_MACHINES = {"x86_64": 62, "amd64": 62, "aarch64": 183, "arm64": 183}


def elf_machine(path):
    """The ELF machine number of the little-endian program at path, or None
    when it is not one (a script, a Windows program, a short file)."""
    try:
        with open(path, "rb") as f:
            head = f.read(20)
    except OSError:
        return None
    if len(head) < 20 or head[:4] != b"\x7fELF" or head[5] != 1:
        return None
    return int.from_bytes(head[18:20], "little")


def runner_for(path):
    """[] when the program at path runs on this machine (or is no ELF
    program), else the command that runs it under qemu-user. Refused when
    the machine has no emulator for it."""
    machine = elf_machine(path)
    if machine is None or machine == HOST_MACHINES.get(platform.machine().lower()):
        return []
    if machine not in EMULATED:
        raise Refused(f"{path} is a program for another machine (ELF machine {machine}), "
                      "which this driver cannot emulate")
    name, emulator, sysroot = EMULATED[machine]
    # QEMU_LD_PREFIX is qemu-user's own name for that folder.
    sysroot = os.environ.get("QEMU_LD_PREFIX") or sysroot
    found = shutil.which(emulator)
    if found is None or not os.path.isdir(sysroot):
        raise Refused(f"{path} is an {name} program: it runs here under {emulator} with the "
                      f"libraries in {sysroot} (apt-get install qemu-user g++-{name}-linux-gnu)")
    return [found, "-L", sysroot]


def emulated(runner):
    """Whether runner runs the programs under qemu-user."""
    return bool(runner) and os.path.basename(runner[0]).startswith("qemu-")
