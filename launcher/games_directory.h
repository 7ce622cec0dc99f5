// The games that the server offers, numbered from 1 in the order of its answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "protocol/limits.h"

class SignedContent;

// One game: three NUL-terminated texts kept by its GamesDirectory.
struct GameEntry {
  // A value must fit in this many characters with its NUL.
  static constexpr std::size_t kFieldSize = 256;

  const char* name;  // shown in the menu
  const char* exe;   // file name of the executable, on the server and in the data folder
  const char* data;  // file name of the data file, in the same sense
};

class GamesDirectory {
 public:
  static constexpr std::uint32_t kMaxGames = limits::kMaxGames;

  // Downloads the directory and stores every complete game. False, after printing why, when
  // the answer could not be had or offers too many games; an answer without games is true.
  // With `signedContent`, only the answer's body is read, and only when it is the very bytes
  // that the publisher signed.
  bool fetch(const SignedContent* signedContent = nullptr);
  // Stores every complete record of an answer, read from its first '#' on (status line and
  // headers included). A null answer holds no games. False, with no games kept, when the
  // answer holds more than kMaxGames complete records.
  bool parse(const char* answer);
  // The same for `length` bytes that may hold NUL bytes: a record with one in a field is
  // skipped, and the records after it are read as usual.
  bool parse(const char* answer, std::size_t length);

  std::map<std::uint32_t, GameEntry> entries;
  // Records of the last parse that were whole but could not be kept.
  std::uint32_t skippedTooLong = 0;  // a value of kFieldSize characters or more
  std::uint32_t skippedNul = 0;      // a NUL byte in a value

 private:
  // Every kept value one after the other, each with its NUL; the entries point into it.
  std::unique_ptr<char[]> texts_;
};
