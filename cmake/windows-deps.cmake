# What the Windows window needs beyond MinGW-w64: the WebView2 SDK and the Brotli decoder,
# fetched into <build>/deps by scripts/fetch-windows-deps.sh at configure time (never committed).
# Defines ombrevo_brotli (a static library), OMBREVO_WEBVIEW2_INCLUDE (the SDK's headers plus
# forwarding headers for the names MinGW spells in lower case) and OMBREVO_WEBVIEW2_LOADER (the
# loader DLL shipped beside the executable).
set(OMBREVO_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps)
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-windows-deps.sh ${OMBREVO_WINDOWS_DEPS}
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "Could not fetch the Windows dependencies (scripts/fetch-windows-deps.sh)")
endif()

file(GLOB webview2_sdk LIST_DIRECTORIES true
  ${OMBREVO_WINDOWS_DEPS}/nuget/microsoft.web.webview2/*/build/native)
list(GET webview2_sdk 0 webview2_sdk)
set(forwarding ${CMAKE_BINARY_DIR}/webview2-forwarding)
file(CONFIGURE OUTPUT ${forwarding}/EventToken.h CONTENT "#include <eventtoken.h>\n")
set(OMBREVO_WEBVIEW2_INCLUDE ${webview2_sdk}/include ${forwarding})
set(OMBREVO_WEBVIEW2_LOADER ${webview2_sdk}/x64/WebView2Loader.dll CACHE INTERNAL "")

set(brotli ${OMBREVO_WINDOWS_DEPS}/brotli/c)
file(GLOB brotli_sources ${brotli}/common/*.c ${brotli}/dec/*.c)
add_library(ombrevo_brotli STATIC ${brotli_sources})
target_include_directories(ombrevo_brotli SYSTEM PUBLIC ${brotli}/include)
# Not this project's code: none of its warnings apply.
target_compile_options(ombrevo_brotli PRIVATE -w)
