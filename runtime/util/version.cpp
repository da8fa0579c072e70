#include "runtime/util/version.h"

#ifndef MVL_VERSION_TEXT
#define MVL_VERSION_TEXT "1.0.0"
#endif
#ifndef MVL_BUILD_TEXT
#define MVL_BUILD_TEXT "unknown"
#endif

namespace mvl::util {

const char* version_text() noexcept { return MVL_VERSION_TEXT; }
const char* build_text() noexcept { return MVL_BUILD_TEXT; }

}  // namespace mvl::util
