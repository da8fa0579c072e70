// vorlisk: copies the rows of one time-series table into another of the same cluster.
#include <optional>

#include "runtime/util/program_frame.h"
#include "tools/clone/clone_options.h"
#include "tools/clone/clone_run.h"
#include "tools/common/output_check.h"

// Hands the shared frame a set of callbacks that pass the parsed options along through one local
// optional, so parsing must come before the log settings and the work, which both dereference it.
int main(int argc, char** argv) {
    std::optional<mvl::clone::clone_options> options;
    mvl::program_definition program;
    program.title = "morvalen clone";
    program.name = "vorlisk";
    program.description = &mvl::clone::make_clone_options();
    program.usage = mvl::clone::print_clone_usage;
    program.soft_heap_limit = std::size_t{1} << 30;
    program.parse = [&](int count, const char* const* arguments) {
        options = mvl::clone::validate_clone_options(count, arguments);
    };
    program.log_settings = [&](const boost::program_options::variables_map&, mvl::log::options& settings) {
        // The cast checks no range itself: validation has already refused a level such as 6,
        // outside 0 to 5.
        settings.level = static_cast<mvl::log::level>(options->log_level);
        settings.console = true;
    };
    program.work = [&](const boost::program_options::variables_map&) {
        return mvl::clone::run_clone(*options);
    };
    // Even when every row was copied, the run fails if standard output could not be written.
    return mvl::tools::with_output_written(mvl::run_program_frame(argc, argv, program));
}
