// A loopback HTTP server for tests that plays a fixed script: one exchange per accepted
// connection, in order. Built only on the WinSock names and std::thread, so the same tests run
// natively and against real WinSock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"

namespace test_support {

// What happens to a connection once its reply has been sent.
enum class End {
  Close,     // orderly close
  KeepOpen,  // stays open until the server is destroyed (or the client closes it)
  Reset,     // abortive close: the client sees a connection reset
};

struct Exchange {
  std::vector<std::string> pieces;  // raw reply bytes, sent in order (may hold NUL bytes)
  int pauseMs = 0;                  // pause before each piece after the first
  End end = End::Close;
  // Read the request (up to the blank line and whatever has arrived with it) before replying;
  // bytes that come later are added to the recorded request as they come.
  // Without it nothing is awaited and the recorded request is empty.
  bool readRequest = true;
  // Each piece after the first waits for the test's release() instead, so that the client
  // surely sees the pieces apart however slowly it runs.
  bool held = false;
  // After the pieces, the last one again and again, as fast as the client takes it, until the
  // client goes away.
  bool endless = false;
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<Exchange> exchanges, unsigned short port = 80);
  ~ScriptedServer();  // stops the thread, closes everything
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Returns once the server is listening on 127.0.0.1; false if that failed.
  bool start();
  // The bound port (the one chosen by the system when constructed with port 0).
  unsigned short port() const;
  // Raw request bytes, one entry per accepted connection, in order. Connections beyond the
  // script are accepted, recorded with an empty request and closed at once.
  std::vector<std::string> requests() const;
  // Answers every request for `target` (as its request line names it) with `exchange`, as
  // often and in whatever order such requests come, outside the script. Other requests take
  // the script's next exchange as usual; a connection that sends no request then takes none.
  // Before start().
  void route(const std::string& target, Exchange exchange);
  // Lets a held exchange send its next piece.
  void release();
  // True once every exchange of the script is done sending.
  bool allSent() const { return sent_ == exchanges_.size(); }

  // An exchange that sends `reply` whole and closes.
  static Exchange reply(std::string reply);
  // "HTTP/1.1 200 OK" with a Content-Length header, then `headers` (each line ending in
  // "\r\n"), the blank line and `body`.
  static std::string okResponse(const std::string& body, const std::string& headers = "");

 private:
  void run();
  // `request`: what was read already, for a routed server.
  void serve(SOCKET client, const Exchange& exchange, const std::string* request = nullptr);
  // The connection's request and the exchange that answers it, or none.
  const Exchange* routed(SOCKET client, std::string& request, size_t& next);
  bool readRequest(SOCKET client, std::string& request);
  bool sendAll(SOCKET client, const std::string& data);
  // Waits up to `ms` for `handle` to be readable (or writable); false on stop or timeout.
  bool waitFor(SOCKET handle, bool write, int ms);
  bool pause(int ms);
  bool awaitRelease();
  void drainTails(fd_set& readable);

  std::vector<Exchange> exchanges_;
  std::map<std::string, Exchange> routes_;
  unsigned short port_;
  SOCKET listener_ = INVALID_SOCKET;
  bool winsockStarted_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> sent_{0};  // exchanges done sending: all pieces out, or the client gone
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;  // also signals a release
  unsigned releases_ = 0;               // given by release() and not yet used; under stopMutex_
  mutable std::mutex requestsMutex_;
  std::vector<std::string> requests_;
  // Connections whose reply is done: drained until the client closes, closed at the end.
  // What they still send belongs to their recorded request.
  struct Tail {
    SOCKET handle;
    size_t request;
  };
  std::vector<Tail> tails_;
};

}  // namespace test_support
