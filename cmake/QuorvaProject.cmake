# One place for the options every target of ours gets, so a library, a test and a benchmark never drift
# apart in warnings or language level. Third-party headers come in as SYSTEM includes through their
# imported targets, so -Werror only ever judges our own code.

option(QUORVA_WERROR "Treat warnings in our own code as errors" ON)
option(QUORVA_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
option(QUORVA_TSAN "Build with the thread sanitizer" OFF)
if(QUORVA_SANITIZE AND QUORVA_TSAN)
  message(FATAL_ERROR "QUORVA_SANITIZE and QUORVA_TSAN cannot be combined: the runtimes exclude each other")
endif()
# The module and the server allocate and free small objects all the time (strings, variants, rows of every
# call); glibc's allocator spent a sixth of the processor time of posting assignments on it. Every program
# of ours runs on mimalloc instead, tests and benchmarks included, so they measure what clerks run. The
# sanitizers bring allocators of their own, so their builds keep the system one.
option(QUORVA_MIMALLOC "Run every program on the mimalloc allocator" ON)
if(QUORVA_MIMALLOC AND (QUORVA_SANITIZE OR QUORVA_TSAN OR QUORVA_FUZZ))
  set(QUORVA_MIMALLOC OFF)
endif()
if(QUORVA_MIMALLOC)
  find_package(mimalloc 2.0 REQUIRED CONFIG)
endif()

# Replaces malloc and free for the whole process (Qt, SQLite and libpq included): the library is a direct
# dependency of the program, looked up before the C library, so its definitions take the place of
# glibc's. Kept even though no code of ours names it.
function(quorva_link_allocator target)
  if(QUORVA_MIMALLOC)
    target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed mimalloc -Wl,--pop-state)
  endif()
endfunction()

function(quorva_target_options target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
      -Wnon-virtual-dtor -Woverloaded-virtual -Wno-missing-field-initializers)
    # clang has no -Wshadow=local (it stops every clang build under -Werror); gcc is the one that judges.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wshadow=local)
    endif()
    if(QUORVA_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    # Every test links the whole stack with its debug information; compressed, a build tree takes a
    # third of the disk, and debuggers read it as it is.
    target_link_options(${target} PRIVATE -Wl,--compress-debug-sections=zlib)
    # No recovery: a sanitizer finding fails the test that hit it instead of scrolling past in its log.
    if(QUORVA_SANITIZE)
      # Qt 6.4's containers compare and copy empty lists by passing null pointers with a size of 0 to
      # memcmp and memcpy; that check would stop every test on Qt's headers rather than on our code.
      target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-sanitize=nonnull-attribute -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
    endif()
    if(QUORVA_TSAN)
      # gcc warns that the sanitizer does not model Asio's memory fences; the locks around them it does.
      target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer
        $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
      target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
  endif()
endfunction()

# quorva_add_library(NAME [STATIC|SHARED] SOURCES ... DEPS ... [PRIVATE_DEPS ...])
function(quorva_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  quorva_target_options(${name})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC ON)
  # src/ and include/ only: a target reaches the server's or a companion's headers by linking the target
  # that publishes them, so an include that crosses a layer fails to build.
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# quorva_add_executable(NAME SOURCES ... DEPS ...)
function(quorva_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  quorva_target_options(${name})
  quorva_link_allocator(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# quorva_add_test(NAME SOURCES ... DEPS ... [LABELS ...] [QTEST] [TIMEOUT s] [FIXTURES ...])
# GoogleTest by default; QTEST for tests that drive widgets through Qt Test.
function(quorva_add_test name)
  cmake_parse_arguments(ARG "QTEST" "TIMEOUT" "SOURCES;DEPS;LABELS;FIXTURES;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  quorva_target_options(${name})
  quorva_link_allocator(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_QTEST)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUORVA_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp;${ARG_ENV}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()

# quorva_add_benchmark(NAME SOURCES ... DEPS ...): Google Benchmark binaries that `make bench` runs.
function(quorva_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  quorva_target_options(${name})
  quorva_link_allocator(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUORVA_BENCHMARKS ${name})
endfunction()

# quorva_add_fuzzer(NAME SOURCES ... DEPS ...): only when the compiler is clang (make fuzz configures so).
function(quorva_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT QUORVA_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  quorva_target_options(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUORVA_FUZZERS ${name})
endfunction()

# quorva_add_folders(folder ...): adds each folder (relative to the current source folder) in the order
# given. The lists name exactly the folders there are: a listed folder without a CMakeLists.txt stops the
# configuration rather than dropping out of the build unnoticed, with its tests.
function(quorva_add_folders)
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${folder} is listed in the build but has no "
        "CMakeLists.txt")
    endif()
    add_subdirectory(${folder})
  endforeach()
endfunction()
