// One request and its answer over TCP, with time limits on connecting and on the answer.
#pragma once

#include <string>

#include "publisher/answer_reader.h"

namespace publisher {

struct Server {
  std::string address;  // what to connect to
  unsigned port = 80;
  std::string named;  // the host the launcher names in the request line and Host:
};

struct Limits {
  int connectSeconds = 10;
  // The whole answer, up to the server's close.
  int answerSeconds = 120;
};

enum class Outcome {
  Whole,         // the server closed after the answer
  NoConnection,  // `error` says why
  SendFailed,
  Silent,        // closed without a byte
  Broken,        // the reader found a fault; see AnswerReader::fault
  HeadTimedOut,  // no whole head within the limit
  NotClosed,     // the head came, but no close within the limit
  Reset,         // the connection failed while reading
};

// Sends the launcher's request for `path` ("/launcher/...") and reads the answer into
// `reader` until the server closes, a fault, or the time limit.
Outcome exchange(const Server& server, bool head, const std::string& path, const Limits& limits,
                 AnswerReader& reader, std::string& error);

// The exact bytes the launcher sends for this request.
std::string launcherRequest(const Server& server, bool head, const std::string& path);

}  // namespace publisher
