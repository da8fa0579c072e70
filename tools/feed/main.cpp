#include "tools/feed/feed_program.h"

int main(int argc, char** argv) {
    return mvl::feed::feed_main(argc, argv);
}
