#!/usr/bin/env bash
# Console checks: the ROM in DeSmuME under Xvfb beside the host runner, one
# PASS or FAIL line per check (tests/platform/ds/console_checks.py says which and how).
#
#   scripts/test-ds.sh                       every check
#   scripts/test-ds.sh --self-test           the lid check's decision on recorded readings only
#   scripts/test-ds.sh --measure-lid cli|gtk what DeSmuME's lid key does, frame by frame
exec /usr/bin/python3 "$(dirname "$0")/../tests/platform/ds/console_checks.py" "$@"
