#!/usr/bin/env bash
# Console checks: the ROM in DeSmuME under Xvfb beside the host runner, one
# PASS or FAIL line per check (tests/platform/ds/console_checks.py says which and how).
exec /usr/bin/python3 "$(dirname "$0")/../tests/platform/ds/console_checks.py" "$@"
