# Settings shared by the module's tests: hypothesis without a database in the
# source tree and without deadlines (the suite runs beside others), and the
# command these tests compare the module with.
import os
import shutil

import pytest

try:
    from hypothesis import settings
except ImportError:
    pass
else:
    settings.register_profile("ruskod", database=None, deadline=None, max_examples=200)
    settings.load_profile("ruskod")


@pytest.fixture(scope="session")
def ruskod_binary():
    """The ruskod command: RUSKOD_BINARY (ctest sets it), else the one on the PATH."""
    path = os.environ.get("RUSKOD_BINARY") or shutil.which("ruskod")
    if not path:
        pytest.skip("no ruskod command: set RUSKOD_BINARY to build/ruskod")
    return path
