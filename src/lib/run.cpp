/*
 * Entry point that only prints a notice and exits with status zero.
 */
#include "lib/run.hpp"

#include <cstdio>

namespace brask {

int run(int, char**) {
    std::puts("Brask Launcher: the desktop shell is not built yet.");
    return 0;
}

}  // namespace brask
