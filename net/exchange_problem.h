// What went wrong with an exchange, as a cause of the console's table.
#pragma once

#include "core/console_causes.h"

namespace net {

class Http11Request;

// The cause, with the host, port and path it names, when the request's last exchange failed
// or did not bring a whole head with a 2xx status; Cause::None otherwise, and when a
// BodyReader declined the answer (the reader knows why).
Problem problemOf(const Http11Request& request);

}  // namespace net
