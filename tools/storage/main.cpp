/*
 * Runs the storage tool and passes its status through the output check.
 */
#include "tools/common/output_check.h"
#include "tools/storage/run_operation.h"

int main(int argc, char** argv) {
    return mvl::tools::with_output_written(mvl::dbtool::tool_main(argc, argv));
}
