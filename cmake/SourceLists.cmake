# The source files of the two programs and of the platform, named once for
# every build that compiles them: the host (CMakeLists.txt), the console
# (platform/ds) and the page (web/). A new file is added here.
include_guard(GLOBAL)

get_filename_component(PIXITONE_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# The main processor's program.
set(PIXITONE_ARM9_SOURCES
  ${PIXITONE_SOURCE_ROOT}/arm9/source/command_sender.cpp
  ${PIXITONE_SOURCE_ROOT}/arm9/source/jpeg_decoder.cpp
  ${PIXITONE_SOURCE_ROOT}/arm9/source/main.cpp
  ${PIXITONE_SOURCE_ROOT}/arm9/source/status_display.cpp
  ${PIXITONE_SOURCE_ROOT}/arm9/source/tone_selection.cpp
  ${PIXITONE_SOURCE_ROOT}/arm9/source/track_recorder.cpp)

# The sound processor's program.
set(PIXITONE_ARM7_SOURCES
  ${PIXITONE_SOURCE_ROOT}/arm7/source/main.cpp
  ${PIXITONE_SOURCE_ROOT}/arm7/source/sound_commands.cpp
  ${PIXITONE_SOURCE_ROOT}/arm7/source/touch_relay.cpp)

# The services written over registers, for both processors on every target.
set(PIXITONE_COMMON_SOURCES
  ${PIXITONE_SOURCE_ROOT}/platform/common/irq.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/common/keys.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/common/touch.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/common/video.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/common/console.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/font/font.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/common/rtc.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/common/bios.cpp)

# The simulated machine: what the native and the browser build share, then
# what each has of its own (execution contexts, program loading, watchdog).
set(PIXITONE_MACHINE_SOURCES
  ${PIXITONE_SOURCE_ROOT}/platform/host/band_limited_step.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/bus.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/compositor.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/console_reader.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/host_paths.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/ipc_fifo.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/machine.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/machine_stalled.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/memory.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/program_loader_common.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/psg.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/real_time_clock.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/register_map.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/scheduler.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/spi.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/touch_controller.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/vram.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/font/font.cpp)
set(PIXITONE_MACHINE_NATIVE_SOURCES
  ${PIXITONE_SOURCE_ROOT}/platform/host/execution_context.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/program_loader.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/watchdog.cpp)
set(PIXITONE_MACHINE_WEB_SOURCES
  ${PIXITONE_SOURCE_ROOT}/platform/host/execution_context_emscripten.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/program_loader_emscripten.cpp
  ${PIXITONE_SOURCE_ROOT}/platform/host/watchdog_emscripten.cpp)
