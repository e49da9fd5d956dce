# SQLite for the Windows build: the prebuilt win-x64 e_sqlite3.dll of the NuGet package "SQLite"
# (SourceGear's builds of the SQLite amalgamation; the version is the SQLite version), restored
# with the dotnet client into <build>/nuget on the first configure and copied beside the
# executables, which load it at run time (src/record/sqlite_api.cc). The DLL imports only
# KERNEL32. The declarations come from Debian's sqlite3.h (libsqlite3-dev); the functions used
# are decades older than either version.
set(OMBREVO_SQLITE_PACKAGE_VERSION 3.53.4)
set(OMBREVO_SQLITE_DLL_SHA256 6ad8e149f8ce3ed3716402b4b3a2268ebbdc7b64391b5fafed747e03bb1b9418)

set(packages ${CMAKE_BINARY_DIR}/nuget)
set(dll ${packages}/sqlite/${OMBREVO_SQLITE_PACKAGE_VERSION}/runtimes/win-x64/native/e_sqlite3.dll)
if(NOT EXISTS ${dll})
  set(project_dir ${CMAKE_BINARY_DIR}/nuget-restore)
  file(WRITE ${project_dir}/sqlite.csproj
    "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
    "  <PropertyGroup><TargetFramework>net8.0</TargetFramework></PropertyGroup>\n"
    "  <ItemGroup>\n"
    "    <PackageDownload Include=\"SQLite\" Version=\"[${OMBREVO_SQLITE_PACKAGE_VERSION}]\" />\n"
    "  </ItemGroup>\n"
    "</Project>\n")
  find_program(OMBREVO_DOTNET dotnet REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  message(STATUS "Restoring the NuGet package SQLite ${OMBREVO_SQLITE_PACKAGE_VERSION}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
      DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
      ${OMBREVO_DOTNET} restore ${project_dir}/sqlite.csproj --packages ${packages}
    RESULT_VARIABLE restored OUTPUT_VARIABLE restore_log ERROR_VARIABLE restore_log)
  if(NOT restored EQUAL 0 OR NOT EXISTS ${dll})
    message(FATAL_ERROR "Could not restore the NuGet package SQLite:\n${restore_log}")
  endif()
endif()
file(SHA256 ${dll} dll_hash)
if(NOT dll_hash STREQUAL OMBREVO_SQLITE_DLL_SHA256)
  message(FATAL_ERROR "${dll} is not the pinned build (SHA-256 ${dll_hash})")
endif()
configure_file(${dll} ${CMAKE_BINARY_DIR}/e_sqlite3.dll COPYONLY)

find_file(OMBREVO_SQLITE_HEADER sqlite3.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT OMBREVO_SQLITE_HEADER)
  message(FATAL_ERROR "sqlite3.h not found: install libsqlite3-dev")
endif()
set(OMBREVO_SQLITE_INCLUDE_DIR ${CMAKE_BINARY_DIR}/sqlite-include)
configure_file(${OMBREVO_SQLITE_HEADER} ${OMBREVO_SQLITE_INCLUDE_DIR}/sqlite3.h COPYONLY)
