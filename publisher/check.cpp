#include "publisher/check.h"
namespace publisher {
int runCheck(const std::vector<std::string>&) { return 2; }
}  // namespace publisher
