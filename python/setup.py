"""Builds the extension with the project's CMake build, which compiles the
library, and installs the package as that build lays it out: the modules,
the extension and a copy of libzarnix beside it, which the extension finds
through its run path ($ORIGIN). The CMake build goes to the build folder
setuptools gives (build/temp.*/cmake under python/), apart from the tree's
build/; CMAKE_BUILD_PARALLEL_LEVEL sets its jobs (default: every CPU)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = Path(__file__).resolve().parent.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(TOP), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=OFF", "-DZARNIX_BUILD_BENCH=OFF",
                        f"-DPYTHON_EXECUTABLE={sys.executable}",
                        f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "zarnix_python_package",
                        "-j", jobs], check=True)
        built = build / "python" / "zarnix"
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        extension = next(built.glob("_zarnix*.so"))
        shutil.copy2(extension, target)
        for library in built.glob("libzarnix.so*"):
            shutil.copy2(library, target.parent / library.name)


setup(ext_modules=[Extension("zarnix._zarnix", sources=[])], cmdclass={"build_ext": CMakeBuild})
