#include "tools/tester/tag_tests.h"

int main(int argc, char** argv) {
    return mvl::tester::tester_main(argc, argv);
}
