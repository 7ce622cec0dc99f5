// The launcher's questions to its server: a GET whose answer holds '#'-enclosed tokens.
#pragma once

#include "launcher/token_reader.h"
#include "net/http11_request.h"

// Asks for `url` and waits for the whole answer. False, after printing why and the line that
// names `what` ("games directory"), when no whole, successful answer came: an error page or a
// cut answer must never read as one that offers nothing.
bool fetchAnswer(net::Http11Request& request, const char* url, const char* what);

// The text of the request's answer, status line and headers included; null when none came.
const char* answerText(const net::Http11Request& request);

// A reader at the first token of `answer`: just after its first '#', or at the end when there
// is none.
TokenReader firstToken(const char* answer);
