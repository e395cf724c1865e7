include(GenerateExportHeader)

# parlo_add_library(<name> [STATIC|SHARED] SOURCES ... )
# A shared library whose public classes are exported through a generated
# <name>_export.h (macro <NAME>_EXPORT), so tests, benchmarks and the demo host
# link exactly what the host would load.
function(parlo_add_library name)
  cmake_parse_arguments(ARG "STATIC" "EXPORT_FILE;BASE_NAME" "SOURCES" ${ARGN})
  if(ARG_STATIC)
    add_library(${name} STATIC ${ARG_SOURCES})
  else()
    add_library(${name} SHARED ${ARG_SOURCES})
  endif()
  string(TOLOWER ${name} lower)
  if(NOT ARG_BASE_NAME)
    set(ARG_BASE_NAME ${name})
  endif()
  generate_export_header(${name}
    BASE_NAME ${ARG_BASE_NAME}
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

# parlo_add_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [ENVIRONMENT ...])
# One Qt Test executable registered with CTest.
function(parlo_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;WORKING_DIRECTORY" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${PARLO_TEST_ENVIRONMENT};${ARG_ENVIRONMENT}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
