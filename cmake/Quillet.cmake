# Build helpers shared by every room.

# Strict warnings on our own code. Third-party headers come in as SYSTEM.
function(quillet_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    -Wno-missing-field-initializers -Werror
    # GCC 12 reports std::vector copies inlined at -O2 as overflows.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow>
    # ... and, with the sanitizers' instrumentation, values inside <regex>
    # and std::function as maybe uninitialised.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:${QUILLET_SANITIZE}>>:-Wno-maybe-uninitialized>)
endfunction()

# Code that goes into a shared library calls its own exported functions
# directly (and may inline them): nothing of ours is ever interposed by
# another library.
function(quillet_library_code target)
  target_compile_options(${target} PRIVATE
    $<$<OR:$<CXX_COMPILER_ID:GNU>,$<CXX_COMPILER_ID:Clang>>:-fno-semantic-interposition>)
endfunction()

# A shared library with hidden symbols; what it exports is marked with
# QUILLET_EXPORT (platform/win/WinDef.h).
function(quillet_shared_library target)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE QUILLET_BUILDING_DLL)
  quillet_warnings(${target})
  quillet_library_code(${target})
endfunction()

function(quillet_static_library target)
  add_library(${target} STATIC ${ARGN})
  quillet_warnings(${target})
  quillet_library_code(${target})
endfunction()

# A program of the system; QUILLET_VERSION is what its --version prints.
function(quillet_executable target)
  add_executable(${target} ${ARGN})
  quillet_warnings(${target})
  target_compile_definitions(${target} PRIVATE QUILLET_VERSION="${PROJECT_VERSION}")
endfunction()

# The environment and limits of one CTest test: until a test's fixture points
# them at its own folder, every directory the system writes to is inside the
# build tree, never the real home folder (libraries write start traces as
# they load, before any fixture runs).
function(_quillet_test_properties name timeout labels env)
  set(_th ${CMAKE_BINARY_DIR}/test-home/${name})
  if(NOT timeout)
    set(timeout 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "QUILLET_BUILD_DIR=${CMAKE_BINARY_DIR};QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR};TZ=Europe/Berlin;HOME=${_th};XDG_CONFIG_HOME=${_th}/.config;XDG_DATA_HOME=${_th}/.local/share;XDG_STATE_HOME=${_th}/.local/state;QUILLET_WINDIR=${_th}/windows;QUILLET_DRIVE_C=${_th}/drive_c${env}")
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# quillet_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l] [TIMEOUT s])
# One GoogleTest binary, registered as one CTest test. The test main comes
# from quillet_testsupport, which pins TZ and points every directory the
# system writes to at a fresh temporary folder.
function(quillet_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  quillet_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quillet_testsupport GTest::gtest GTest::gmock)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  _quillet_test_properties(${T_NAME} "${T_TIMEOUT}" "${T_LABELS}" "")
endfunction()

# quillet_add_test_run(NAME name TEST binary [ARGS ...] [ENV A=1 ...] [LABELS l] [TIMEOUT s])
# A test binary of quillet_add_test registered once more, with arguments
# (a --gtest_filter, say) and environment entries of its own.
function(quillet_add_test_run)
  cmake_parse_arguments(T "" "NAME;TEST;TIMEOUT" "ARGS;ENV;LABELS" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_TEST} ${T_ARGS})
  set(_env "")
  foreach(e IN LISTS T_ENV)
    string(APPEND _env ";${e}")
  endforeach()
  _quillet_test_properties(${T_NAME} "${T_TIMEOUT}" "${T_LABELS}" "${_env}")
endfunction()

# quillet_add_benchmark(NAME name SOURCES ... LIBS ...): a Google Benchmark
# program in <build>/bench, run by `make bench`, never by ctest.
function(quillet_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  quillet_warnings(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Adds every sub-folder of the current folder but `support` (shared code the
# folder's own CMakeLists.txt builds) as a sub-room; a sub-folder without a
# CMakeLists.txt fails the configure step rather than being passed over.
function(quillet_add_subfolders)
  file(GLOB subs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT subs)
  list(REMOVE_ITEM subs support)
  foreach(sub IN LISTS subs)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
      add_subdirectory(${sub})
    endif()
  endforeach()
endfunction()

# quillet_qt_module(NAME name SOURCES ... FOR owner [LIBS ...])
# The Qt half of `owner` as a module of its own (lib<name>.so in <build>/lib,
# installed beside the libraries), which the owner loads only to show a
# dialog with Qt (platform/win/UiModule.h). Built only with QUILLET_WITH_QT.
function(quillet_qt_module)
  cmake_parse_arguments(M "" "NAME;FOR" "SOURCES;LIBS" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_library(${M_NAME} MODULE ${M_SOURCES})
  quillet_warnings(${M_NAME})
  target_link_libraries(${M_NAME} PRIVATE ${M_LIBS} Qt6::Widgets)
  set_target_properties(${M_NAME} PROPERTIES PREFIX "lib" CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  add_dependencies(${M_FOR} ${M_NAME})
  install(TARGETS ${M_NAME} LIBRARY DESTINATION lib)
endfunction()
