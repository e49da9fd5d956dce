# ombrevo_embed_page(<library> <embedder>): the static library <library> holding every file of
# the page build (dist/), compressed into the executable; rebuilt whenever a dist file changes.
# <embedder> compresses them (src/shell/tools/embed_page.cc): a target of this build, or the
# path of a copy built for this machine when the build is a cross build.
function(ombrevo_embed_page library embedder)
  set(page_dist ${PROJECT_SOURCE_DIR}/dist)
  set(embedded_page_source ${CMAKE_CURRENT_BINARY_DIR}/embedded_page.cc)
  file(GLOB_RECURSE page_dist_files CONFIGURE_DEPENDS ${page_dist}/*)
  add_custom_command(
    OUTPUT ${embedded_page_source}
    COMMAND ${embedder} ${page_dist} ${embedded_page_source}
    DEPENDS ${embedder} ${page_dist_files}
    COMMENT "Embedding the page build from dist/"
    VERBATIM)
  add_library(${library} STATIC ${embedded_page_source})
  target_link_libraries(${library} PUBLIC ombrevo_shell_pure)
endfunction()
