// `pixitone sessions`: the sessions the player keeps, newest first, with
// their dates and lengths, numbered for `pixitone play --previous N`.
#pragma once

#include <ostream>

namespace pixitone {

int listSessions(std::ostream& out);

}  // namespace pixitone
