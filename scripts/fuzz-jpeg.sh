#!/usr/bin/env bash
# The JPEG decoder's fuzzer (scripts/fuzz.sh jpeg): PIXITONE_FUZZ_FORM=narrow
# fuzzes the decoder's narrow form, the console's.
# Usage: scripts/fuzz-jpeg.sh SECONDS [extra libFuzzer options]
exec "$(dirname "$0")/fuzz.sh" jpeg "$@"
