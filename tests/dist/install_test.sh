#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets:
# the files and only those, the desktop entry and metainfo through their
# validators, icons of the sizes they claim, the installed program run from
# the prefix and from a moved one (the FIFO pairs the build tree's program
# gives), a man page that documents every command and option the program's
# --help lists, and the bash completion offering them.
# ctest runs it with CMAKE, BUILD, PIXITONE, SOURCE, APP_ID, BINDIR,
# PROGRAM_DIR, DATADIR, MANDIR and ICON_SIZES set (tests/dist/CMakeLists.txt).
set -euo pipefail

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

prefix=$scratch/prefix
"$CMAKE" --install "$BUILD" --prefix "$prefix" >"$scratch/install.log" || {
  cat "$scratch/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
}

# The tree.
{
  echo "$BINDIR/pixitone"
  echo "$PROGRAM_DIR/pixitone-arm9.so"
  echo "$PROGRAM_DIR/pixitone-arm7.so"
  echo "$DATADIR/applications/$APP_ID.desktop"
  echo "$DATADIR/metainfo/$APP_ID.metainfo.xml"
  echo "$DATADIR/bash-completion/completions/pixitone"
  echo "$MANDIR/man1/pixitone.1"
  echo "$DATADIR/icons/hicolor/scalable/apps/$APP_ID.svg"
  for size in $ICON_SIZES; do echo "$DATADIR/icons/hicolor/${size}x$size/apps/$APP_ID.png"; done
} | sort >"$scratch/expected"
(cd "$prefix" && find . -type f -o -type l) | sed 's|^\./||' | sort >"$scratch/installed"
if ! diff -u "$scratch/expected" "$scratch/installed"; then fail "the installed files are not the expected ones"; fi
echo "installed $(wc -l <"$scratch/installed") files:"
sed 's/^/  /' "$scratch/installed"
[ -x "$prefix/$BINDIR/pixitone" ] || fail "$BINDIR/pixitone is not executable"

# Icons: PNG signature, the size in the name, 8-bit RGBA.
for size in $ICON_SIZES; do
  icon=$prefix/$DATADIR/icons/hicolor/${size}x$size/apps/$APP_ID.png
  [ -f "$icon" ] || continue
  header=$(od -An -tx1 -N26 "$icon" | tr -d ' \n')
  want=$(printf '89504e470d0a1a0a0000000d49484452%08x%08x0806' "$size" "$size")
  [ "$header" = "$want" ] || fail "$icon: header $header, expected a ${size}x$size RGBA PNG ($want)"
done
svg=$prefix/$DATADIR/icons/hicolor/scalable/apps/$APP_ID.svg
grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" && grep -q '</svg>' "$svg" || fail "$svg is not an SVG"

# The validators, and the desktop entry's names.
desktop=$prefix/$DATADIR/applications/$APP_ID.desktop
metainfo=$prefix/$DATADIR/metainfo/$APP_ID.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate --no-net $metainfo"
grep -qx "Icon=$APP_ID" "$desktop" || fail "the desktop entry does not name the icon $APP_ID"
grep -qE "^Exec=pixitone( |$)" "$desktop" || fail "the desktop entry does not run pixitone"
grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $APP_ID.desktop"
version=$("$PIXITONE" --version | awk '{print $2}')
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "the metainfo's newest release is \"$newest\", the program is $version"

# The installed program, from its prefix and from a moved one: the same
# pairs as the build tree's.
installed=$prefix/$BINDIR/pixitone
(cd "$scratch" && "$PIXITONE" run "$SOURCE/examples/scale.script" --fifo built.fifo)
(cd "$scratch" && "$installed" run "$SOURCE/examples/scale.script" --fifo installed.fifo) ||
  fail "the installed pixitone does not run"
[ -s "$scratch/built.fifo" ] || fail "the build tree's pixitone wrote no pairs"
cmp "$scratch/built.fifo" "$scratch/installed.fifo" || fail "the installed pixitone gives other pairs"
mv "$prefix" "$scratch/moved"
prefix=$scratch/moved
(cd "$scratch" && "$prefix/$BINDIR/pixitone" run "$SOURCE/examples/scale.script" --fifo moved.fifo) ||
  fail "pixitone in a moved prefix does not run"
