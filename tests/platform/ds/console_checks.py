#!/usr/bin/python3
"""Console checks: builds build/pixitone.nds and runs it headless in DeSmuME
(Xvfb), next to the host runner build/pixitone on the same input, and prints
one PASS or FAIL line per check. Exits non-zero if any check fails.

Input reaches DeSmuME through its SDL window (xdotool keys and mouse): the
Debian build (0.9.11) cannot play .dsm movies (its command-line front end
ignores --play-movie, the GTK one aborts on an assertion as soon as a movie
plays; the movie check shows which). Without frame-exact input, every
comparison is made in a steady state that does not depend on the frame: the
marker row of the console (row 3, whose asterisk moves one column per frame)
is masked, everything else must match.

Every emulator run has a timeout; the whole run stays within a few minutes.
With --self-test only the lid check's decision runs, on recorded readings
(no emulator needed); a full run starts with it too. --measure-lid cli (or
gtk) records instead what DeSmuME's lid key does in that front end, frame
by frame (measure_lid says how).

Environment: PIXITONE_HOST_RUNNER (the host runner, build/pixitone by
default), PIXITONE_DS_DISPLAY (":N") and PIXITONE_DS_PORT_BASE pick the
runner, the display and the debugger ports where several runs share a
machine.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
OUT = ROOT / "build" / "test-ds"
ROM = ROOT / "build" / "pixitone.nds"
ARM9_ELF = ROOT / "build-ds" / "arm9.elf"
ARM7_ELF = ROOT / "build-ds" / "arm7.elf"
HOST_TOOLS = ROOT / "build-ds-host"
MEASURE = OUT / "ds-measure"

# Desmume-cli's keys (Debian 0.9.11): x is A, a is Y. Keyboard events reach
# the window under the pointer (no window manager), sent through XTEST;
# events sent to the window directly are ignored.
KEY_A = "x"
KEY_Y = "a"

# Channel 8-11 control words and the sound master control, with the number
# of hex digits each is compared in.
SOUND_REGISTERS = [("4000480", 8), ("4000490", 8), ("40004a0", 8), ("40004b0", 8), ("4000500", 4)]


class Finished(Exception):
    """Ends the run early (a check that everything after it needs failed)."""


# --- report ---------------------------------------------------------------


class Report:
    def __init__(self):
        self.passes = 0
        self.failures = 0

    def passed(self, name, message=""):
        print(f"PASS {name}" + (f": {message}" if message else ""))
        self.passes += 1

    def failed(self, name, message=""):
        print(f"FAIL {name}" + (f": {message}" if message else ""))
        self.failures += 1

    def fatal(self, name, message):
        self.failed(name, message)
        raise Finished()

    def check(self, condition, name, good, bad):
        if condition:
            self.passed(name, good)
        else:
            self.failed(name, bad)
        return condition

    @staticmethod
    def info(message):
        print(f"INFO {message}")

    def finish(self):
        print(f"test-ds: {self.passes} passed, {self.failures} failed")
        return 0 if self.failures == 0 else 1


report = Report()


# --- small helpers --------------------------------------------------------


def run(command, log=None, timeout=None, env=None):
    """Runs COMMAND (a list), its output into LOG (a path) or captured;
    returns (exit status, captured output)."""
    if timeout is not None:
        command = ["timeout", str(timeout)] + [str(part) for part in command]
    command = [str(part) for part in command]
    try:
        if log is not None:
            with open(log, "wb") as out:
                status = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, env=env).returncode
            return status, ""
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        return result.returncode, result.stdout.decode(errors="replace")
    except OSError as error:
        return 127, str(error)


def output_of(command):
    """Standard output of COMMAND, or "" when it cannot run."""
    try:
        return subprocess.run([str(part) for part in command], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
    except OSError:
        return ""


def read_text(path):
    try:
        return Path(path).read_text(errors="replace")
    except OSError:
        return ""


def first_fields(text):
    """The first field of each line, as awk '{print $1}' gives them."""
    return [line.split()[0] for line in text.splitlines() if line.split()]


def awk_number(text):
    """TEXT as a number the way awk reads one: its numeric prefix, else 0."""
    match = re.match(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?", text)
    return float(match.group(0)) if match else 0.0


def within(a, b, tolerance):
    """True when A and B (number strings) differ by at most TOLERANCE of B."""
    try:
        a, b = float(a), float(b)
        return b != 0 and abs((a - b) / b) <= tolerance
    except ValueError:
        return False


def symbols(elf, demangle):
    """The ELF's symbols as a name -> hex address dict (first one of a name)."""
    command = ["arm-none-eabi-nm"] + (["-C"] if demangle else []) + [elf]
    table = {}
    for line in output_of(command).splitlines():
        fields = line.split(None, 2)
        if len(fields) == 3:
            table.setdefault(fields[2], fields[0])
    return table


def gdb_lines(log, keyword):
    """Fields of the lines of a gdb log that start with KEYWORD, the
    prompts gdb writes in front of them removed."""
    return gdb_text_lines(read_text(log), keyword)


def gdb_text_lines(text, keyword):
    """gdb_lines on the text of a log."""
    lines = []
    for line in text.splitlines():
        line = re.sub(r"^(\(gdb\) )*", "", line)
        fields = line.split()
        if fields and fields[0] == keyword:
            lines.append(fields)
    return lines


def trace_writes(trace, cpu):
    """(frame, address, width, value) of each register write of CPU in a
    host trace (lines 'frame line cpu address width value')."""
    writes = []
    for line in read_text(trace).splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[2] == cpu:
            fields += [""] * (6 - len(fields))
            writes.append((awk_number(fields[0]), fields[3], fields[4], fields[5]))
    return writes


def last_write(trace, address_pattern, frame):
    """The value of the sound processor's last write whose address (lower
    case) matches ADDRESS_PATTERN up to FRAME, lower case without 0x; None
    without one."""
    value = None
    for when, address, _, written in trace_writes(trace, "arm7"):
        if re.fullmatch(address_pattern, address.lower()) and when <= frame:
            value = written
    if value is None:
        return None
    return re.sub(r"^0x", "", value).lower()


# --- processes: display, emulator, debugger -------------------------------


def end_process(process):
    """Ends PROCESS (a timeout wrapper or a program) and its children. An
    emulator whose debugger stub still waits on a connection ignores the
    signal that the wrapper passes on: after two seconds the children and
    the wrapper are ended for good."""
    if process.poll() is not None:
        return
    children = output_of(["ps", "-o", "pid=", "--ppid", process.pid]).split()
    process.terminate()
    try:
        process.wait(timeout=2)
    except subprocess.TimeoutExpired:
        for child in children:
            try:
                os.kill(int(child), signal.SIGKILL)
            except OSError:
                pass
        process.kill()
        process.wait()


