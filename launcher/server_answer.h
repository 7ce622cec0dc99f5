// The launcher's questions to its server: a GET whose answer holds '#'-enclosed tokens.
#pragma once

#include "net/http11_request.h"
#include "protocol/token_reader.h"

#include <cstddef>

// Asks for `url` and waits for the whole answer, which must come within its deadline and,
// after its head, hold at most `maxBody` bytes. False, after printing why and the line that
// names `what` ("games directory"), when no whole, successful answer came: an error page or a
// cut answer must never read as one that offers nothing.
bool fetchAnswer(net::Http11Request& request, const char* url, const char* what,
                 std::size_t maxBody = 0);

// The text of the request's answer, status line and headers included; null when none came.
const char* answerText(const net::Http11Request& request);
// The answer's body alone, as served: what a signature covers. `size` may count NUL bytes.
const char* answerBody(const net::Http11Request& request, std::size_t& size);
