// mvl_itch_generate: writes a seeded ITCH 5.0 file and its summary.
//
//   mvl_itch_generate --out FILE [--summary FILE] [--seed N] [--symbols N] [--messages N]
//                     [--repeat N] [--unsorted] [--repeated-locate] [--inner-space] [--high-bytes]
//                     [--unknown-types] [--longer-frames] [--short-frame] [--zero-length] [--cut-tail]
//   mvl_itch_generate --help
//
// --repeat writes the file's messages N times over (a large input for benchmarks; the summary
// counts every copy). --help, wherever it stands, prints the options, each explained, and exits
// 0. Exit status 0, or 2 for a bad command line or a failed write.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/itch/itch_writer.h"

namespace {

// Callers end with `return usage(...)`, so the message and exit status 2 stay together. Failed
// writes go through here as well as bad options.
int usage(const std::string& why) {
    std::cerr << "mvl_itch_generate: " << why << " (--help lists the options)\n";
    return 2;
}

// Adjacent literals join into one string. The program test searches it for each option together
// with its value name, such as "--seed N", so a renamed option or placeholder has to change in
// both places.
constexpr const char* help_text =
    "Usage: mvl_itch_generate --out FILE [options]\n"
    "Writes a seeded ITCH 5.0 file: one stock directory message per symbol, then orders and trades\n"
    "of every kind in random order, their references consistent, times increasing from 09:30.\n"
    "\n"
    "  --out FILE          the file to write (required)\n"
    "  --summary FILE      also write what a correct import makes of it: per symbol the messages\n"
    "                      of each kind, then the frames, skipped and damaged counts\n"
    "  --seed N            the seed of the random draws (default 1)\n"
    "  --symbols N         how many symbols, 1 to 59999 (default 5)\n"
    "  --messages N        orders and trades per symbol (default 200)\n"
    "  --repeat N          write the messages N times over, for a large input (default 1)\n"
    "  --unsorted          a few messages earlier than the one before\n"
    "  --repeated-locate   one more directory message reusing locate 1 under another symbol\n"
    "  --inner-space       one symbol with a space inside its stock field\n"
    "  --high-bytes        attributions holding bytes 0x80 and above\n"
    "  --unknown-types     frames of kinds an importer steps over\n"
    "  --longer-frames     decoded kinds whose frames are longer than their layout\n"
    "  --short-frame       one decoded kind whose frame is shorter than its layout\n"
    "  --zero-length       one frame of length 0\n"
    "  --cut-tail          the last frame cut short\n"
    "  --help              this text\n"
    "\n"
    "Exit status: 0, or 2 for a bad command line or a failed write.\n";

}  // namespace

// Options are parsed in full before a file is opened, so a bad command line leaves an existing
// output untouched. The data file is written before the summary, and a failed summary write leaves
// the data file in place.
int main(int argc, char** argv) {
    mvl::itch::testing::file_knobs knobs;
    std::string out;
    std::string summary_path;
    unsigned long long repeat = 1;
    // --help wins wherever it stands, whatever else the line holds.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help") {
            std::cout << help_text;
            // The flush comes before the status is chosen, so help text that could not be
            // delivered gives 2 and not 0.
            return std::cout.flush() ? 0 : 2;
        }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returns true on a match, so the || chain below stops at the first flag that fits and
        // `continue` consumes just that one argument.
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
        // Whatever is not a flag is assumed to take a value, so an unknown word at the end of the
        // line is also reported as a missing value.
        if (i + 1 >= argc) return usage("missing value after " + arg);
        const std::string value = argv[++i];
        char* end = nullptr;
        const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
        // strtoull leaves `end` at the start when it finds no digits, and at the first character
        // it could not use otherwise. "x" fails the first test, "12x" the second, and "12" passes
        // both.
        const bool numeric = end != value.c_str() && *end == '\0';
        if (arg == "--out") {
            out = value;
        } else if (arg == "--summary") {
            summary_path = value;
        } else if (numeric && arg == "--seed") {
            // The numeric test is part of each condition, so a malformed number falls through to
            // the final else: "--seed x" ends as "bad option --seed x".
            knobs.seed = number;
        } else if (numeric && arg == "--symbols" && number > 0 && number < 60000) {
            // Symbols get 16-bit locates counted from 1, so the upper bound keeps each of them
            // representable.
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
    // The messages are built once in memory and the same bytes are written for each repeat, so
    // locates, references and times start over in every copy.
    const std::vector<std::uint8_t> bytes = mvl::itch::testing::write_itch_file(knobs, summary);
    std::ofstream file(out, std::ios::binary);
    for (unsigned long long i = 0; i < repeat; ++i)
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open, write or flush leaves the stream in a failed state, so this single check
    // covers them all.
    if (!file.flush()) return usage("cannot write " + out);
    if (!summary_path.empty()) {
        std::ofstream s(summary_path);
        // The counts below are those of one pass; the first line carries the factor. With --repeat
        // 3 and "frames 1005" the file holds 3015 frames.
        s << "repeat " << repeat << '\n' << mvl::itch::testing::summary_text(summary);
        if (!s.flush()) return usage("cannot write " + summary_path);
    }
    return 0;
}
