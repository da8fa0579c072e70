/*
 * Runs the tester and passes its status through the output check.
 */
#include "tools/common/output_check.h"
#include "tools/tester/tag_tests.h"

int main(int argc, char** argv) {
    return mvl::tools::with_output_written(mvl::tester::tester_main(argc, argv));
}