class Processes:
    """Every process still running in the background, ended on the way out."""

    def __init__(self):
        self.running = []

    def add(self, process):
        self.running.append(process)
        return process

    def end(self, process):
        if process in self.running:
            self.running.remove(process)
        end_process(process)

    def end_all(self):
        for process in reversed(list(self.running)):
            self.end(process)


processes = Processes()


def start_display():
    """Starts Xvfb on a free display (or PIXITONE_DS_DISPLAY) and makes it
    this process's DISPLAY; waits until it answers a client (on a loaded
    machine that takes seconds)."""
    display = os.environ.get("PIXITONE_DS_DISPLAY", "")
    if not display:
        for n in range(90, 121):
            if not Path(f"/tmp/.X{n}-lock").exists() and not Path(f"/tmp/.X11-unix/X{n}").exists():
                display = f":{n}"
                break
    if not display:
        report.fatal("xvfb", "no free display number")
    with open(OUT / "xvfb.log", "wb") as log:
        xvfb = processes.add(subprocess.Popen(["Xvfb", display, "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                                              stdout=log, stderr=subprocess.STDOUT))
    os.environ["DISPLAY"] = display

    def answers():
        return run(["xdotool", "getdisplaygeometry"])[0] == 0

    for _ in range(50):
        if answers() or xvfb.poll() is not None:
            break
        time.sleep(0.2)
    if not answers():
        report.fatal("xvfb", f"Xvfb did not start ({OUT}/xvfb.log)")


class Emulator:
    """Desmume-cli on the ROM under a 120 s timeout. On this loaded machine
    DeSmuME now and then fails to open the display that other clients reach
    (its log then says so at once): it is started again, up to three times."""

    def __init__(self, desmume, log, options, sound_file=None):
        self.process = None
        env = dict(os.environ)
        if sound_file is not None:
            env["SDL_AUDIODRIVER"] = "disk"
            env["SDL_DISKAUDIOFILE"] = str(sound_file)
        for attempt in (1, 2, 3):
            with open(log, "wb") as out:
                command = ["timeout", "120", desmume, "--load-type=1"] + options + [str(ROM)]
                self.process = processes.add(subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, env=env))
            time.sleep(1)
            if "Couldn't open X11 display" not in read_text(log):
                return
            report.info(f"DeSmuME could not open the display {os.environ['DISPLAY']} (attempt {attempt} of 3)")
            self.stop()

    def stop(self):
        if self.process is None:
            return
        process, self.process = self.process, None
        processes.end(process)


class Gdb:
    """Gdb-multiarch fed line by line (its commands run while the emulator
    does), its output into LOG, under TIMEOUT seconds."""

    def __init__(self, log, timeout, architecture, port):
        self.log = log
        with open(log, "wb") as out:
            self.process = processes.add(subprocess.Popen(
                ["timeout", str(timeout), "gdb-multiarch", "-q", "-nx"], stdin=subprocess.PIPE, stdout=out,
                stderr=subprocess.STDOUT))
        self.send("set pagination off", "set confirm off", f"set architecture {architecture}",
                  f"target remote 127.0.0.1:{port}", "continue &")

    def send(self, *commands):
        try:
            self.process.stdin.write("".join(command + "\n" for command in commands).encode())
            self.process.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass  # gdb has gone: what it wrote so far is in the log

    def interrupt(self, pause):
        self.send("interrupt")
        time.sleep(pause)

    def quit(self):
        self.send("kill", "quit")

    def close(self):
        try:
            self.process.stdin.close()
        except (BrokenPipeError, ValueError):
            pass

    def end(self):
        self.close()
        processes.end(self.process)

    def lines(self, keyword):
        return gdb_lines(self.log, keyword)


def desmume_window():
    ids = output_of(["xdotool", "search", "--name", "Desmume"]).split()
    return ids[0] if ids else ""


def wait_window():
    for _ in range(50):
        window = desmume_window()
        if window:
            return window
        time.sleep(0.2)
    return ""


def xdotool(*arguments):
    subprocess.run(["xdotool"] + [str(argument) for argument in arguments], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


# --- screens --------------------------------------------------------------


def screenshot(path):
    """Both screens as the emulator's window shows them: upper at y 0-191,
    lower at 192-383."""
    run(["import", "-window", "root", "-crop", "256x384+0+0", "+repage", path])


def differing_pixels(a, b, tag):
    """Number of pixels that differ at 5-bit precision per channel, with
    console row 3 (pixel rows 24-31 of the upper screen: the moving marker)
    left out. Anything but a plain count (unreadable file, wrong size) is a
    mismatch: 999999."""
    raw = []
    for image, side in ((a, "a"), (b, "b")):
        target = OUT / f"{tag}-{side}.rgb"
        status, _ = run(["convert", image, "-alpha", "off", "-crop", "256x384+0+0", "+repage", "-depth", "8",
                         f"rgb:{target}"])
        if status != 0:
            return "999999"
        raw.append(target)
    counts = first_fields(output_of([MEASURE, "screens", raw[0], raw[1], 24, 31]))
    return counts[0] if len(counts) == 1 and counts[0].isdigit() else "999999"


def wait_for_screen(host_png, tag, seconds):
    """Polls the emulator's screens until they equal the host's picture or
    SECONDS pass; returns the last count of differing pixels."""
    difference = "999999"
    for _ in range(seconds * 2):
        screenshot(OUT / f"{tag}-desmume.png")
        difference = differing_pixels(OUT / f"{tag}-desmume.png", host_png, tag)
        if difference == "0":
            break
        time.sleep(0.5)
    return difference


# --- the checks -----------------------------------------------------------


class Context:
    """What the checks share: tools found, the host runner, ports."""

    def __init__(self):
        self.desmume = shutil.which("desmume-cli") or shutil.which("/usr/games/desmume-cli")
        self.desmume_gtk = shutil.which("desmume") or shutil.which("/usr/games/desmume")
        self.runner = Path(os.environ.get("PIXITONE_HOST_RUNNER", str(ROOT / "build" / "pixitone")))
        self.have_runner = os.access(self.runner, os.X_OK)
        port_base = os.environ.get("PIXITONE_DS_PORT_BASE", "")
        self.port_base = int(port_base) if port_base else 20000 + os.getpid() % 20000
        self.arm9 = {}
        self.arm9_demangled = {}
        self.mpu_words = []


def check_rom_build():
    status, _ = run([ROOT / "scripts" / "build-rom.sh"], log=OUT / "build-rom.log")
    if status == 0:
        report.passed("rom-build", "build/pixitone.nds")
        return
    print("\n".join(read_text(OUT / "build-rom.log").splitlines()[-20:]))
    report.fatal("rom-build", f"scripts/build-rom.sh failed (log: {OUT}/build-rom.log)")


def build_host_tools():
    status, _ = run(["cmake", "--build", HOST_TOOLS, "--target", "pixitone-script-to-dsm", "pixitone-rom-check"],
                    log=OUT / "host-tools.log")
    if status != 0:
        report.fatal("host-tools", "pixitone-script-to-dsm or pixitone-rom-check does not build")


def check_rom_image():
    """Header and banner against the documented layout (a checker written
    apart from the packer), then the banner's icon as the checker renders it
    from the ROM's bytes against the icon generator's committed picture."""
    listing = OUT / "rom-check.txt"
    icon = OUT / "banner-icon.png"
    committed = ROOT / "tools" / "banner_icon" / "banner_icon.png"
    status, _ = run([HOST_TOOLS / "rom_checker" / "pixitone-rom-check", ROM, "--icon-png", icon], log=listing)
    lines = read_text(listing).splitlines()
    summary = f"{lines[-1] if lines else ''} ({listing})"
    if status == 0:
        report.passed("rom-check", summary)
    else:
        for line in lines:
            if "FAIL" in line:
                print(line)
        report.failed("rom-check", summary)

    _, difference = run(["compare", "-metric", "AE", icon, committed, "null:"])
    difference = difference.rstrip("\n")
    report.check(difference == "0", "banner-icon",
                 "the icon rendered from the ROM equals tools/banner_icon/banner_icon.png",
                 f"{difference or 'no comparison'} pixels differ ({icon}, tools/banner_icon/banner_icon.png)")
    # Both side by side, eight times enlarged, on a blue field that shows the
    # transparent margin: the ROM's icon left, the generator's right.
    subprocess.run(["convert", "(", str(icon), "-background", "#a0c0ff", "-flatten", ")", "(", str(committed),
                    "-background", "#a0c0ff", "-flatten", ")", "-filter", "point", "-resize", "800%", "+append",
                    str(OUT / "banner-icon-side-by-side.png")], stderr=subprocess.DEVNULL)
    titles = [re.sub(r"^.*English title +", "", line) for line in lines
              if re.match(r"\s*0x\S*\s+English\s+title(\s|$)", line)]
    report.info("banner title " + "\n".join(titles))


def check_tools(ctx):
    if not ctx.desmume:
        print("SKIP emulator checks: DeSmuME (desmume-cli, Debian package desmume) is not installed and "
              "scripts/setup.sh could not install it")
        raise Finished()
    for tool in ["Xvfb", "xdotool", "gdb-multiarch", "import", "compare", "convert", "g++"]:
        if not shutil.which(tool):
            report.fatal("tools", f"{tool} is missing (scripts/setup.sh installs it)")
    source = ROOT / "tests" / "platform" / "ds" / "analysis" / "ds_measure.cpp"
    status, output = run(["g++", "-O2", "-std=c++20", "-o", MEASURE, source])
    if status != 0:
        print(output, end="")
        report.fatal("host-tools", "ds-measure does not build")
    if not ctx.have_runner:
        report.info(f"host runner {ctx.runner} is missing: the comparisons with the host fail")


def check_sizes():
    sizes = ROOT / "build" / "pixitone-sizes.txt"
    text = read_text(sizes)
    if not text:
        report.failed("sizes", f"{sizes} missing")
        return
    for line in text.splitlines():
        report.info(f"size {line.strip()}")
    summary = ""
    for line in text.splitlines():
        fields = line.split() + ["0"] * 5
        if fields[0] in ("arm9", "arm7"):
            numbers = [int(awk_number(field)) for field in fields[1:5]]
            summary += "{} code {}, read-only data {}, data {}, bss {}; ".format(fields[0], *numbers)
    report.passed("sizes", summary)


def check_startup(ctx):
    """Vertical blanks until the frame loop, the power control there and the
    protection unit's settings, read through the main processor's stub."""
    ctx.arm9 = symbols(ARM9_ELF, demangle=False)
    ctx.arm9_demangled = symbols(ARM9_ELF, demangle=True)
    wait_address = ctx.arm9_demangled.get("swiWaitForVBlank()", "")
    frame_address = ctx.arm9_demangled.get("frame", "")
    regions_address = ctx.arm9.get("protection_regions", "")
    port = ctx.port_base + 1
    emulator = Emulator(ctx.desmume, OUT / "desmume-startup.log", ["--disable-sound", f"--arm9gdb={port}"])
    time.sleep(1)
    region_reads = "".join(f'printf " %08x", *(unsigned int*)(0x{regions_address} + {4 * i})\n' for i in range(13))
    (OUT / "startup.gdb").write_text(f"""set pagination off
set confirm off
set architecture armv5te
target remote 127.0.0.1:{port}
break *0x{wait_address}
continue
printf "FRAME_AT_LOOP %d\\n", *(int*)0x{frame_address}
printf "POWCNT1 %x\\n", *(unsigned short*)0x04000304
printf "MPU"
{region_reads}printf "\\n"
kill
""")
    log = OUT / "startup-gdb.log"
    run(["gdb-multiarch", "-q", "-nx", "-batch", "-x", OUT / "startup.gdb"], log=log, timeout=30)
    emulator.stop()

    frames = [fields[1] for fields in gdb_lines(log, "FRAME_AT_LOOP") if len(fields) > 1]
    power = [fields[1] for fields in gdb_lines(log, "POWCNT1") if len(fields) > 1]
    ctx.mpu_words = [fields[1:] for fields in gdb_lines(log, "MPU")]
    startup = frames[0] if len(frames) == 1 and re.fullmatch(r"-?\d+", frames[0]) else None
    if startup is not None and 0 <= int(startup) <= 60:
        report.passed("startup", f"the frame loop starts after {startup} vertical blanks (target: at most 3)")
        if int(startup) > 3:
            report.info(f"start-up target missed in DeSmuME: {startup} vertical blanks during start-up")
    else:
        report.failed("startup", f"frame loop not reached (gdb log: {log})")
    # lcdSwap toggles bit 15 of the start-up value 0x8203.
    power = "\n".join(power)
    report.check(power == "203", "power-control",
                 "POWCNT1 0x0203 in the frame loop (start-up wrote 0x8203, the program toggled bit 15)",
                 f"POWCNT1 reads '{power or 'nothing'}' in the frame loop, expected 203")


SESSION_SCRIPT = """\
# frames in the host's count; DeSmuME gets the same actions through its window
30 touch 45 150
150 lift
200 down Y A
300 touch 45 150
1200 lift
1210 up Y A
1260 down A
1400 up A
"""


def run_host_session(ctx):
    """The same session on the host: boot, touch, record track A, play it."""
    script = OUT / "session.txt"
    script.write_text(SESSION_SCRIPT)
    if not ctx.have_runner:
        return
    shots = {20: "boot", 100: "touch", 260: "waiting", 1190: "full", 1350: "play"}
    command = [ctx.runner, "run", script, "--frames", "1450"]
    for frame, tag in shots.items():
        command += ["--shot", f"{frame}={OUT}/host-{tag}.png"]
    command += ["--trace", OUT / "host-trace.txt", "--wav", OUT / "host.wav", "--console", f"1190={OUT}/host-full.txt"]
    status, _ = run(command, log=OUT / "host-run.log", timeout=300)
    if status != 0:
        report.failed("host-run", f"build/pixitone run exited with {status} (log: {OUT}/host-run.log)")
        ctx.have_runner = False


# Ranges the main processor reaches beyond its own sections and the registers
# the host run saw it write: (begin, end, kind, cached, what).
FIXED_RANGES = """\
04000130 04000132 data no key register, read
04000184 04000186 data no FIFO control, read
04100000 04100004 data no FIFO receive
05000000 05000800 data no palettes
06000000 06040000 data no main engine video memory
06200000 06220000 data no sub engine video memory
027FF000 02800000 data no shared transfer region and firmware settings
0B000000 0B004000 data no data TCM: stacks, BIOS interrupt words
FFFF0000 FFFF1000 both no BIOS: exception vectors, calls
"""


def check_protection_unit(ctx):
    """The settings start-up wrote, read back from the running image, against
    the program's own ranges (its linked sections and stack), the register
    addresses it wrote in the host run, the video memory it fills, the shared
    transfer region, its data TCM and the BIOS: each must be allowed, and
    cached exactly where it is main RAM."""
    settings = OUT / "mpu-settings.txt"
    settings.write_text("".join(" " + " ".join(words) + "\n" for words in ctx.mpu_words))
    accesses = []
    for line in output_of(["arm-none-eabi-objdump", "-h", ARM9_ELF]).splitlines():
        fields = line.split()
        if len(fields) < 4 or not re.fullmatch(r"\.(text|rodata|ARM\.exidx|init_array|data|itcm|bss)", fields[1]):
            continue
        name, size, begin = fields[1], int(fields[2], 16), int(fields[3], 16)
        if size == 0:
            continue
        cached = "yes" if 0x02000000 <= begin < 0x02400000 else "no"
        kind = "both" if name in (".text", ".itcm") else "data"
        accesses.append(f"{begin:08X} {begin + size:08X} {kind} {cached} section {name}")
    stack_top = int(ctx.arm9.get("__system_stack_top", "0"), 16)
    accesses.append(f"{stack_top - 0x10000:08X} {stack_top:08X} data yes system stack")
    written = set()
    for _, address, width, _ in trace_writes(OUT / "host-trace.txt", "arm9"):
        bits = awk_number(width)
        if bits < 8:
            bits *= 8
        written.add((re.sub(r"^0x", "", address.lower()), int(bits / 8)))
    for address, size in sorted(written):
        begin = int(address, 16)
        accesses.append(f"{begin:08X} {begin + size:08X} data no register written")
    (OUT / "mpu-accesses.txt").write_text("\n".join(accesses) + "\n" + FIXED_RANGES)

    check = OUT / "mpu-check.txt"
    word_count = sum(len(words) for words in ctx.mpu_words)
    if word_count == 13 and run([MEASURE, "regions", settings, OUT / "mpu-accesses.txt"], log=check)[0] == 0:
        oks = sum(1 for line in read_text(check).splitlines() if line.startswith("ok"))
        report.passed("protection-unit", f"{oks} region and access checks: every range allowed, cached only in "
                      f"main RAM, no 4 GiB region ({check})")
    else:
        for line in [line for line in read_text(check).splitlines() if "FAIL" in line][:5]:
            print(line)
        report.failed("protection-unit", f"settings '{read_text(settings).rstrip(chr(10))}' ({check})")


def check_movie(ctx):
    """The same session as a DeSmuME movie (for emulators that can play one)."""
    movie = OUT / "session.dsm"
    converter = HOST_TOOLS / "script_to_dsm" / "pixitone-script-to-dsm"
    status = subprocess.run([str(converter), str(OUT / "session.txt"), str(movie), "--frames", "1450", "--rom",
                             "pixitone.nds"]).returncode
    if status == 0:
        frames = sum(1 for line in read_text(movie).splitlines() if line.startswith("|"))
        report.passed("movie", f"{movie} written ({frames} frames)")
    else:
        report.failed("movie", "the script could not be converted")
    if ctx.desmume_gtk:
        log = OUT / "desmume-movie.log"
        run([ctx.desmume_gtk, "--load-type=1", "--disable-sound", f"--play-movie={movie}", ROM], log=log, timeout=8)
        if "validToProcessInput" in read_text(log):
            report.info("movie playback: this DeSmuME aborts when a movie plays (assertion validToProcessInput); "
                        "input goes through the window")


def check_screen(ctx, name, tag, seconds, message):
    """The emulator's screens against host-TAG.png, polled for SECONDS."""
    if not ctx.have_runner:
        return
    difference = wait_for_screen(OUT / f"host-{tag}.png", tag, seconds)
    report.check(difference == "0", name, message,
                 f"{difference} pixels differ ({OUT}/{tag}-desmume.png, {OUT}/host-{tag}.png)")


def read_sound_registers(gdb, tag):
    """Reads the sound processor's channel control words (8 to 11) and the
    master control. DeSmuME 0.9.11's debugger stub crashes the emulator on
    reads of the channel timer registers, so those are not read; the tone's
    frequency is measured from the sound instead."""
    gdb.interrupt(0.4)
    commands = []
    for address, digits in SOUND_REGISTERS:
        width = "int" if digits == 8 else "short"
        commands.append(f'printf "REG {tag} {address} %0{digits}x\\n", *(unsigned {width}*)0x0{address}')
    commands.append(f'printf "TOUCH {tag} %d %d\\n", *(unsigned short*)0x027ff008, *(unsigned short*)0x027ff00a')
    gdb.send(*commands, "continue &")
    time.sleep(0.4)


def compare_registers(gdb, tag, frame):
    bad = ""
    for address, digits in SOUND_REGISTERS:
        readings = [fields[3] for fields in gdb.lines("REG") if len(fields) > 3 and fields[1:3] == [tag, address]]
        got = readings[-1] if readings else ""
        want = last_write(OUT / "host-trace.txt", r"(0x)?0*" + address, frame)
        want = "0" * digits if want is None else want.rjust(digits, "0")
        report.info(f"registers {tag} 0x0{address} desmume {got or 'unread'} host {want}")
        if got != want:
            bad += f" 0x0{address}"
    report.check(not bad, f"registers-{tag}",
                 f"channel 8-11 control and master control equal the host's at frame {frame}",
                 f"differ at{bad}")


def check_session(ctx):
    """One DeSmuME session with sound, the sound processor's debugger and
    window input: screens, registers and the touched note's frequency."""
    sound = OUT / "desmume-sound.raw"
    sound.unlink(missing_ok=True)
    port = ctx.port_base + 2
    emulator = Emulator(ctx.desmume, OUT / "desmume-session.log", [f"--arm7gdb={port}"], sound_file=sound)
    time.sleep(1)
    gdb = Gdb(OUT / "gdb7.log", 150, "armv4t", port)

    boot_ok = False
    window = wait_window()
    if window:
        xdotool("mousemove", "--window", window, 128, 96)
        time.sleep(2.5)
        if ctx.have_runner:
            difference = wait_for_screen(OUT / "host-boot.png", "boot", 10)
            boot_ok = report.check(
                difference == "0", "boot-screens",
                "keyboard picture and console header equal the host's (5-bit channels, marker row masked)",
                f"{difference} pixels differ from the host's frame 20 ({OUT}/boot-desmume.png, {OUT}/host-boot.png)")
        else:
            screenshot(OUT / "boot-desmume.png")
            report.failed("boot-screens", "no host screenshot to compare with")

        # Touch the second column, lower band: 293 Hz on channel 8.
        xdotool("mousemove", "--window", window, 45, 192 + 150, "mousedown", 1)
        time.sleep(1.5)
        read_sound_registers(gdb, "touch")
        check_screen(ctx, "touch-screens", "touch", 3, "screens while touching equal the host's")
        time.sleep(0.5)
        xdotool("mouseup", 1)
        time.sleep(0.5)

        # Track A: Y and A held, first touch, held until the memory is full.
        xdotool("keydown", KEY_Y)
        xdotool("keydown", KEY_A)
        time.sleep(1)
        check_screen(ctx, "record-waiting", "waiting", 4, "console shows the waiting message as on the host")
        xdotool("mousemove", "--window", window, 45, 192 + 150, "mousedown", 1)
        time.sleep(2)
        # 800 frames after the first touch the recorder reports a full memory.
        check_screen(ctx, "record-full", "full", 40, "console after a full recording of track A equals the host's")
        xdotool("mouseup", 1)
        xdotool("keyup", KEY_A)
        xdotool("keyup", KEY_Y)
        time.sleep(1)

        # A held alone keeps track A at its first slot: channel 9 plays the
        # recorded 293 Hz and the console shows the playback line at 0 %.
        xdotool("keydown", KEY_A)
        time.sleep(1.5)
        read_sound_registers(gdb, "play")
        check_screen(ctx, "play-track-a", "play", 4, "console while track A plays equals the host's")
        xdotool("keyup", KEY_A)
        time.sleep(0.5)
    else:
        report.failed("boot-screens", f"DeSmuME did not open its window (log: {OUT}/desmume-session.log)")
    gdb.interrupt(0.3)
    gdb.quit()
    gdb.close()
    time.sleep(0.5)
    gdb.end()
    emulator.stop()

    # The relay's published pixel (shared region 0x027FF008/0x027FF00A) for
    # the stylus put on lower-screen pixel (45, 150): the touch controller
    # reading through the firmware calibration that DeSmuME provides.
    pixels = [" ".join(fields[2:4]) for fields in gdb.lines("TOUCH") if len(fields) > 1 and fields[1] == "touch"]
    pixel = pixels[-1] if pixels else ""
    report.check(pixel == "45 150", "touch-pixel", "the stylus at (45, 150) is published as pixel (45, 150)",
                 f"the stylus at (45, 150) is published as '{pixel or 'nothing'}'")

    if ctx.have_runner and boot_ok:
        compare_registers(gdb, "touch", 100)
        compare_registers(gdb, "play", 1350)

    check_tone(ctx, sound)


def check_tone(ctx, sound):
    """The touched note's frequency in DeSmuME's sound against the host's."""
    if not sound.exists() or sound.stat().st_size == 0:
        report.failed("tone", f"DeSmuME wrote no sound ({sound})")
        return
    desmume_tone = "\n".join(first_fields(output_of([MEASURE, "tone", sound])))
    host_wav = OUT / "host.wav"
    if not (ctx.have_runner and host_wav.exists() and host_wav.stat().st_size > 0):
        report.failed("tone", f"DeSmuME {desmume_tone or 'none'} Hz, no host sound to compare with")
        return
    # The host's touch lasts from frame 30 to 150: measure inside it.
    host_tone = "\n".join(first_fields(output_of([MEASURE, "tone", host_wav, 0.8, 2.3])))
    report.check(within(desmume_tone, host_tone, 0.005), "tone",
                 f"DeSmuME {desmume_tone} Hz, host {host_tone} Hz (within 0.5 %)",
                 f"DeSmuME {desmume_tone or 'none'} Hz, host {host_tone or 'none'} Hz")


CONTROLS_SCRIPT = """\
# two-band mode: (45, 120) is column 1 of the unchanged band, 293 Hz
30 touch 45 120
100 lift
140 down SELECT
141 up SELECT
# four-band mode: (45, 120) is now in the doubling band, 586 Hz
170 touch 45 120
290 lift
320 down UP
321 up UP
350 touch 45 120
410 lift
440 down DOWN
441 up DOWN
480 down DOWN
481 up DOWN
510 touch 45 120
570 lid close
600 lift
610 lid open
"""

# Host frames inside each DeSmuME reading of channel 8: the same step of the
# controls session.
CONTROL_STEPS = [("two-band", 90), ("four-band", 280), ("duty-up", 400), ("duty-down", 560), ("lid-closed", 590)]


def check_controls(ctx):
    """Controls the window cannot pass: Select, and single key frames.

    DeSmuME's window swallows Right Shift (Select), and held keys act every
    31 frames for as long as they are held. Here the main processor's
    debugger stub presses them for exactly one frame: at the entry of
    keysHeld, the frame loop's read of the held-button word, the word gets
    the key's bit. The lid goes through the window: DeSmuME's lid key
    (Backspace) toggles the hinge bit of the sound processor's extra key
    register (see press_lid). The sound processor's stub reads that
    register, the relayed word, channel 8 and the main program's frame
    counter. The host runs the same steps; tones, channel 8's control word
    (duty in bits 24-26) and the lid bit are compared."""
    keys_held_address = ctx.arm9_demangled.get("keysHeld()", "")
    held_keys_address = ctx.arm9_demangled.get("heldKeys", "")
    frame_address = ctx.arm9_demangled.get("frame", "")
    controls = OUT / "controls.txt"
    controls.write_text(CONTROLS_SCRIPT)
    trace = OUT / "controls-trace.txt"
    host_wav = OUT / "controls-host.wav"
    if ctx.have_runner:
        status, _ = run([ctx.runner, "run", controls, "--frames", "640", "--trace", trace, "--wav", host_wav],
                        log=OUT / "controls-host.log", timeout=120)
        if status != 0:
            report.failed("controls-host-run", f"build/pixitone run failed ({OUT}/controls-host.log)")
            ctx.have_runner = False

    port9, port7 = ctx.port_base + 3, ctx.port_base + 4
    sound = OUT / "controls-sound.raw"
    sound.unlink(missing_ok=True)
    emulator = Emulator(ctx.desmume, OUT / "desmume-controls.log", [f"--arm9gdb={port9}", f"--arm7gdb={port7}"],
                        sound_file=sound)
    time.sleep(1)
    gdb7 = Gdb(OUT / "gdb7c.log", 100, "armv4t", port7)
    gdb9 = Gdb(OUT / "gdb9.log", 100, "armv5te", port9)

    def press_for_one_frame(bit):
        """The next keysHeld returns the held-button word with BIT set."""
        gdb9.interrupt(0.2)
        word = f"*(unsigned int*)0x{held_keys_address}"
        gdb9.send(f"tbreak *0x{keys_held_address}", "continue", f"set var {word} = {word} | {bit}",
                  f'printf "PRESSED %x\\n", {word}', "continue &")
        time.sleep(0.7)

    def read_channel(tag):
        """Channel 8's control word, the extra key register, the relayed word
        and the frame counter of the main program (in main RAM, which the
        sound processor reads too)."""
        gdb7.interrupt(0.3)
        gdb7.send(f'printf "CH8 {tag} %08x %04x %04x %d\\n", *(unsigned int*)0x04000480, '
                  f"*(unsigned short*)0x04000136, *(unsigned short*)0x027ff018, *(int*)0x{frame_address}",
                  "continue &")
        time.sleep(0.3)

    def press_lid():
        """One press of DeSmuME's lid key. In DeSmuME 0.9.11 (desmume-cli
        and the GTK front end alike; --measure-lid shows it) the key toggles
        the hinge, it does not hold it closed: the first frame that sees it
        held flips the hinge bit, and while it stays held the bit flips
        again every 31 frames; released, the hinge stays as it is. A press
        and release sent back to back may fall between two frames and be
        missed. So the key is held 0.2 s, about 12 frames at the emulator's
        60 per second: seen by some frame, flipped once."""
        xdotool("keydown", "BackSpace")
        time.sleep(0.2)
        xdotool("keyup", "BackSpace")
        time.sleep(0.3)

    controls_ok = False
    window = wait_window()
    if window:

        def touch():
            xdotool("mousemove", "--window", window, 45, 192 + 120, "mousedown", 1)

        def lift():
            xdotool("mouseup", 1)

        def touch_and_read(tag, hold, lift_after=True):
            touch()
            time.sleep(hold)
            read_channel(tag)
            if lift_after:
                lift()
                time.sleep(0.6)

        xdotool("mousemove", "--window", window, 128, 96)
        time.sleep(2.5)
        touch_and_read("two-band", 1.2)
        press_for_one_frame("0x4")  # Select
        touch_and_read("four-band", 1.4)
        press_for_one_frame("0x40")  # Up
        touch_and_read("duty-up", 0.9)
        press_for_one_frame("0x80")  # Down
        press_for_one_frame("0x80")  # Down again, more than 30 frames later
        touch_and_read("duty-down", 0.9, lift_after=False)
        # One press closes the lid: LID_READS reads, each some 36 frames
        # after the last, must all find it closed; the next press opens it
        # and as many reads must all find it open.
        press_lid()
        for _ in range(LID_READS):
            read_channel("lid-closed")
        lift()
        press_lid()
        for _ in range(LID_READS):
            read_channel("lid-open")
        time.sleep(0.2)
        controls_ok = True
    else:
        report.failed("controls", f"DeSmuME did not open its window (log: {OUT}/desmume-controls.log)")
    # One stub at a time: while one processor's stub holds the emulator, the
    # other's cannot stop.
    gdb9.interrupt(0.4)
    gdb9.quit()
    time.sleep(0.4)
    gdb7.interrupt(0.4)
    gdb7.quit()
    gdb7.close()
    gdb9.close()
    time.sleep(0.5)
    gdb7.end()
    gdb9.end()
    emulator.stop()
    if not controls_ok:
        return

    pressed = "".join(f"0x{fields[1]} " for fields in gdb9.lines("PRESSED") if len(fields) > 1)
    report.check(len(pressed.split()) == 4, "inject-keys",
                 f"the frame loop read the held-button word with Select, Up, Down, Down added: {pressed}",
                 f"held-button words seen: '{pressed}' ({OUT}/gdb9.log)")

    def channel(tag, field):
        """Field FIELD (counted from 1) of the step's first reading (the lid
        steps have LID_READS each)."""
        for fields in gdb7.lines("CH8"):
            if len(fields) > 1 and fields[1] == tag:
                return fields[field - 1] if len(fields) >= field else ""
        return ""

    for tag, frame in CONTROL_STEPS:
        got = channel(tag, 3)
        want = ""
        if ctx.have_runner:
            want = (last_write(trace, "0x04000480", frame) or "").rjust(8, "0")
        report.info(f"channel 8 control {tag} desmume {got or 'unread'} host {want or 'none'}")
        report.check(bool(got) and got == want, f"control-{tag}",
                     f"channel 8 control word 0x{got}, as on the host at frame {frame}",
                     f"channel 8 control word DeSmuME '{got or 'unread'}', host '{want or 'none'}'")

    ok, message, shown_reads = lid_verdict(gdb7.lines("CH8"))
    for line in shown_reads:
        report.info(line)
    if ok:
        report.passed("lid", message)
    else:
        report.failed("lid", message)

    check_control_tones(sound, host_wav)


# Reads of each lid state that must agree, each of a later frame.
LID_READS = 4


def lid_verdict(lines):
    """The lid check's decision from the sound processor's CH8 readings
    (gdb fields: CH8 tag channel-8 register relayed frame): (passed,
    message, the reads of each state as lines to show). The relayed word is
    what the relay read from the extra key register at its last run; the
    main processor's key scan turns its bit 7 into the lid bit, so the
    decision is on the relayed word. The register
    itself, read by the stub at the same stop, is shown alongside: the two
    differ for a frame around each change. Before the lid key the word must
    show the lid open; after one press, LID_READS or more reads of distinct
    frames must all show it closed; after the next press, as many must all
    show it open. A single closed read among open ones is a flicker, not a
    closed lid."""

    def word(text):
        return int(text, 16) if re.fullmatch(r"[0-9a-f]{4}", text) else None

    def reads(tag):
        """(frame, register, relayed word) of each reading of step TAG."""
        padded = [fields + [""] * 6 for fields in lines if len(fields) > 1 and fields[1] == tag]
        return [(fields[5], fields[3], fields[4]) for fields in padded]

    def shown(phase):
        return " ".join(f"{frame or '?'}:{register or '?'}/{relayed or '?'}" for frame, register, relayed in phase)

    problems, shown_reads = [], []
    before = reads("duty-down")
    open_word = word(before[0][2]) if before else None
    if open_word is None or open_word & 0x80:
        problems.append(f"before the lid key the relayed word is '{before[0][2] if before else 'unread'}', not open")
    phases = [("closed", True, reads("lid-closed")), ("open", False, reads("lid-open"))]
    for name, closed, phase in phases:
        shown_reads.append(f"lid {name}: frame:register/relayed word at each read: {shown(phase) or 'none'}")
        if len(phase) < LID_READS:
            problems.append(f"{len(phase)} reads of the {name} lid, {LID_READS} wanted")
        wrong = [relayed for _, _, relayed in phase if word(relayed) is None or bool(word(relayed) & 0x80) != closed]
        if wrong:
            problems.append(f"{len(wrong)} of {len(phase)} reads of the {name} lid do not show it {name}")
        frames = [int(frame) if re.fullmatch(r"-?\d+", frame) else None for frame, _, _ in phase]
        if None in frames or any(b <= a for a, b in zip(frames, frames[1:])):
            problems.append(f"the reads of the {name} lid are not of distinct, later and later frames")
    if problems:
        return False, "; ".join(problems), shown_reads
    closed_frames, open_frames = phases[0][2], phases[1][2]
    return True, (f"hinge bit of the relayed extra keys: clear (0x{before[0][2]}) before the lid key, set in all "
                  f"{len(closed_frames)} reads of frames {closed_frames[0][0]}-{closed_frames[-1][0]} after one press "
                  "and release of the lid key, "
                  f"clear in all {len(open_frames)} reads of frames {open_frames[0][0]}-{open_frames[-1][0]} "
                  "after the next"), shown_reads


# Recorded CH8 readings of the lid step (gdb log text: tag, channel 8's
# control word, the extra key register, the relayed word, the frame), made
# by lid_log from the relayed words before the key, after closing and after
# opening; whether the lid check must pass on them and what its message must
# say.
def lid_log(before="003f", closed=("00bf",) * 4, opened=("007f",) * 4, closed_frames=(596, 614, 632, 650)):
    def line(tag, control, word, frame):
        register = word if re.fullmatch(r"[0-9a-f]{4}", word) else "00bf"
        return f"(gdb) CH8 {tag} {control} {register} {word} {frame}\n"
    return (line("duty-down", "e2400064", before, 540) +
            "".join(line("lid-closed", "e2400064", word, frame) for word, frame in zip(closed, closed_frames)) +
            "".join(line("lid-open", "e2400000", word, frame) for word, frame in zip(opened, (702, 720, 738, 756))))


LID_CASES = [
    ("steady", True, "set in all 4 reads of frames 596-650", lid_log()),
    ("one closed read among open ones", False, "3 of 4 reads of the closed lid do not show it closed",
     lid_log(closed=("003f", "00bf", "003f", "003f"))),
    ("closed reads all of one frame", False, "the reads of the closed lid are not of distinct",
     lid_log(closed_frames=(596,) * 4)),
    ("still closed after opening", False, "1 of 4 reads of the open lid do not show it open",
     lid_log(opened=("007f", "00ff", "007f", "007f"))),
    ("two closed reads", False, "2 reads of the closed lid, 4 wanted", lid_log(closed=("00bf",) * 2)),
    ("closed before the lid key", False, "relayed word is '00bf', not open", lid_log(before="00bf")),
    ("an unreadable relayed word", False, "1 of 4 reads of the closed lid do not show",
     lid_log(closed=("00bf", "00bf", "Cannot", "00bf"))),
]


def check_lid_verdict():
    """The lid check's decision on recorded readings: it passes only on a
    steady closed state after the key and a steady open one after the next."""
    wrong = []
    for name, should_pass, reason, text in LID_CASES:
        passed, message, _ = lid_verdict(gdb_text_lines(text, "CH8"))
        if passed != should_pass or reason not in message:
            wrong.append(f"'{name}' {'passed' if passed else 'failed'}: '{message}', expected to "
                         f"{'pass' if should_pass else 'fail'} with '{reason}'")
    report.check(not wrong, "lid-decision", f"the lid check decides all {len(LID_CASES)} recorded cases rightly",
                 "; ".join(wrong))


def check_control_tones(sound, host_wav):
    """DeSmuME's stretches of sound in order against the host's. DeSmuME's
    disk audio holds less than the wall-clock time of a touch (a 0.9 s touch
    gives about 0.47 s of sound): stretches from 0.3 s count."""
    desmume_file, host_file = OUT / "controls-desmume-tones.txt", OUT / "controls-host-tones.txt"
    run([MEASURE, "tones", sound, 0.3], log=desmume_file)
    run([MEASURE, "tones", host_wav, 0.3], log=host_file)
    desmume_lines, host_lines = read_text(desmume_file).splitlines(), read_text(host_file).splitlines()
    desmume_tones = "".join(f"{tone} " for tone in first_fields(read_text(desmume_file)))
    host_tones = "".join(f"{tone} " for tone in first_fields(read_text(host_file)))
    report.info(f"tones desmume: {desmume_tones}")
    report.info(f"tones host:    {host_tones}")
    pairs = [(a.split(), b.split()) for a, b in zip(desmume_lines, host_lines)]
    good = (len(desmume_lines) == 4 and len(host_lines) == 4 and
            all(len(a) == 3 and len(b) == 3 and within(a[0], b[0], 0.005) for a, b in pairs))
    if good:
        d, h = first_fields(read_text(desmume_file)), first_fields(read_text(host_file))
        report.passed("four-band-tone", f"touch at (45, 120): DeSmuME {d[0]} Hz before Select, {d[1]} Hz after "
                      f"(host {h[0]}, {h[1]}); all four tones within 0.5 %")
    else:
        report.failed("four-band-tone", f"DeSmuME '{desmume_tones}', host '{host_tones}'")


def measure_lid(ctx, front_end):
    """What DeSmuME's lid key does to the hinge, frame by frame: a dprintf
    at the relay's entry (two runs a frame) prints the main program's frame
    counter and the extra key register while the key is pressed for 0.2 s
    twice, held for 3 s, then pressed and released at once three times.
    Prints each phase's frames and the frames where the hinge bit flips."""
    desmume = ctx.desmume if front_end == "cli" else ctx.desmume_gtk
    if not desmume:
        report.fatal("measure-lid", f"DeSmuME's {front_end} front end is not installed")
    relay_address = symbols(ARM7_ELF, demangle=True).get("VcountHandler()", "")
    frame_address = symbols(ARM9_ELF, demangle=True).get("frame", "")
    if not relay_address or not frame_address:
        report.fatal("measure-lid", f"VcountHandler() or frame missing from {ARM7_ELF} or {ARM9_ELF}")
    port = ctx.port_base + 5
    emulator = Emulator(desmume, OUT / f"desmume-lid-{front_end}.log", ["--disable-sound", f"--arm7gdb={port}"])
    time.sleep(1)
    gdb = Gdb(OUT / f"gdb-lid-{front_end}.log", 90, "armv4t", port)
    gdb.interrupt(0.3)
    gdb.send(f'dprintf *0x{relay_address},"HINGE %d %04x\\n", *(int*)0x{frame_address}, '
             "*(unsigned short*)0x04000136", "continue &")
    # The GTK front end has a second, unmapped window of the same name: the
    # last one found is the one that shows the screens.
    windows = []
    for _ in range(50):
        windows = output_of(["xdotool", "search", "--name", "Desmume"]).split()
        if windows:
            break
        time.sleep(0.2)
    if not windows:
        emulator.stop()
        report.fatal("measure-lid", f"DeSmuME did not open its window ({OUT}/desmume-lid-{front_end}.log)")
    xdotool("mousemove", "--window", windows[-1], 128, 96)
    time.sleep(2.5)

    def phase(name, *steps):
        """Marks the phase with the frame the emulator is stopped at, then
        lets it run and sends the phase's keys."""
        gdb.interrupt(0.3)
        gdb.send(f'printf "PHASE {name} %d\\n", *(int*)0x{frame_address}', "continue &")
        time.sleep(0.3)
        for step in steps:
            if isinstance(step, float):
                time.sleep(step)
            else:
                xdotool(*step)
        time.sleep(1.5)

    for _ in range(2):
        phase("pressed-0.2-s", ("keydown", "BackSpace"), 0.2, ("keyup", "BackSpace"))
    phase("held-3-s", ("keydown", "BackSpace"), 3.0, ("keyup", "BackSpace"))
    for _ in range(3):
        phase("pressed-and-released-at-once", ("key", "BackSpace"))
    gdb.interrupt(0.4)
    gdb.quit()
    gdb.close()
    time.sleep(0.5)
    gdb.end()
    emulator.stop()

    # Each phase's first and last frame and the frames where the bit flips.
    phases, readings = [], []
    for line in read_text(gdb.log).splitlines():
        marker = re.search(r"PHASE (\S+) (-?\d+)", line)
        reading = re.search(r"HINGE (-?\d+) ([0-9a-f]{4})", line)
        if marker:
            phases.append([marker.group(1), int(marker.group(2)), None, []])
        elif reading:
            readings.append((int(reading.group(1)), int(reading.group(2), 16) & 0x80 != 0))
    for index, current in enumerate(phases):
        end = phases[index + 1][1] if index + 1 < len(phases) else None
        inside = [(frame, hinge) for frame, hinge in readings if frame >= current[1] and (end is None or frame < end)]
        current[2] = inside[-1][0] if inside else None
        earlier = [hinge for frame, hinge in readings if frame < current[1]]
        closed = earlier[-1] if earlier else None
        for frame, hinge in inside:
            if closed is not None and hinge != closed:
                current[3].append(f"{frame} {'closed' if hinge else 'open'}")
            closed = hinge
    if not phases or not readings:
        report.fatal("measure-lid", f"no readings ({OUT}/gdb-lid-{front_end}.log)")
    for name, start, end, flips in phases:
        report.info(f"lid key {name}, frames {start}-{end}: hinge flips at {', '.join(flips) or 'no frame'}")
    report.passed("measure-lid", f"{front_end} front end, readings in {OUT}/gdb-lid-{front_end}.log")


USAGE = "usage: scripts/test-ds.sh [--self-test | --measure-lid cli|gtk]"


def main():
    sys.stdout.reconfigure(line_buffering=True)
    OUT.mkdir(parents=True, exist_ok=True)
    # Ended by a signal (the make target's timeout, ^C): the display, the
    # emulator and the debuggers go with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    arguments = sys.argv[1:]
    if arguments not in ([], ["--self-test"], ["--measure-lid", "cli"], ["--measure-lid", "gtk"]):
        print(f"test-ds: unknown arguments '{' '.join(arguments)}'\n{USAGE}", file=sys.stderr)
        return 2
    if arguments == ["--self-test"]:
        check_lid_verdict()
        return report.finish()
    ctx = Context()
    try:
        if arguments:
            check_rom_build()
            check_tools(ctx)
            start_display()
            measure_lid(ctx, arguments[1])
            raise Finished()
        check_lid_verdict()
        check_rom_build()
        build_host_tools()
        check_rom_image()
        check_tools(ctx)
        check_sizes()
        start_display()
        check_startup(ctx)
        run_host_session(ctx)
        check_protection_unit(ctx)
        check_movie(ctx)
        check_session(ctx)
        check_controls(ctx)
    except Finished:
        pass
    finally:
        processes.end_all()
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
