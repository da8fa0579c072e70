#include "runtime/util/version.h"

// Written by the build from the source revision (cmake/MvlVersionText.cmake).
#include "mvl_version_text.h"

namespace mvl::util {

const char* version_text() noexcept {
    return MVL_VERSION_TEXT;
}
const char* build_text() noexcept {
    return MVL_BUILD_TEXT;
}

}  // namespace mvl::util
