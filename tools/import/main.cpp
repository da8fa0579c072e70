// ferrando: imports one NASDAQ TotalView-ITCH 5.0 file into per-symbol orders and trades tables.
// Every failure that reaches here is one red line "exception caught: {}" and status 1; a run that
// completed with errors, dropped rows, rows in doubt or damaged frames says how many and ends with status 1
// too. A first SIGINT or SIGTERM is said at once (by the progress screen's thread) and stops the reading:
// what was read is written, unless the cluster fails meanwhile, and the run says how far it read and
// what was written, with status 128 + the signal's number; a second one ends the process at once.
#include <fmt/color.h>
#include <fmt/format.h>

#include <clocale>
#include <filesystem>
#include <iostream>
#include <locale>

#include "mvl_version_text.h"
#include "runtime/util/message_print.h"
#include "tools/common/output_check.h"
#include "tools/import/import_run.h"
#include "tools/import/mapped_file.h"
#include "tools/import/options.h"
#include "tools/import/progress_screen.h"
#include "tools/import/stop_signal.h"

namespace {

int run(int argc, char** argv) {
    std::locale::global(std::locale("en_US.UTF-8"));
    std::setlocale(LC_ALL, "en_US.UTF-8");
    const mvl::itch::command_line line = mvl::itch::parse_options(argc, argv);
    if (line.what == mvl::itch::command::help) {
        std::cout << line.help_text;
        return 0;
    }
    if (line.what == mvl::itch::command::version) {
        mvl::util::print_message(stdout, "ferrando version {} build {}\n", MVL_VERSION_TEXT, MVL_BUILD_TEXT);
        return 0;
    }
    const mvl::itch::options& o = line.values;
    mvl::itch::statistics stats;
    // The file's kind is checked first: a device or a directory is refused by the mapping, by name.
    const mvl::itch::mapped_file input(o.file.generic_string());
    stats.file_size = input.size();
    mvl::itch::importer importer(o, stats);
    // From here on a Ctrl-C keeps what was read; before, nothing is written yet and it ends the
    // program as usual.
    const mvl::itch::stop_signal stop;
    {
        mvl::itch::progress_run screen(o, stats, importer.errors(), 1, stop.received());
        importer.run(input.data(), input.size(), stop.received());
    }
    mvl::util::write_message(stdout, mvl::itch::total_elapsed_line(stats.start_time, stats.end_time));
    const std::string problems = mvl::itch::import_problems_text(stats);
    mvl::util::write_message(stdout, problems);
    if (const int signal = stop.received().load(); signal != 0) {
        if (problems.empty()) mvl::util::write_message(stdout, "\n");
        mvl::util::write_message(stdout, mvl::itch::interrupted_text(signal, stats, problems.empty()));
        return 128 + signal;
    }
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return mvl::tools::with_output_written(run(argc, argv));
    } catch (const std::exception& e) {
        mvl::util::write_message(stdout,
                                 fmt::format(fmt::fg(fmt::rgb(0xFF0000)), "exception caught: {}", e.what()));
        std::fflush(stdout);
        return 1;
    }
}
