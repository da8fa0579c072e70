#include "runtime/platform/backtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <boost/system/errc.hpp>
#include <cstdlib>
#include <cstring>

namespace mvl::sys {

std::size_t capture_backtrace(void** addresses, std::size_t capacity) noexcept {
    if (addresses == nullptr || capacity == 0) return 0;
    const int n = ::backtrace(addresses, static_cast<int>(capacity));
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

void warm_backtrace() noexcept {
    void* frames[4];
    capture_backtrace(frames, 4);
}

std::size_t symbol_name(const void* address, char* out, std::size_t size) noexcept {
    if (size == 0) return 0;
    out[0] = '\0';
    Dl_info info;
    if (::dladdr(address, &info) == 0 || info.dli_sname == nullptr) return 0;
    std::size_t n = std::strlen(info.dli_sname);
    if (n >= size) n = size - 1;
    std::memcpy(out, info.dli_sname, n);
    out[n] = '\0';
    return n;
}

boost::system::error_code resolve_symbols(void* const* addresses, std::size_t count,
                                          std::vector<std::string>& names) {
    if (addresses == nullptr) return make_error_code(boost::system::errc::invalid_argument);
    names.assign(count, std::string());
    for (std::size_t i = 0; i < count; ++i) {
        Dl_info info;
        if (::dladdr(addresses[i], &info) == 0 || info.dli_sname == nullptr) continue;
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        names[i] = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
        std::free(demangled);
    }
    return {};
}

}  // namespace mvl::sys
