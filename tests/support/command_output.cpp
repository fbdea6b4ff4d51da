/*
 * Runs a shell command through popen and returns everything it writes to standard output, read in
 * 4 KiB blocks until the end.
 */
#include "support/command_output.hpp"

#include <cstdio>

namespace brask::testing {

std::string command_output(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t count = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, count);
        ::pclose(pipe);
    }
    return output;
}

}  // namespace brask::testing
