# BRASK_SANITIZE: build every target with run-time checkers.
#   address  AddressSanitizer + UndefinedBehaviorSanitizer (scripts/test runs the
#            non-GUI suites this way); any report ends the program
#   thread   ThreadSanitizer (for the runtime and patcher suites by hand)
# Use a build folder of its own for each, with RelWithDebInfo for readable reports.
set(BRASK_SANITIZE "" CACHE STRING "Run-time checkers to build with: empty, address or thread")
set_property(CACHE BRASK_SANITIZE PROPERTY STRINGS "" address thread)

if(BRASK_SANITIZE STREQUAL "address")
  set(brask_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(BRASK_SANITIZE STREQUAL "thread")
  set(brask_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
  # Asio's fenced blocks use atomic_thread_fence, which the checker does not model;
  # GCC says so at every include of Asio, a note that no code of ours can act on.
  add_compile_options(-Wno-tsan)
elseif(NOT BRASK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "BRASK_SANITIZE must be empty, address or thread, not '${BRASK_SANITIZE}'")
endif()

if(brask_sanitizer_flags)
  add_compile_options(${brask_sanitizer_flags})
  add_link_options(${brask_sanitizer_flags})
endif()