cmp "$scratch/built.fifo" "$scratch/moved.fifo" || fail "pixitone in a moved prefix gives other pairs"
installed=$prefix/$BINDIR/pixitone
# A program missing from the prefix: a clean failure naming where it belongs.
mv "$prefix/$PROGRAM_DIR/pixitone-arm9.so" "$scratch/arm9.so"
status=0
(cd "$scratch" && "$installed" run "$SOURCE/examples/scale.script" --fifo missing.fifo 2>missing.txt) || status=$?
[ "$status" -eq 1 ] || fail "pixitone without its arm9 program exits $status, expected 1"
grep -qF "$prefix/$PROGRAM_DIR/pixitone-arm9.so" "$scratch/missing.txt" ||
  fail "the message for a missing program does not name $PROGRAM_DIR: $(cat "$scratch/missing.txt")"
mv "$scratch/arm9.so" "$prefix/$PROGRAM_DIR/pixitone-arm9.so"

# The man page: every command has a section, and every option a command's
# --help lists is named in that section (the program's own in OPTIONS);
# -h and --help, which every command has, in OPTIONS. groff finds nothing
# to warn about.
page=$prefix/$MANDIR/man1/pixitone.1
warnings=$(groff -t -man -ww -z "$page" 2>&1) || true
[ -z "$warnings" ] || fail "groff warns about the man page: $warnings"
plain=$scratch/page.txt
sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page" >"$plain"
section() { # the lines of section "$1" (.SH or .SS), up to the next heading
  awk -v name="$1" '/^\.S[HS] / { gsub(/"/, "", $2); on = ($2 == name); next } on' "$plain"
}
options() { # the option names in a --help text
  grep -oE '(^|[][ ,])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[][ ,]//' | sort -u
}
names() { # whether text $2 names option $1 as a word
  grep -qE -- "(^|[^A-Za-z0-9-])$1([^A-Za-z0-9-]|$)" <<<"$2"
}
top_help=$("$installed" --help)
commands=$(awk '/^Subcommands:/ { on = 1; next } on && NF == 0 { on = 0 } on { print $1 }' <<<"$top_help")
[ -n "$commands" ] || fail "pixitone --help lists no commands"
top_section=$(section OPTIONS)
for option in $(options <<<"$top_help"); do
  names "$option" "$top_section" || fail "the man page's OPTIONS do not name $option (pixitone --help)"
done
for command in $commands; do
  text=$(section "$command")
  [ -n "$text" ] || fail "the man page has no section for the command $command"
  for option in $("$installed" "$command" --help | options); do
    case $option in -h | --help) continue ;; esac
    names "$option" "$text" || fail "the man page's $command section does not name $option (pixitone $command --help)"
  done
done

# The completion, as bash runs it for the installed program.
completion=$prefix/$DATADIR/bash-completion/completions/pixitone
complete_words() { # the completions of the words given, the last one being completed
  PATH="$prefix/$BINDIR:$PATH" bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pixitone
    printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@"
}
expect_completion() { # WANT WORDS...: the completions, space-separated
  local want=$1 got
  shift
  got=$(complete_words "$@" | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$want" ] || fail "completing \"$*\": got \"$got\", expected \"$want\""
}
expect_completion "$(echo $commands)" pixitone ""
expect_completion "run" pixitone --arm9 x.so ru
expect_completion "--frames --from --fifo" pixitone run --f
expect_completion "--fullscreen" pixitone play --fu
expect_completion "$(echo $commands)" pixitone help ""
mkdir "$scratch/outputs"
expect_completion "$scratch/outputs" pixitone run song.script --wav "$scratch/out"
expect_completion "$scratch/outputs" pixitone run song.script --wav = "$scratch/out"
for command in $commands; do
  want=$("$installed" "$command" --help | awk '/^ +-/ { n = split($1, a, ","); for (i = 1; i <= n; i++) if (a[i] ~ /^--/) print a[i] }' | sort)
  got=$(complete_words pixitone "$command" -- | sort)
  [ "$got" = "$want" ] || fail "completing \"pixitone $command --\": got $(echo $got), expected $(echo $want)"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install: all checks passed"
