// mvl_itch_generate: writes a seeded ITCH 5.0 file and its summary.
//
//   mvl_itch_generate --out FILE [--summary FILE] [--seed N] [--symbols N] [--messages N]
//                     [--repeat N] [--unsorted] [--repeated-locate] [--inner-space] [--high-bytes]
//                     [--unknown-types] [--longer-frames] [--short-frame] [--zero-length] [--cut-tail]
//
// --repeat writes the file's messages N times over (a large input for benchmarks; the summary
// counts every copy). Exit status 0, or 2 for a bad command line or a failed write.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/itch/itch_writer.h"

namespace {

int usage(const std::string& why) {
    std::cerr << "mvl_itch_generate: " << why << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    mvl::itch::testing::file_knobs knobs;
    std::string out;
    std::string summary_path;
    unsigned long long repeat = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto flag = [&](const char* name, bool& field) {
            if (arg != name) return false;
            field = true;
            return true;
        };
        if (flag("--unsorted", knobs.unsorted_times) || flag("--repeated-locate", knobs.repeated_locate) ||
            flag("--inner-space", knobs.inner_space) || flag("--high-bytes", knobs.high_bytes) ||
            flag("--unknown-types", knobs.unknown_types) || flag("--longer-frames", knobs.longer_frames) ||
            flag("--short-frame", knobs.short_frame) || flag("--zero-length", knobs.zero_length) ||
            flag("--cut-tail", knobs.cut_tail))
            continue;
        if (i + 1 >= argc) return usage("missing value after " + arg);
        const std::string value = argv[++i];
        char* end = nullptr;
        const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
        const bool numeric = end != value.c_str() && *end == '\0';
        if (arg == "--out") {
            out = value;
        } else if (arg == "--summary") {
            summary_path = value;
        } else if (numeric && arg == "--seed") {
            knobs.seed = number;
        } else if (numeric && arg == "--symbols" && number > 0 && number < 60000) {
            knobs.symbols = number;
        } else if (numeric && arg == "--messages") {
            knobs.messages_per_symbol = number;
        } else if (numeric && arg == "--repeat" && number > 0) {
            repeat = number;
        } else {
            return usage("bad option " + arg + " " + value);
        }
    }
    if (out.empty()) return usage("--out is required");
    mvl::itch::testing::file_summary summary;
    const std::vector<std::uint8_t> bytes = mvl::itch::testing::write_itch_file(knobs, summary);
    std::ofstream file(out, std::ios::binary);
    for (unsigned long long i = 0; i < repeat; ++i)
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) return usage("cannot write " + out);
    if (!summary_path.empty()) {
        std::ofstream s(summary_path);
        s << "repeat " << repeat << '\n' << mvl::itch::testing::summary_text(summary);
        if (!s.flush()) return usage("cannot write " + summary_path);
    }
    return 0;
}
