/*
 * Runs the feed on the command line; its result, passed through with_output_written, is the exit
 * status.
 */
#include "tools/common/output_check.h"
#include "tools/feed/feed_program.h"

int main(int argc, char** argv) {
    return mvl::tools::with_output_written(mvl::feed::feed_main(argc, argv));
}
