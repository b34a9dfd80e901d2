# Pixitone: the two commands people use are `make run` and `make test`.
# Both install the Debian packages they need first (scripts/setup.sh).

BUILD := build
BUILD_ASAN := build-asan
BUILD_TSAN := build-tsan
JOBS := $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all setup build install run test test-host test-asan test-tsan test-fuzz test-ds test-web format tidy rom emu web serve clean

all: build

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The installed application under PREFIX (default /usr/local): bin/pixitone,
# its two programs in lib/pixitone, the desktop entry, icons, metainfo, man
# page and bash completion. Builds only what it installs; writing into
# ~/.local (`make install PREFIX=~/.local`) needs no root.
PREFIX ?= /usr/local
install: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target pixitone pixitone_icons
	cmake --install $(BUILD) --prefix $(PREFIX)

# The desktop player in a window; without a display, the demo rendered
# headless to pixitone-demo.wav and pixitone-demo.png. Builds only the
# pixitone executable and the two programs it runs.
run: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target pixitone
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/pixitone play; \
	else \
	  echo "make run: no display, so the demo is rendered headless instead"; \
	  $(BUILD)/pixitone demo --wav pixitone-demo.wav --png pixitone-demo.png; \
	fi

test: test-host format tidy test-asan test-tsan test-fuzz test-ds test-web

# Warnings are errors here (PIXITONE_WERROR), as in continuous integration.
test-host: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DPIXITONE_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Every tracked C++ file laid out as .clang-format says (the tree holds no
# generated or third-party C++ files).
format: setup
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
	@echo "format: every tracked C++ file is formatted"

# A few clang-tidy checks that find real faults (.clang-tidy) over the
# simulated machine, the session core and the front ends, with the compile
# commands of $(BUILD); the program glue is built for each program with
# GCC-only flags and is left out. The files Emscripten builds (the browser's
# glue in web/src and the machine's *_emscripten.cpp) are checked with the
# flags em++ gives clang (em++ --cflags) and web/CMakeLists.txt's include
# folders.
TIDY_SOURCES := $(filter-out %/program_glue.cpp %_emscripten.cpp,\
  $(wildcard platform/host/*.cpp session/*.cpp frontend/*.cpp))
TIDY_WEB_SOURCES := $(wildcard web/src/*.cpp platform/host/*_emscripten.cpp)
TIDY_WEB_INCLUDES := -Isession -Iprotocol -Iplatform/host -Iplatform/include -Iplatform/font
tidy: test-host
	@printf '%s\n' $(TIDY_SOURCES) | xargs -P $(JOBS) -n 1 clang-tidy --quiet -p $(BUILD)
	@flags="$$(em++ --cflags)" && printf '%s\n' $(TIDY_WEB_SOURCES) | \
	  xargs -P $(JOBS) -I{} sh -c "clang-tidy --quiet {} -- $$flags -std=c++20 $(TIDY_WEB_INCLUDES)"
	@echo "tidy: $(words $(TIDY_SOURCES) $(TIDY_WEB_SOURCES)) files checked"

test-asan: setup
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_FLAGS) -DPIXITONE_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

# ThreadSanitizer over the player's threads: the audio device's callback
# thread running the machine while the frame loop feeds input, takes, saves
# and opens (tests labelled tsan). Builds only what they run; the first
# report ends the process with status 66 and fails the test.
TSAN_TARGETS := pixitone player_threads_test
test-tsan: setup
	cmake -S . -B $(BUILD_TSAN) $(CMAKE_FLAGS) -DPIXITONE_WERROR=ON -DPIXITONE_TSAN=ON
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target $(TSAN_TARGETS)
	TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
	  ctest --test-dir $(BUILD_TSAN) -L tsan --output-on-failure -j $(JOBS)

# Each fuzzer for a bounded time (scripts/fuzz.sh TARGET SECONDS): the JPEG
# decoder a minute in each of its forms, the MIDI reader 30 s, and the
# readers of scripts, sessions, shared links and config.toml 20 s each.
FUZZ_SHORT := script session share_link config
test-fuzz: setup
	scripts/fuzz.sh jpeg 60
	scripts/fuzz.sh jpeg_narrow 60
	scripts/fuzz.sh midi 30
	@for target in $(FUZZ_SHORT); do scripts/fuzz.sh $$target 20 || exit 1; done

# The emulator checks drive DeSmuME through its window and debugger stubs
# with waits of fractions of a second; a failed pass runs once more, and
# says so, before the target fails.
test-ds: build
	@if [ -x scripts/test-ds.sh ]; then \
	  scripts/test-ds.sh || { echo "test-ds: a check failed; running the emulator checks once more"; scripts/test-ds.sh; }; fi

# The browser version: build/web/ (index.html, pixitone.js, pixitone.wasm).
web: setup
	JOBS=$(JOBS) scripts/build-web.sh $(BUILD)/web

# Serves build/web on 127.0.0.1 (PORT=8000 by default) and prints the address.
PORT ?= 8000
serve: web
	scripts/serve-web.py --port $(PORT) $(BUILD)/web

# The page in headless chromium, checked against the native headless runner.
test-web: build web
	/usr/bin/python3 tests/web/test_page.py --web $(BUILD)/web --pixitone $(BUILD)/pixitone

rom: setup
	scripts/build-rom.sh

emu: rom
	scripts/emu.sh

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) build-fuzz build-ds
