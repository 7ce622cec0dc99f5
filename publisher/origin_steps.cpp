#include "publisher/origin_steps.h"

namespace publisher {

// publisher/origin_steps.sh, as the build read it.
const char* const kOriginSteps =
#include "publisher/origin_steps_script.inc"
    ;

}  // namespace publisher
