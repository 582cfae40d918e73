# Builds the Python module ruskod (python/ruskod/) with the C library compiled into it, by setuptools alone:
#   /usr/bin/python3 -m venv --system-site-packages VENV && VENV/bin/pip install --no-build-isolation .
# The C++ sources of the library are those CMake builds into it (src/recode/, src/detect/, src/library/),
# with the same standard and the same hidden symbols; the version is the project's, from CMakeLists.txt.
import concurrent.futures
import os
import re
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
LIBRARY_SOURCES = sorted(
    str(path.relative_to(ROOT))
    for unit in ("src/recode", "src/detect", "src/library")
    for path in (ROOT / unit).rglob("*.cpp")
)
CXX_FLAGS = ["-std=c++20", "-fvisibility=hidden", "-fvisibility-inlines-hidden"]
# As in CMakeLists.txt: GCC's vector form of this loop is slower than the plain one.
FILE_FLAGS = {"src/recode/recode.cpp": ["-fno-tree-vectorize"]}


def project_version():
    """The version in CMakeLists.txt's project() call, as (major, minor, patch)."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*ruskod\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", text)
    if match is None:
        raise RuntimeError("no project(ruskod VERSION x.y.z) in CMakeLists.txt")
    return match.groups()


class BuildLibraryAndModule(build_ext):
    """Writes include/ruskod/version.h as CMake would, compiles the library's
    C++ sources in parallel, and links them into the extension module."""

    def build_extension(self, ext):
        generated = Path(self.build_temp) / "include"
        header = generated / "ruskod" / "version.h"
        major, minor, patch = project_version()
        text = (ROOT / "include/ruskod/version.h.in").read_text(encoding="utf-8")
        for name, value in (("MAJOR", major), ("MINOR", minor), ("PATCH", patch)):
            text = text.replace(f"@PROJECT_VERSION_{name}@", value)
        text = text.replace("@PROJECT_VERSION@", f"{major}.{minor}.{patch}")
        header.parent.mkdir(parents=True, exist_ok=True)
        if not header.exists() or header.read_text(encoding="utf-8") != text:
            header.write_text(text, encoding="utf-8")
        ext.include_dirs = ["include", "src", str(generated)]

        def compile_one(source):
            return self.compiler.compile(
                [source],
                output_dir=self.build_temp,
                include_dirs=ext.include_dirs,
                extra_postargs=CXX_FLAGS + FILE_FLAGS.get(source, []),
                depends=[str(header)],
            )

        jobs = self.parallel if isinstance(self.parallel, int) and self.parallel > 0 else os.cpu_count() or 1
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(jobs, 8)) as pool:
            ext.extra_objects = [obj for objects in pool.map(compile_one, LIBRARY_SOURCES) for obj in objects]
        super().build_extension(ext)


setup(
    version=".".join(project_version()),
    package_dir={"": "python"},
    packages=["ruskod"],
    package_data={"ruskod": ["py.typed", "*.pyi"]},
    include_package_data=False,
    ext_modules=[
        Extension(
            "ruskod._ruskod",
            sources=["python/ruskod/_ruskod.c"],
            depends=LIBRARY_SOURCES + ["include/ruskod/ruskod.h"],
            language="c++",
            # Only the module's entry point is exported; the library's functions stay inside it.
            extra_link_args=["-Wl,--version-script=python/module.map"],
        )
    ],
    cmdclass={"build_ext": BuildLibraryAndModule},
    # Apart from CMake's build/ tree.
    options={"build": {"build_base": "build-python"}},
)
