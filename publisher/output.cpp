/*
 * Gives the report and message streams, which fall back to stdout and stderr while unset.
 */
#include "publisher/output.h"

namespace publisher {

std::FILE* reportStream = nullptr;
std::FILE* messageStream = nullptr;

std::FILE* reports() { return reportStream != nullptr ? reportStream : stdout; }
std::FILE* messages() { return messageStream != nullptr ? messageStream : stderr; }

}  // namespace publisher
