"""Builds the Python module kotelix: its engine (kotelix._engine) by CMake
from the checkout it stands in (python/CMakeLists.txt, which builds the
tool's engine beside it), with pybind11 as the system gives it. Offline:
`pip install --no-build-isolation ./python` in a venv that sees the system's
packages (python3 -m venv --system-site-packages)."""
import os
import pathlib
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent


def version():
    """The version of the checkout's CMakeLists.txt, the version's one home."""
    for line in (HERE.parent / "CMakeLists.txt").read_text().splitlines():
        if line.startswith("project(kotelix VERSION "):
            return line.split()[2]
    raise RuntimeError("no version in CMakeLists.txt")


class CMakeBuild(build_ext):
    """Builds each extension as the CMake target of its name."""

    def build_extension(self, ext):
        target = ext.name.split(".")[-1]
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        out = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        jobs = os.environ.get("KOTELIX_BUILD_JOBS", "4")
        subprocess.run(["cmake", "-S", str(HERE), "-B", str(build), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython_EXECUTABLE={sys.executable}",
                        f"-DCMAKE_LIBRARY_OUTPUT_DIRECTORY={out}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", target, "-j", jobs],
                       check=True)


setup(
    name="kotelix",
    version=version(),
    description="kotelix's files of tables as pandas frames, on the tool's own engine",
    packages=["kotelix"],
    ext_modules=[Extension("kotelix._engine", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["pandas", "numpy"],
    zip_safe=False,
)
