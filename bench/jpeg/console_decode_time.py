# gdb-multiarch script (run by console_decode_time.sh): times the keyboard
# picture's decode at start-up in DeSmuME through the ARM9 GDB stub, in
# scanlines (263 a frame, 59.8261 frames a second: 63.5 us, about 4,270 ARM9
# cycles at 67.03 MHz): the frame counter and VCOUNT at the decoder's entry and at
# its return. For the split by stage it stops at the entry and the return of each
# stage (block decode, transform, colour conversion) and adds up the scanlines
# that pass inside each; one call lasts less than a scanline or a few, and over
# thousands of calls that start at random points of a line the sum of the whole
# lines counted is the time spent, give or take a few lines.
import gdb
import os

port = os.environ["PIXITONE_GDB_PORT"]
symbols = {k: int(v, 16) for k, v in (item.split("=") for item in os.environ["PIXITONE_SYMBOLS"].split(","))}
gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("set architecture armv5te")
gdb.execute("target remote 127.0.0.1:" + port)


def read(address, width):
    kind = {2: "unsigned short", 4: "unsigned int"}[width]
    return int(gdb.parse_and_eval("*(%s*)%d" % (kind, address)))


def register(name):
    return int(gdb.parse_and_eval("$" + name)) & 0xFFFFFFFF


entry = gdb.Breakpoint("*%d" % symbols["entry"], internal=True)
gdb.execute("continue")
entry.delete()
frame0, line0 = read(symbols["frame"], 4), read(0x04000006, 2)
start = None
exit_address = register("lr") & ~1


def clock():
    # The frame counter counts vertical blanks, which begin at line 192.
    return read(symbols["frame"], 4) * 263 + (read(0x04000006, 2) + 263 - 192) % 263


last = clock()
start = last
stages = {symbols[name]: name for name in ("decode", "transform", "convert")}
stages[symbols["convertFlat"]] = "convert"
for address in stages:
    gdb.Breakpoint("*%d" % address, internal=True)
gdb.Breakpoint("*%d" % exit_address, internal=True)
returns = {}      # return address -> stage, with a breakpoint each
inside = None     # the stage being timed
ticks = {name: 0 for name in stages.values()}
calls = {name: 0 for name in stages.values()}
total = 0
while True:
    gdb.execute("continue", to_string=True)
    now = clock()
    delta = now - last
    last = now
    total += delta
    if inside is not None:
        ticks[inside] += delta
    pc = register("pc")
    if pc in stages:
        inside = stages[pc]
        calls[inside] += 1
        back = register("lr") & ~1
        if back not in returns:
            returns[back] = True
            gdb.Breakpoint("*%d" % back, internal=True)
    elif pc in returns and inside is not None:
        inside = None
    if pc == exit_address and inside is None:
        break
frame1, line1 = read(symbols["frame"], 4), read(0x04000006, 2)
scanlines = clock() - start
print("DECODE frame %d line %d -> frame %d line %d: %d scanlines, %.2f ms by scanlines" %
      (frame0, line0, frame1, line1, scanlines, scanlines * 1000.0 / (263 * 59.8261)))
cycles = 67027964 / (263 * 59.8261)  # ARM9 cycles a scanline
print("CYCLES about %.0f ARM9 cycles, %.1f a pixel; %.2f vertical blanks' time (frames)" %
      (scanlines * cycles, scanlines * cycles / (256 * 192), scanlines / 263.0))
for name in ("decode", "transform", "convert"):
    print("STAGE %-9s %5d calls %6d scanlines %5.1f %%  %.1f cycles a pixel" %
          (name, calls[name], ticks[name], 100.0 * ticks[name] / max(total, 1),
           ticks[name] * cycles / (256 * 192)))
other = total - sum(ticks.values())
print("STAGE %-9s %5s       %6d scanlines %5.1f %%  %.1f cycles a pixel" %
      ("rest", "", other, 100.0 * other / max(total, 1), other * cycles / (256 * 192)))
gdb.execute("kill")
