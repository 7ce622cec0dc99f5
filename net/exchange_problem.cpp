#include "net/exchange_problem.h"

#include <cstring>

#include "net/http11_request.h"

namespace net {

namespace {

// The path part of a URL ("/launcher/..."), or the URL itself when it has none.
const char* pathOf(const char* url) {
  if (url == nullptr) return "";
  const char* scheme = std::strstr(url, "://");
  const char* slash = scheme != nullptr ? std::strchr(scheme + 3, '/') : nullptr;
  return slash != nullptr ? slash : url;
}

const char* statusWords(int status) {
  switch (status) {
    case 400:
      return " (bad request)";
    case 401:
      return " (not authorized)";
    case 403:
      return " (forbidden)";
    case 404:
      return " (not found)";
    case 408:
      return " (request timeout)";
    case 410:
      return " (gone)";
    case 429:
      return " (too many requests)";
    case 500:
      return " (internal server error)";
    case 501:
      return " (not implemented)";
    case 502:
      return " (bad gateway)";
    case 503:
      return " (service unavailable)";
    case 504:
      return " (gateway timeout)";
    default:
      return "";
  }
}

}  // namespace

bool describeProblem(const Http11Request& request, String& words) {
  const char* path = pathOf(request.url.data);
  const ResponseHead& head = request.head();
  switch (request.failure()) {
    case Http11Request::Failure::Connect:
      words.format("the server could not be reached for %s", path);
      return true;
    case Http11Request::Failure::Send:
      words.format("the request for %s could not be sent to the server", path);
      return true;
    case Http11Request::Failure::Stall:
      words.format("the server stopped responding to the request for %s", path);
      return true;
    case Http11Request::Failure::TooLarge:
      words.format("the server's answer for %s is too large", path);
      return true;
    case Http11Request::Failure::Cut:
      words.format("the connection broke off before all of %s arrived", path);
      return true;
    case Http11Request::Failure::None:
      break;
  }
  if (!head.complete()) {
    if (head.overflowed()) {
      words.format("the server's answer for %s could not be read", path);
    } else if (head.length() == 0) {
      words.format("the server closed the connection without answering for %s", path);
    } else {
      words.format("the connection broke off before all of %s arrived", path);
    }
    return true;
  }
  if (head.status() == 0) {
    words.format("the server's answer for %s could not be read", path);
    return true;
  }
  if (!head.successful()) {
    words.format("the server answered %d%s for %s", head.status(), statusWords(head.status()),
                 path);
    return true;
  }
  return false;
}

}  // namespace net
