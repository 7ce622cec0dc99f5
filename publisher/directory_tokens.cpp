/*
 * Collects the '#'-enclosed tokens of an answer with the launcher's TokenReader, stopping at its
 * end or at the first token it cannot read.
 */
#include "publisher/directory_tokens.h"

#include "core/text_buffer.h"
#include "launcher/server_answer.h"
#include "launcher/token_reader.h"

namespace publisher {

std::vector<std::string> directoryTokens(const std::string& answer) {
  std::vector<std::string> tokens;
  TokenReader reader = firstToken(answer.c_str());
  while (!reader.atEnd()) {
    TextBuffer token;
    if (!reader.readText(token)) break;
    tokens.emplace_back(token.data != nullptr ? token.data : "", token.length);
  }
  return tokens;
}

}  // namespace publisher
