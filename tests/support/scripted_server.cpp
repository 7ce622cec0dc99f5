/*
 * Serves scripted replies on a loopback listener from one background thread. `run` selects on the
 * listener and on finished connections ("tails") in 10 ms slices, so it notices `stop_` soon. Each
 * accepted connection gets either a routed exchange, matched by its request target, or the
 * script's next exchange, and `serve` records its request, sends the pieces and ends it as the
 * exchange says. The test thread shares `requests_` under `requestsMutex_`, and `stop_` and
 * `releases_` with the condition variable under `stopMutex_`. `route` must come before `start`,
 * and `start` works only once.
 */
#include "tests/support/scripted_server.h"

#include <chrono>
#include <functional>
#include <utility>

#include "net/select_limit.h"
#include "tests/support/loopback_listener.h"

namespace test_support {

namespace {

// How long the server thread waits at most before it looks at the stop flag again.
constexpr int kSliceMs = 10;

bool wouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Exchange> exchanges, unsigned short port)
    : exchanges_(std::move(exchanges)), port_(port) {}

// Setting stop under the mutex keeps a thread in pause or awaitRelease from missing the notify.
// The join comes before closing the sockets the thread still uses.
ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stop_ = true;
  }
  stopSignal_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  for (const Tail& tail : tails_) closesocket(tail.handle);
  if (winsockStarted_) WSACleanup();
}

bool ScriptedServer::start() {
  // A second start is refused, even after a failed first one.
  if (listener_ != INVALID_SOCKET || winsockStarted_) return false;
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
  winsockStarted_ = true;

  listener_ = listenOnLoopback(port_, port_);
  if (listener_ == INVALID_SOCKET) return false;
  // The thread starts only once the listener exists, so run always has a valid socket.
  thread_ = std::thread(&ScriptedServer::run, this);
  return true;
}

unsigned short ScriptedServer::port() const { return port_; }

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard<std::mutex> lock(requestsMutex_);
  return requests_;
}

void ScriptedServer::release() {
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    ++releases_;
  }
  stopSignal_.notify_all();
}

Exchange ScriptedServer::reply(std::string reply) {
  Exchange exchange;
  exchange.pieces.push_back(std::move(reply));
  return exchange;
}

std::string ScriptedServer::okResponse(const std::string& body, const std::string& headers) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
         "\r\n" + body;
}

void ScriptedServer::run() {
  size_t next = 0;
  while (!stop_) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    // Keeps one slot of the set for the listener; tails beyond the limit are not watched in that
    // round.
    for (size_t i = 0; i < tails_.size() && i + 1 < FD_SETSIZE; ++i) {
      FD_SET(tails_[i].handle, &readable);
    }
    timeval limit = net::selectLimit(kSliceMs);
    // WinSock ignores the first argument. A timeout or an error just goes round again to recheck
    // stop_.
    if (select(0, &readable, nullptr, nullptr, &limit) <= 0) continue;
    drainTails(readable);
    if (!FD_ISSET(listener_, &readable)) continue;
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    // With routes, every connection's request must be read before an exchange can be chosen for
    // it.
    if (!routes_.empty()) {
      std::string request;
      const Exchange* exchange = routed(client, request, next);
      if (exchange != nullptr) {
        serve(client, *exchange, &request);
      } else {
        {
          std::lock_guard<std::mutex> lock(requestsMutex_);
          requests_.push_back(request);
        }
        closesocket(client);
      }
    } else if (next < exchanges_.size()) {
      serve(client, exchanges_[next++]);
    } else {
      {
        std::lock_guard<std::mutex> lock(requestsMutex_);
        requests_.emplace_back();
      }
      closesocket(client);
    }
  }
}

void ScriptedServer::route(const std::string& target, Exchange exchange) {
  routes_[target] = std::move(exchange);
}

const Exchange* ScriptedServer::routed(SOCKET client, std::string& request, size_t& next) {
  u_long nonBlocking = 1;
  // Non-blocking so readRequest's recv returns at once when no data is waiting.
  ioctlsocket(client, FIONBIO, &nonBlocking);
  readRequest(client, request);
  const size_t space = request.find(' ');
  const size_t end = space == std::string::npos ? space : request.find(' ', space + 1);
  if (end != std::string::npos) {
    // The target lies between the first two spaces: "GET /a HTTP/1.1" gives "/a".
    const auto found = routes_.find(request.substr(space + 1, end - space - 1));
    if (found != routes_.end()) return &found->second;
  }
  // An empty request takes no scripted exchange, so a connection that sends nothing does not use
  // up the script.
  if (request.empty() || next >= exchanges_.size()) return nullptr;
  return &exchanges_[next++];
}

