#include "publisher/sync.h"
namespace publisher {
int runSync(const std::vector<std::string>&) { return 2; }
}  // namespace publisher
