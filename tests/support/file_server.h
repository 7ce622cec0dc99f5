// A loopback web server for tests that run several launchers at once: it answers every
// connection on a thread of its own, by what is asked, not by the order of connections.
// Built on the WinSock names, like the scripted server.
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

struct ServedFile {
  std::string tag;
  std::string bytes;
  // A GET's body goes out `pieceSize` bytes at a time, `pauseMs` apart (0: all at once).
  std::size_t pieceSize = 0;
  int pauseMs = 0;
  // The body stops after its first piece until the test calls release() (or a minute passes),
  // so that the test knows the download is still under way while it does other things.
  bool held = false;
};

class FileServer {
 public:
  // Answers "/launcher/versioncheck.php" and "/launcher/directory.php" with `version` and
  // `directory`, and HEAD and GET of "/launcher/<name>" for each of `files`.
  FileServer(std::string version, std::string directory, std::map<std::string, ServedFile> files);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // Returns once the server listens on 127.0.0.1 port 80; false if that failed.
  bool start();

  // How many requests with this method and path have arrived so far ("GET", "/launcher/x").
  int count(const std::string& method, const std::string& path) const;
  // Waits, up to `seconds`, until `count(method, path)` reaches `atLeast`.
  bool waitForCount(const std::string& method, const std::string& path, int atLeast,
                    int seconds = 60) const;
  // Lets every held body go on.
  void release();
  // Waits, up to `seconds`, until the answers to GET `path` have sent `atLeast` body bytes.
  bool waitForBodyBytes(const std::string& path, std::size_t atLeast, int seconds = 60) const;

 private:
  void acceptLoop();
  void serve(SOCKET client);
  bool sendAll(SOCKET client, const char* data, std::size_t size);
  bool readable(SOCKET client);

  std::string version_;
  std::string directory_;
  std::map<std::string, ServedFile> files_;
  SOCKET listener_ = INVALID_SOCKET;
  bool winsockStarted_ = false;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::thread> workers_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::size_t> sent_;
  bool released_ = false;
};

}  // namespace test_support
