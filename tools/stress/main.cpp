#include "tools/stress/stress_run.h"

int main(int argc, char** argv) {
    return mvl::stress::stress_main(argc, argv);
}
