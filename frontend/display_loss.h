// What the player does when the X display goes away under it (the server
// ends or restarts, the connection breaks): the X library would end the
// process on the spot, so the player's own handler saves what is open
// first, says so, and exits with kExitDisplayLost. An X protocol error (a
// window the window manager destroyed, say) is reported and play goes on,
// where the library's default would end the process too.
#pragma once

#include <functional>

namespace pixitone {

constexpr int kExitDisplayLost = 3;

// Installs the handlers when SDL draws through X; `save` runs once, on the
// thread that lost the connection, and must not return to X. Returns
// whether the handlers are in place.
bool watchForLostDisplay(std::function<void()> save);

}  // namespace pixitone
