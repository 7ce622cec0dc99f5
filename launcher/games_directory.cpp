#include "launcher/games_directory.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/console_causes.h"
#include "core/text_buffer.h"
#include "launcher/server.h"
#include "launcher/server_answer.h"
#include "launcher/signed_content.h"
#include "protocol/limits.h"

namespace {

// A cut name would name a different file, so a value that does not fit drops its record.
bool fitsField(const TextBuffer& token) {
  return token.data != nullptr && token.length < GameEntry::kFieldSize;
}

}  // namespace

bool GamesDirectory::fetch(const SignedContent* signedContent) {
  net::Http11Request request;
  // An error page or a cut answer is no list of games, not even an empty one.
  if (!fetchAnswer(request, server::kDirectoryUrl, "games directory", limits::kMaxDirectorySize)) {
    return false;
  }
  const char* answer = answerText(request);
  std::size_t length = request.response.length;
  if (signedContent != nullptr) {
    // Only the signed bytes are read: a header or an interim head is nobody's signature.
    answer = answerBody(request, length);
    if (!signedContent->coversDirectory(answer, length)) return false;
  }
  if (!parse(answer, length)) {
    consoleProblem(Cause::TooManyGames);
    return false;
  }
  // A game that cannot be listed must not vanish without a word.
  if (skippedTooLong + skippedNul > 0) {
    consolePrint(
        "[NETWORK] skipped %u of the games directory's games: %u with a value of %u "
        "characters or more, %u with a NUL byte\n",
        static_cast<unsigned>(skippedTooLong + skippedNul), static_cast<unsigned>(skippedTooLong),
        static_cast<unsigned>(GameEntry::kFieldSize), static_cast<unsigned>(skippedNul));
  }
  return true;
}

bool GamesDirectory::parse(const char* answer) {
  return parse(answer, answer != nullptr ? std::strlen(answer) : 0);
}

bool GamesDirectory::parse(const char* answer, std::size_t length) {
  entries.clear();
  texts_.reset();
  skippedTooLong = 0;
  skippedNul = 0;
  if (answer == nullptr || length == 0) return true;
  // The tokens are read from a copy whose NUL bytes stand in for themselves no more; where
  // they were, the original says.
  std::string copy(answer, length);
  for (char& c : copy) {
    if (c == '\0') c = ' ';
  }
  const auto holdsNul = [&](const char* start, std::uint32_t count) {
    return std::memchr(answer + (start - copy.c_str()), '\0', count) != nullptr;
  };
  TokenReader reader = firstToken(copy.c_str());
  if (reader.atEnd()) return true;
  // Each value stands in the answer with a closing '#', where its copy has its NUL.
  texts_.reset(new char[std::strlen(reader.cursor) + 1]);
  char* spare = texts_.get();
  const auto keep = [&spare](const TextBuffer& token) {
    char* text = spare;
    std::memcpy(text, token.data, token.length);
    text[token.length] = '\0';
    spare += token.length + 1;
    return text;
  };
  std::uint32_t next = 1;
  while (!reader.atEnd()) {
    TextBuffer name;
    TextBuffer exe;
    TextBuffer data;
    bool nul = false;
    for (TextBuffer* token : {&name, &exe, &data}) {
      const char* start = reader.cursor;
      if (reader.readText(*token) && token->data != nullptr) {
        nul = nul || holdsNul(start, token->length);
      }
    }
    if (name.data == nullptr || exe.data == nullptr || data.data == nullptr) continue;
    if (nul) {
      ++skippedNul;
    } else if (!fitsField(name) || !fitsField(exe) || !fitsField(data)) {
      ++skippedTooLong;
    } else {
      if (next > kMaxGames) {
        entries.clear();
        texts_.reset();
        return false;
      }
      entries[next++] = GameEntry{keep(name), keep(exe), keep(data)};
    }
  }
  return true;
}
