# libsodium for the Windows build: Debian's sources cross-built with MinGW-w64 into
# <build>/deps/sodium by scripts/fetch-windows-sodium.sh at configure time (never committed), and
# linked statically. Defines the target ombrevo_sodium.
set(OMBREVO_SODIUM_PREFIX ${CMAKE_BINARY_DIR}/deps/sodium)
if(NOT EXISTS ${OMBREVO_SODIUM_PREFIX}/lib/libsodium.a)
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-windows-sodium.sh ${CMAKE_BINARY_DIR}/deps
    RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "Could not build libsodium for Windows (scripts/fetch-windows-sodium.sh)")
  endif()
endif()
add_library(ombrevo_sodium STATIC IMPORTED GLOBAL)
set_target_properties(ombrevo_sodium PROPERTIES
  IMPORTED_LOCATION ${OMBREVO_SODIUM_PREFIX}/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${OMBREVO_SODIUM_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES advapi32)
