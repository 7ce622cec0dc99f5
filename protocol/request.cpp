/*
 * Builds the text of a launcher request in a fixed order: the method word, the absolute URL as the
 * request target, a Host line taken from that URL, the caller's header lines, then the closing
 * lines.
 */
#include "protocol/request.h"

#include <cstring>

#include "core/string.h"

namespace protocol {

namespace {

const char* methodText(Method method) {
  switch (method) {
    case Method::Head:
      return "HEAD";
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
  }
  // A value outside the three names falls back to GET.
  return "GET";
}

}  // namespace

const char* hostOf(const char* url) {
  // Every call reuses one static buffer, so the pointer it returns is only good until the next
  // call.
  static String host;
  host = url;
  const char* text = host.chars();
  if (std::strncmp(text, "http://", 7) != 0) return nullptr;
  const char* slash = std::strchr(text + 7, '/');
  if (slash == nullptr || slash == text + 7) return nullptr;
  const String before = host.left(static_cast<int>(slash - text));
  host = before.right(before.length() - 7);
  return host.chars();
}

void composeRequest(TextBuffer& text, Method method, const char* url, const char* headerLines) {
  text.append(methodText(method));
  text.append(" ");
  text.append(url);
  text.append(" HTTP/1.1\r\nHost: ");
  text.append(hostOf(url));
  text.append("\r\n");
  text.append(headerLines);
  text.append("Connection: close\r\nAccept: text/*\r\n\r\n");
}

}  // namespace protocol
