// The publisher's one seam to the operating system: files, links, locks, child processes,
// the clock and TCP. Nothing else in publisher/ includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace publisher::sys {

struct FileInfo {
  enum Type { Missing, File, Folder, Link, Other };
  Type type = Missing;
  std::uint64_t size = 0;
  std::int64_t seconds = 0;  // modification time
  unsigned mode = 0;
  std::uint64_t device = 0;  // the file system it lives on
};

// Fills `info` without following a final symbolic link (`follow` false) or through it. False,
// with `error` set, for a failure other than a missing path.
bool inspect(const std::string& path, FileInfo& info, bool follow, std::string& error);
// The names in a folder, without "." and "..", sorted.
bool listFolder(const std::string& path, std::vector<std::string>& names, std::string& error);
// Succeeds when the folder exists already.
bool makeFolder(const std::string& path, std::string& error);
// Whether this process can open the file for reading.
bool isReadable(const std::string& path);
bool readWholeFile(const std::string& path, std::string& bytes, std::string& error);
// Creates `path` (never replacing a file) with these bytes, on the disk when it returns.
bool writeNewFile(const std::string& path, const std::string& bytes, std::string& error);
// The same, left to the system to put on the disk: for many small files at once, followed by
// syncFileSystem (one sync instead of one each).
bool writeNewFileUnsynced(const std::string& path, const std::string& bytes, std::string& error);
// Puts every file of the file system that holds `path` on the disk.
bool syncFileSystem(const std::string& path, std::string& error);
// Copies a file's bytes into a new file, on the disk when it returns.
bool copyFile(const std::string& from, const std::string& to, std::string& error);
bool sameBytes(const std::string& a, const std::string& b);
// Puts a folder's entries on the disk (files put there by writeNewFile and copyFile are).
bool syncFolder(const std::string& path, std::string& error);
bool hardLink(const std::string& from, const std::string& to, std::string& error);
bool setModificationTime(const std::string& path, std::int64_t seconds, std::string& error);
bool setMode(const std::string& path, unsigned mode, std::string& error);
bool renamePath(const std::string& from, const std::string& to, std::string& error);
// Swaps two paths in one step. False with `unsupported` set where the file system cannot.
bool exchangePaths(const std::string& a, const std::string& b, bool& unsupported,
                   std::string& error);
bool makeSymbolicLink(const std::string& target, const std::string& path, std::string& error);
bool readSymbolicLink(const std::string& path, std::string& target);
bool removeFile(const std::string& path, std::string& error);
// Removes a folder and everything in it, never following a link out of it.
bool removeTree(const std::string& path, std::string& error);
// Removes an empty folder; false with `notEmpty` set when something is in it.
bool removeEmptyFolder(const std::string& path, bool& notEmpty, std::string& error);
// The working folder, empty when it cannot be named.
std::string currentFolder();
// A test's stand-in for a kill at a named moment of a run: the process dies there when the
// environment names that moment in ZELMORA_PUBLISHER_TEST_KILL_AT.
void killPoint(const char* name);
// The absolute path with links resolved as far as the path exists.
std::string absolutePath(const std::string& path);

// A file of the games folder, opened so that no link leads out of the folder (links that stay
// inside it are followed) and judged on the open descriptor, so what was judged is what is
// read: never a FIFO that blocks, nor a file swapped in after the check.
class SourceFile {
 public:
  enum Status { Opened, Missing, Folder, NotRegular, Outside, Loop, Unreadable };
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  // `name` is relative to `folder`. `detail` says what kind of file a NotRegular one is, or
  // why an Unreadable one cannot be read.
  Status open(const std::string& folder, const std::string& name, std::string& detail);
  // As fstat saw it when opened.
  const FileInfo& info() const { return info_; }
  bool sameBytesAs(const std::string& path);
  // Copies the bytes into a new file, on the disk when it returns; `midway` runs after the
  // first block (tests change the file there).
  bool copyTo(const std::string& to, std::string& error,
              const std::function<void()>& midway = std::function<void()>());
  // Whether the size or modification time differ now from when the file was opened.
  bool changedSinceOpened();

 private:
  int descriptor_ = -1;
  FileInfo info_;
  std::int64_t nanoseconds_ = 0;
};

// An exclusive lock on a file, held until the object goes or the process ends (a kill
// included).
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // False with `busy` set when another holds it.
  bool acquire(const std::string& path, bool& busy, std::string& error);

 private:
  int descriptor_ = -1;
};

// A child process with pipes to its standard input and output.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Starts `argv` with standard error shared; standard input and output piped when asked.
  bool start(const std::vector<std::string>& argv, bool pipeInput, bool pipeOutput,
             std::string& error);
  bool writeInput(const std::string& bytes);
  void closeInput();
  // Reads standard output until `delimiter` or its end; false at the end with nothing read.
  bool readUntil(char delimiter, std::string& text);
  // Reads the rest of standard output.
  std::string readAll();
  // Waits for the end; the exit status, 128 + signal for a killed child, -1 when not started.
  int wait();

 private:
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// Runs `argv` and waits: its exit status as Child::wait gives it.
int run(const std::vector<std::string>& argv);
// Runs `argv` with standard output captured.
int runCapturing(const std::vector<std::string>& argv, std::string& output);

std::int64_t now();
void sleepMilliseconds(int milliseconds);
// Writes after the peer closed give an error, never a signal; a file over a size limit the
// same.
void ignoreBrokenPipes();
int processId();

// A TCP connection with time limits on every step.
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  enum class Result { Done, Closed, TimedOut, Failed };
  Result open(const std::string& host, unsigned port, int timeoutMs, std::string& error);
  Result sendAll(const std::string& bytes, int timeoutMs);
  // Some bytes into `buffer`: Done with `received` > 0, Closed at the end.
  Result receive(char* buffer, std::size_t size, std::size_t& received, int timeoutMs);
  void close();

 private:
  int descriptor_ = -1;
};

}  // namespace publisher::sys
