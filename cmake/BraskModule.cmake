# brask_module(<name> [DEPS <targets>...])
# One library per folder src/<name>: every .cpp in the folder belongs to it, so a
# new file needs no edit here. A folder with headers only gives an INTERFACE library.
function(brask_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${name}/*.cpp")
  if(sources)
    add_library(brask_${name} STATIC ${sources})
    target_include_directories(brask_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(brask_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(brask_${name} INTERFACE)
    target_include_directories(brask_${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(brask_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# brask_test_suite(<name> [DEPS <targets>...] [CHANNELS <channels.json>])
# One test program per folder tests/<name>: every .cpp in it, linked with GoogleTest.
# A suite that reads the compiled-in channel settings names a channels.json with
# CHANNELS (the shipped one when omitted).
function(brask_test_suite name)
  cmake_parse_arguments(ARG "" "CHANNELS" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    BRASK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BRASK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT ARG_CHANNELS)
    set(ARG_CHANNELS "${CMAKE_SOURCE_DIR}/app-config/channels.json")
  endif()
  brask_embed_channels(test_${name} "${ARG_CHANNELS}")
  # Each test carries the label suite_<name>, so a run can pick suites (ctest -L).
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS suite_${name})
endfunction()
