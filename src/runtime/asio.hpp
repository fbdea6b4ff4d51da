#pragma once
// The project's one way into Asio: every file that needs Asio includes this header,
// never <asio.hpp> itself.
//
// Asio settles parts of its configuration from macros of the standard library, for
// instance whether coroutine frames and handlers come from aligned_alloc
// (ASIO_HAS_STD_ALIGNED_ALLOC follows _GLIBCXX_HAVE_ALIGNED_ALLOC). A file that
// reaches <asio.hpp> before any standard header decides differently from one that
// included <string> first, and memory allocated by one file's inline code is then
// freed by the other's the wrong way. Including the library's configuration first
// makes every file agree.
#include <cstddef>
#include <cstdlib>
#include <version>

#include <asio.hpp>

#if !defined(ASIO_HAS_STD_ALIGNED_ALLOC)
#error "Asio was configured before the standard library: include \"runtime/asio.hpp\", not <asio.hpp>"
#endif
