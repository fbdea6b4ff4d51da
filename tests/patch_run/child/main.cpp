// A patch run in a process of its own, for tests that kill it mid-download.
//   patch_run_child <patch server base address> <installation folder>
// Prints the answer; exit status 0 on success, 1 on an error text.
#include <cstdio>

#include "patcher/patch_run.hpp"
#include "patcher/free_space.hpp"
#include "runtime/task.hpp"

int main(int argc, char** argv) {
    using namespace brask;
    if (argc != 3) {
        std::fprintf(stderr, "usage: patch_run_child <base url> <install dir>\n");
        return 2;
    }
    AppState state{argv[2]};
    patcher::PatchSettings settings{.channel = "test", .base_url = argv[1], .free_space = patcher::free_space};
    auto answer = runtime::block_on(patcher::start_patching(patcher::PatchHost{}, state, std::move(settings)));
    std::puts(answer ? answer->c_str() : answer.error().c_str());
    std::fflush(stdout);
    return answer ? 0 : 1;
}
