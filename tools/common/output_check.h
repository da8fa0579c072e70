// The exit status of a program once what it wrote to standard output is flushed: output that
// could not be written (a full disk, a device that takes nothing) makes a run that would have
// succeeded fail with status 1 and "Cannot write to the standard output" on standard error, with
// the reason when the last flush gives one (an earlier failed write leaves only stdio's error
// flag). Output through stdio and through std::cout (synchronised with stdio) is covered.
// Main thread, as the last step of main.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mvl::tools {

inline int with_output_written(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) return status;
    const int error = errno;
    if (error != 0)
        std::fprintf(stderr, "Cannot write to the standard output: %s.\n", std::strerror(error));
    else
        std::fputs("Cannot write to the standard output.\n", stderr);
    return status != 0 ? status : 1;
}

}  // namespace mvl::tools
