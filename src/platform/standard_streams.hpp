#pragma once
// The process's standard streams.

namespace brask::platform {

// Opens /dev/null onto standard input, output or error where one is closed, so
// that a file opened later cannot take its number and receive what is meant for
// the stream (a program started with `>&-` would otherwise log into that file).
void ensure_standard_streams();

}  // namespace brask::platform