void ScriptedServer::serve(SOCKET client, const Exchange& exchange, const std::string* read) {
  u_long nonBlocking = 1;
  ioctlsocket(client, FIONBIO, &nonBlocking);
  std::string request;
  if (read != nullptr) {
    request = *read;
  } else if (exchange.readRequest) {
    readRequest(client, request);
  }
  size_t recorded;
  {
    // Recorded before the reply, so a client that has its answer finds its request here.
    std::lock_guard<std::mutex> lock(requestsMutex_);
    // The index lets drainTails append the client's later bytes to this request.
    recorded = requests_.size();
    requests_.push_back(request);
  }
  bool going = true;
  for (size_t i = 0; i < exchange.pieces.size() && going; ++i) {
    // The first piece goes out at once, and each later piece waits for a release or the pause. A
    // stop during that wait, or a failed send, ends sending.
    going = (i == 0 || (exchange.held ? awaitRelease() : pause(exchange.pauseMs))) &&
            sendAll(client, exchange.pieces[i]);
  }
  // Repeats the last piece until a send fails, meaning the client is gone, or the server stops.
  while (going && exchange.endless && !exchange.pieces.empty() && !stop_) {
    going = sendAll(client, exchange.pieces.back());
  }
  // Routed exchanges are not the script's.
  const std::less<const Exchange*> before;
  // `std::less` gives a total order over pointers, which makes this range test well defined. Only
  // addresses inside `exchanges_` count, and sent_ counts them even when sending stopped early.
  if (!before(&exchange, exchanges_.data()) &&
      before(&exchange, exchanges_.data() + exchanges_.size())) {
    ++sent_;
  }
  switch (exchange.end) {
    case End::Close:
      // Closed once the client has closed too (or at the end), so that nothing it still
      // sends turns the orderly close into a reset.
      shutdown(client, SD_SEND);
      // Sends FIN but keeps the socket among the tails, so the client's remaining bytes are read
      // rather than refused.
      tails_.push_back({client, recorded});
      break;
    case End::KeepOpen:
      tails_.push_back({client, recorded});
      break;
    case End::Reset: {
      // A zero linger time makes closesocket send a reset instead of FIN.
      linger abortive = {};
      abortive.l_onoff = 1;
      abortive.l_linger = 0;
      setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                 sizeof abortive);
      closesocket(client);
      break;
    }
  }
}

bool ScriptedServer::readRequest(SOCKET client, std::string& request) {
  char buffer[4096];
  bool complete = false;
  for (;;) {
    // Once the blank line is in, only what has already arrived: the rest comes as it comes.
    if (!waitFor(client, false, complete ? 0 : -1)) return complete;
    const int received = recv(client, buffer, sizeof buffer, 0);
    if (received > 0) {
      request.append(buffer, static_cast<size_t>(received));
      complete = complete || request.find("\r\n\r\n") != std::string::npos;
    } else if (received == 0 || !wouldBlock()) {
      return complete;
    }
  }
}

bool ScriptedServer::sendAll(SOCKET client, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const int n = send(client, data.data() + sent, static_cast<int>(data.size() - sent), 0);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n == SOCKET_ERROR && wouldBlock()) {
      // The send buffer is full, so this waits without a time limit until the socket takes more or
      // the server stops.
      if (!waitFor(client, true, -1)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool ScriptedServer::waitFor(SOCKET handle, bool write, int ms) {
  using Clock = std::chrono::steady_clock;
  // The deadline matters only when ms >= 0. With ms = 25 the slices are 10, 10 and 5, then a final
  // 0.
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  while (!stop_) {
    int slice = kSliceMs;
    if (ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Time up: one last look without waiting.
      if (left < slice) slice = left <= 0 ? 0 : static_cast<int>(left);
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(handle, &set);
    timeval limit = net::selectLimit(slice);
    const int ready = write ? select(0, nullptr, &set, nullptr, &limit)
                            : select(0, &set, nullptr, nullptr, &limit);
    if (ready == SOCKET_ERROR) return false;
    if (ready > 0) return true;
    // A zero slice was the last look and found nothing, so the time is up.
    if (slice == 0) return false;
  }
  return false;
}

bool ScriptedServer::pause(int ms) {
  std::unique_lock<std::mutex> lock(stopMutex_);
  // wait_for returns the predicate's value, so a stop during the pause returns false.
  return !stopSignal_.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return stop_.load(); });
}

bool ScriptedServer::awaitRelease() {
  std::unique_lock<std::mutex> lock(stopMutex_);
  // Counting releases keeps a release given before the hold is reached from being lost.
  stopSignal_.wait(lock, [this] { return stop_ || releases_ > 0; });
  if (stop_) return false;
  --releases_;
  return true;
}

void ScriptedServer::drainTails(fd_set& readable) {
  char scratch[4096];
  for (size_t i = 0; i < tails_.size();) {
    if (FD_ISSET(tails_[i].handle, &readable)) {
      const int received = recv(tails_[i].handle, scratch, sizeof scratch, 0);
      if (received > 0) {
        std::lock_guard<std::mutex> lock(requestsMutex_);
        requests_[tails_[i].request].append(scratch, static_cast<size_t>(received));
      } else if (received == 0 || !wouldBlock()) {
        closesocket(tails_[i].handle);
        // Erasing moves the next tail into slot i, so i is not advanced.
        tails_.erase(tails_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
    }
    ++i;
  }
}

}  // namespace test_support
