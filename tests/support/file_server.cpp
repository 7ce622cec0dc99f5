/*
 * A small HTTP/1.1 file server for tests, listening on a loopback socket through Winsock. start
 * sets up Winsock and the listener and starts an acceptor thread, which polls in 10 ms slices and
 * hands each connection to a worker thread of its own. A worker reads the request head and counts
 * it by method and path. It answers versioncheck.php and directory.php from fixed strings, other
 * names under the server folder from the files map, and anything else with 404. A file can be sent
 * in paced pieces, or held after its first piece until release. One mutex guards the counts, the
 * bytes sent, the worker list and the release flag, and one condition variable wakes every waiter
 * whenever any of them changes.
 */
#include "tests/support/file_server.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "launcher/server.h"
#include "net/select_limit.h"
#include "tests/support/loopback_listener.h"

namespace test_support {

namespace {

constexpr int kSliceMs = 10;

// Every answer closes its connection after one request; for example ("404 Not Found", 0, "") gives
// "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", and a non-empty tag
// adds a quoted ETag line.
std::string answerHead(const std::string& status, std::size_t length, const std::string& tag) {
  std::string head = "HTTP/1.1 " + status + "\r\n";
  if (!tag.empty()) head += "ETag: \"" + tag + "\"\r\n";
  return head + "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

FileServer::FileServer(std::string version, std::string directory,
                       std::map<std::string, ServedFile> files)
    : version_(std::move(version)), directory_(std::move(directory)), files_(std::move(files)) {}

// stop_ is set under the lock and then announced, so a worker waiting on a held file wakes up. The
// acceptor is joined before the workers, so no worker can be added while they are being joined.
FileServer::~FileServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  if (winsockStarted_) WSACleanup();
}

bool FileServer::start() {
  WSADATA data;
  // winsockStarted_ is set before the listener is opened, so the destructor calls WSACleanup even
  // when listening fails and start returns false.
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
  winsockStarted_ = true;
  unsigned short bound = 0;
  listener_ = listenOnLoopback(80, bound);
  if (listener_ == INVALID_SOCKET) return false;
  acceptor_ = std::thread(&FileServer::acceptLoop, this);
  return true;
}

int FileServer::count(const std::string& method, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = counts_.find(method + " " + path);
  return found != counts_.end() ? found->second : 0;
}

// Counts are keyed by method and path joined by one space, as serve records them; returns false if
// the count has not reached atLeast before the timeout.
bool FileServer::waitForCount(const std::string& method, const std::string& path, int atLeast,
                              int seconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
    const auto found = counts_.find(method + " " + path);
    return found != counts_.end() && found->second >= atLeast;
  });
}

// Lets every held file go on past its first piece; the flag is never cleared, so later requests
// are not held either.
void FileServer::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

bool FileServer::waitForBodyBytes(const std::string& path, std::size_t atLeast, int seconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
    const auto found = sent_.find(path);
    return found != sent_.end() && found->second >= atLeast;
  });
}

void FileServer::acceptLoop() {
  // Waiting for the listener in short slices lets the loop see stop_ within about 10 ms without
  // blocking in accept.
  while (!stop_) {
    if (!readable(listener_)) continue;
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.emplace_back(&FileServer::serve, this, client);
  }
}

// Winsock ignores select's first argument, so 0 works here; false means timeout or error, and
// callers simply try again.
bool FileServer::readable(SOCKET handle) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(handle, &set);
  timeval limit = net::selectLimit(kSliceMs);
  return select(0, &set, nullptr, nullptr, &limit) > 0;
}

void FileServer::serve(SOCKET client) {
  std::string request;
  char buffer[4096];
  // Reads only up to the blank line that ends the head; any request body is ignored.
  while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
    if (!readable(client)) continue;
    const int received = recv(client, buffer, sizeof buffer, 0);
    if (received <= 0) break;
    request.append(buffer, static_cast<std::size_t>(received));
  }
  const std::size_t space = request.find(' ');
  const std::size_t end = request.find(' ', space + 1);
  // A request line without two spaces is closed without an answer and is not counted.
  if (space == std::string::npos || end == std::string::npos) {
    closesocket(client);
    return;
  }
  const std::string method = request.substr(0, space);
  const std::string path = request.substr(space + 1, end - space - 1);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[method + " " + path];
  }
  changed_.notify_all();

  const std::string folder = server::kFolderUrl;
  const std::string name =
      path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : std::string();
  const auto file = files_.find(name);
  if (name == "versioncheck.php" || name == "directory.php") {
    const std::string& body = name == "versioncheck.php" ? version_ : directory_;
    const std::string answer = answerHead("200 OK", body.size(), "") + body;
    sendAll(client, answer.data(), answer.size());
  } else if (file == files_.end()) {
    const std::string answer = answerHead("404 Not Found", 0, "");
    sendAll(client, answer.data(), answer.size());
  } else {
    const ServedFile& served = file->second;
    const std::string head = answerHead("200 OK", served.bytes.size(), served.tag);
    // A HEAD request gets the head with the full Content-Length but no body.
    if (sendAll(client, head.data(), head.size()) && method == "GET") {
      // pieceSize 0 sends the whole file in one piece; for example, 10 bytes in pieces of 4 go out
      // as 4, 4 and 2.
      const std::size_t piece = served.pieceSize != 0 ? served.pieceSize : served.bytes.size();
      for (std::size_t at = 0; at < served.bytes.size() && !stop_; at += piece) {
        // A held file stops after its first piece and waits, for at most a minute, for release or
        // stop before sending the rest.
        if (at > 0 && served.held) {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_ || stop_; });
        }
        if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(served.pauseMs));
        const std::size_t size = std::min(piece, served.bytes.size() - at);
        if (!sendAll(client, served.bytes.data() + at, size)) break;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // sent_ counts body bytes by full request path, which is what waitForBodyBytes waits on.
          sent_[path] += size;
        }
        changed_.notify_all();
      }
    }
  }
  // Only sending is shut down, and the socket is read until the client closes or errors, so the
  // client gets the whole answer before the close.
  shutdown(client, SD_SEND);
  // Until the client closes too, so the close is orderly.
  while (!stop_ && (!readable(client) || recv(client, buffer, sizeof buffer, 0) > 0)) {
  }
  closesocket(client);
}

// send can accept fewer bytes than offered, so it loops; the result is false on an error or when
// stop_ cuts the send short.
bool FileServer::sendAll(SOCKET client, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size && !stop_) {
    const int n = send(client, data + done, static_cast<int>(size - done), 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == size;
}

}  // namespace test_support
