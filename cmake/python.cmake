# Looks for what the Python module's tests need, as RUSKOD_BUILD_PYTHON asks,
# and sets RUSKOD_PYTHON to whether python/ is built: an interpreter with its
# development files (Python.h) and pytest. Debian's /usr/bin/python3 is taken
# before any other python3 on the PATH, since it is the one that sees
# Debian's pytest, hypothesis and dask; -DPython3_EXECUTABLE=... picks another.
set(RUSKOD_PYTHON FALSE)
if(RUSKOD_BUILD_PYTHON STREQUAL "" OR RUSKOD_BUILD_PYTHON STREQUAL "AUTO" OR RUSKOD_BUILD_PYTHON)
  if(EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python interpreter of the module's tests")
  endif()
  find_package(Python3 3.10 QUIET COMPONENTS Interpreter Development.Module)
  set(missing "")
  if(NOT Python3_Interpreter_FOUND OR NOT Python3_Development.Module_FOUND)
    set(missing "Python's development files")
  else()
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import pytest"
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(missing "pytest")
    endif()
  endif()
  if(missing STREQUAL "")
    set(RUSKOD_PYTHON TRUE)
    message(STATUS "ruskod: Python module tested with ${Python3_EXECUTABLE} (${Python3_VERSION})")
  elseif(RUSKOD_BUILD_PYTHON STREQUAL "" OR RUSKOD_BUILD_PYTHON STREQUAL "AUTO")
    message(STATUS "ruskod: ${missing} not found, Python module skipped (Debian: python3-dev python3-pytest)")
  else()
    message(FATAL_ERROR "ruskod: ${missing} not found, but RUSKOD_BUILD_PYTHON=${RUSKOD_BUILD_PYTHON} asks for "
                        "the Python module (Debian: python3-dev python3-pytest)")
  endif()
endif()
