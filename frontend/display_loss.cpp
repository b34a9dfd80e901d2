#include "display_loss.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace pixitone {

namespace {

// The X library's handler types, declared here so that the player needs no
// X headers: SDL loads the library itself.
struct XErrorEventView {
  int type;
  void* display;
  unsigned long resourceid;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
};
using IoErrorHandler = int (*)(void*);
using ErrorHandler = int (*)(void*, XErrorEventView*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

std::function<void()>* saveOnLoss = nullptr;

std::atomic<bool> lossHandled{false};

extern "C" int onIoError(void*) {
  if (lossHandled.exchange(true)) {
    // Another thread lost the connection first and is saving: it ends the
    // process when it is done.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::fputs("pixitone: the display went away (the X connection is lost); saving\n", stderr);
  if (saveOnLoss) (*saveOnLoss)();
  std::_Exit(kExitDisplayLost);
}

extern "C" int onProtocolError(void*, XErrorEventView* error) {
  std::fprintf(stderr, "pixitone: warning: X error %u (request %u.%u, resource 0x%lx); playing on\n",
               error ? error->error_code : 0u, error ? error->request_code : 0u, error ? error->minor_code : 0u,
               error ? error->resourceid : 0ul);
  return 0;
}

}  // namespace

bool watchForLostDisplay(std::function<void()> save) {
  void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!library) return false;
  auto setIo = reinterpret_cast<SetIoErrorHandler>(dlsym(library, "XSetIOErrorHandler"));
  auto setError = reinterpret_cast<SetErrorHandler>(dlsym(library, "XSetErrorHandler"));
  if (!setIo || !setError) return false;
  static std::function<void()> kept;
  kept = std::move(save);
  saveOnLoss = &kept;
  setIo(onIoError);
  setError(onProtocolError);
  return true;
}

}  // namespace pixitone
