"""What a check of a built Windows program does when something it reads is
not there: fail where the suite requires the Windows builds
(KONNEKTOR_REQUIRE_WINDOWS, as ./dev test sets), else skip with CTest's
skip code, saying what is missing."""
import os

SKIP = 77


def missing(what, how):
    """The exit code for a missing `what`; `how` says where it comes from."""
    if os.environ.get("KONNEKTOR_REQUIRE_WINDOWS"):
        print(f"{what} is missing")
        return 1
    print(f"skipped: no {what} ({how})")
    return SKIP
