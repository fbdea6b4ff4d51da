#pragma once

namespace brask {

// The whole program: start-up, the event loop, shutdown. Returns the exit status.
int run(int argc, char** argv);

}  // namespace brask
