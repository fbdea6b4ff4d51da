#pragma once
// The process's standard streams.

namespace brask::platform {

// Opens /dev/null onto standard input, output or error where one is closed, so
// that a file opened later cannot take its number and receive what is meant for
// the stream (a program started with `>&-` would otherwise log into that file).
// Also makes a write to a pipe that nobody reads any more fail (EPIPE) instead of
// ending the process: standard output may be such a pipe. Started programs get
// the default back.
void ensure_standard_streams();

}  // namespace brask::platform
