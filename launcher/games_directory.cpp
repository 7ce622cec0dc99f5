#include "launcher/games_directory.h"

#include <cstdio>
#include <cstring>

#include "core/text_buffer.h"
#include "launcher/server.h"
#include "launcher/server_answer.h"

namespace {

// A cut name would name a different file, so a value that does not fit drops its record.
bool fitsField(const TextBuffer& token) {
  return token.data != nullptr && token.length < GameEntry::kFieldSize;
}

}  // namespace

bool GamesDirectory::fetch() {
  net::Http11Request request;
  // An error page or a cut answer is no list of games, not even an empty one.
  if (!fetchAnswer(request, server::kDirectoryUrl, "games directory")) return false;
  if (!parse(answerText(request))) {
    std::fprintf(stderr, "[ERROR] too many games in games directory!\n");
    return false;
  }
  return true;
}

bool GamesDirectory::parse(const char* answer) {
  entries.clear();
  texts_.reset();
  TokenReader reader = firstToken(answer);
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
    reader.readText(name);
    reader.readText(exe);
    reader.readText(data);
    if (fitsField(name) && fitsField(exe) && fitsField(data)) {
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
