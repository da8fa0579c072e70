// The product's version and build texts, fixed when the program is built: the version is the
// release number with the source branch's name written after it; the build is the source
// revision's short hash, its commit date and time and the UTC offset.
#pragma once

namespace mvl::util {

const char* version_text() noexcept;
const char* build_text() noexcept;

}  // namespace mvl::util
