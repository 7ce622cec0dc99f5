// The bytes of the launcher's requests. The launcher sends them over its own sockets, and the
// publisher's check sends these very bytes, so that a server is judged on what players send.
#pragma once

#include "core/text_buffer.h"

namespace protocol {

enum class Method { Head, Get, Post };

// The host of an absolute "http://host/..." URL: the text between the scheme and the first
// '/', never empty; null for anything else. The text lives until the next call.
const char* hostOf(const char* url);

// Appends the request's bytes up to its body: the request line for `url` in absolute form,
// Host, `headerLines` (each ending in "\r\n"; may be null) and the fixed lines.
void composeRequest(TextBuffer& text, Method method, const char* url, const char* headerLines);

}  // namespace protocol
