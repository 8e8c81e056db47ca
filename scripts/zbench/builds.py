"""What a build is and holds: the build tree a folder comes from (compiler,
build type, source commit, target, FFTW), the libzarnix the programs load
and its record (path, SONAME, size, SHA-256), what the library chose at run
time (zarnix_info), whether another build's library can be loaded and is
zarnix, and a peer's program with the libraries it uses. Read only.
Standard library only."""

import hashlib
import os
import re
import shutil
import subprocess
import sys

from .system_text import command_output, read_text

LIBRARY = "libzarnix.so.1"
# The functions of the library that the programs call: a library that lacks
# one is not zarnix, and the programs would not start on it.
ENTRY_POINTS = ("zarnix_malloc", "zarnix_free", "create_chzt_plan_fact_d", "chzt_with_plan_fact_d",
                "destroy_chzt_plan_d", "create_gga_plan_d", "gga_with_plan_d", "destroy_gga_plan_d",
                "gga_d")


def not_runnable(path):
    """Why the file at path cannot be run as a program, or None."""
    if not os.path.exists(path):
        return "there is no file there"
    if os.path.isdir(path):
        return "it is a folder"
    if not os.access(path, os.X_OK):
        return f"it is not executable (chmod +x {path})"
    return None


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


# Asked in a child process, under the peers' environment, so that OpenBLAS
# picks its kernel as it does for them (it honours OPENBLAS_CORETYPE).
_BLAS_QUERY = """import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
for name in ("openblas_get_config", "openblas_get_corename"):
    getattr(lib, name).restype = ctypes.c_char_p
    print(getattr(lib, name)().decode())"""
_FFTW_QUERY = """import ctypes, sys
print((ctypes.c_char * 64).in_dll(ctypes.CDLL(sys.argv[1]), "fftw_version").value.decode())"""
_PYTHON_QUERY = """import sys, numpy, scipy
print(sys.version.split()[0]); print(numpy.__version__); print(scipy.__version__)"""


def shared_libraries(program, env):
    """{soname: path} of the shared libraries that program itself names
    (not those of its libraries), as the loader resolves them."""
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                            command_output(["readelf", "-d", program], first_line=False) or ""))
    text = command_output(["ldd", program], env=env, first_line=False) or ""
    return {m.group(1): os.path.realpath(m.group(2))
            for m in re.finditer(r"^\s*(\S+) => (/\S+)", text, re.M) if m.group(1) in needed}


def interpreter(program):
    """The interpreter a script names on its first line, or None."""
    try:
        with open(program, "rb") as f:
            first = f.readline(200)
    except OSError:
        return None
    return first[2:].decode(errors="replace").split()[0] if first.startswith(b"#!") else None


def peer_record(program, env, uses=None, fftw_linked_in=None):
    """meta.json's record of a peer: its path and SHA-256, and the libraries
    it uses (those of uses, or every one it names when None) with their
    versions: FFTW, OpenBLAS with the kernel it chose, Python with NumPy and
    SciPy, libzarnix (whose allocator the C++ peers take). An FFTW peer that
    names no libfftw3 has the build's FFTW linked in: fftw_linked_in is its
    version."""
    wanted = lambda what: uses is None or what in uses  # noqa: E731
    record = {"path": os.path.realpath(program), "sha256": sha256(program)}
    python = interpreter(program)
    if python and wanted("python"):
        out = command_output([python, "-c", _PYTHON_QUERY], env=env, first_line=False)
        versions = out.splitlines() if out else []
        record["python"] = {"path": python, **dict(zip(("version", "numpy", "scipy"), versions))}
        return record
    for soname, path in shared_libraries(program, env).items():
        if soname.startswith("libfftw3.") and wanted("fftw"):
            record["fftw"] = {"path": path, "version": command_output(
                [sys.executable, "-c", _FFTW_QUERY, path], env=env) or "unknown"}
        elif soname.startswith("libopenblas") and wanted("openblas"):
            out = command_output([sys.executable, "-c", _BLAS_QUERY, path], env=env, first_line=False)
            config, core = (out.splitlines() + ["unknown", "unknown"])[:2] if out else ("unknown", "unknown")
            record["openblas"] = {"path": path, "config": config, "core": core,
                                  "OPENBLAS_CORETYPE": env.get("OPENBLAS_CORETYPE")}
        elif soname == LIBRARY and uses is None:
            record["zarnix"] = path
    if wanted("fftw") and uses is not None and "fftw" not in record:
        record["fftw"] = {"path": "linked in", "version": fftw_linked_in or "unknown"}
    return record
