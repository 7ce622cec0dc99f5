// What went wrong with an exchange, in words for the player.
#pragma once

#include "core/string.h"

namespace net {

class Http11Request;

// True, with a sentence that names the path and the status or the network failure, when the
// request's last exchange did not bring a whole head with a 2xx status.
bool describeProblem(const Http11Request& request, String& words);

}  // namespace net
