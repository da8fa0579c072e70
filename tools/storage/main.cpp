#include "tools/storage/run_operation.h"

int main(int argc, char** argv) {
    return mvl::dbtool::tool_main(argc, argv);
}
