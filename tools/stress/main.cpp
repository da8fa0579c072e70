#include "tools/common/output_check.h"
#include "tools/stress/stress_run.h"

int main(int argc, char** argv) {
    return mvl::tools::with_output_written(mvl::stress::stress_main(argc, argv));
}
