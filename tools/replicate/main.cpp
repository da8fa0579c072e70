// ambrelo: brings a destination cluster up to date with a source cluster, one pass a run.
#include <cstdio>
#include <optional>

#include "runtime/util/program_frame.h"
#include "tools/common/output_check.h"
#include "tools/replicate/cluster_steps.h"
#include "tools/replicate/replicate_options.h"

int main(int argc, char** argv) {
    // Filled by the parse callback and dereferenced by log_settings and work, so parse has to run,
    // and succeed, before either of them. It is declared in main because the callbacks hold it by
    // reference and must not outlive it.
    std::optional<mvl::replicate::replicate_options> options;
    mvl::program_definition program;
    program.title = mvl::replicate::replicate_title;
    program.name = mvl::replicate::replicate_logger_name;
    program.description = &mvl::replicate::replicate_options_description();
    program.usage = [] { std::fputs(mvl::replicate::replicate_usage_text().c_str(), stdout); };
    program.soft_heap_limit = std::size_t{1} << 30;
    program.parse = [&](int count, const char* const* arguments) {
        options = mvl::replicate::validate_replicate_options(count, arguments);
    };
    // Both callbacks take their values from options and leave the variables_map unused, so a new
    // setting has to pass through validate_replicate_options to have an effect here.
    program.log_settings = [&](const boost::program_options::variables_map&, mvl::log::options& settings) {
        settings.level = static_cast<mvl::log::level>(options->log_level);
        settings.console = true;
    };
    program.work = [&](const boost::program_options::variables_map&) {
        return mvl::replicate::run_replication(*options);
    };
    return mvl::tools::with_output_written(mvl::run_program_frame(argc, argv, program));
}
