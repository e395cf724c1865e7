include(GenerateExportHeader)

# parlo_add_library(<name> SOURCES ... )
# A shared library whose public classes are exported through a generated
# <name>_export.h (macro <NAME>_EXPORT), so tests, benchmarks and the demo host
# link exactly what the host would load.
function(parlo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  string(TOLOWER ${name} lower)
  generate_export_header(${name}
    BASE_NAME ${name}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/${lower}_export.h)
  target_include_directories(${name} PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# parlo_use_registry_delete(<target>)
# Gives <target> the allocation registry's replacement operator delete, kept
# local to that one library by a linker version script: on ELF an exported
# operator delete would interpose on every delete in the process.
function(parlo_use_registry_delete target)
  target_sources(${target} PRIVATE ${PARLO_CORBEL_DIR}/registrydelete.cpp)
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${PARLO_CORBEL_DIR}/registrydelete.map")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${PARLO_CORBEL_DIR}/registrydelete.map)
  target_link_libraries(${target} PRIVATE corbel)
endfunction()

# The environment every test runs in.
set(PARLO_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  # The registry's replacement delete frees with free(), which is what the
  # host's allocator pairs with operator new; ASan would otherwise flag it.
  "ASAN_OPTIONS=alloc_dealloc_mismatch=0:detect_leaks=1:strict_string_checks=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "QT_LOGGING_RULES=qt.qpa.*=false")

# parlo_add_test(<name> SOURCES ... [LIBS ...] [ENVIRONMENT ...])
# One Qt Test executable registered with CTest.
function(parlo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "${PARLO_TEST_ENVIRONMENT};${ARG_ENVIRONMENT}")
endfunction()
