# The command bridge, its page host and the embedded page bundle.
#
# The page bundle (ui/dist, built from ui/ by node when its packages are installed) is turned
# into a C++ source at build time; without a built page a placeholder page is embedded.
find_program(ZELK_NODE node)
set(ZELK_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
file(GLOB_RECURSE ZELK_UI_INPUTS CONFIGURE_DEPENDS
  ${ZELK_UI_DIR}/src/*.js ${ZELK_UI_DIR}/*.html ${ZELK_UI_DIR}/*.css ${ZELK_UI_DIR}/*.mjs
  ${ZELK_UI_DIR}/package-lock.json ${ZELK_UI_DIR}/assets/*)
set(ZELK_PLACEHOLDER_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/placeholder_page/index.html)
set(ZELK_PAGE_ASSETS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/page_assets_data.cpp)
add_custom_command(
  OUTPUT ${ZELK_PAGE_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${ZELK_UI_DIR} -DNODE=${ZELK_NODE}
          -DPLACEHOLDER=${ZELK_PLACEHOLDER_PAGE} -DOUTPUT=${ZELK_PAGE_ASSETS_CPP}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_page.cmake
  DEPENDS ${ZELK_UI_INPUTS} ${ZELK_PLACEHOLDER_PAGE} ${CMAKE_CURRENT_SOURCE_DIR}/embed_page.cmake
  COMMENT "Building and embedding the page bundle")
add_library(zelk_page_assets STATIC ${ZELK_PAGE_ASSETS_CPP})
add_library(zelk::page_assets ALIAS zelk_page_assets)
target_include_directories(zelk_page_assets PUBLIC ${PROJECT_SOURCE_DIR})

# The access policy needs the core library (endpoints, URL parsing), which the shell
# library itself does without: it is built here.
get_target_property(ZELK_SHELL_OWN_SOURCES zelk_shell SOURCES)
list(FILTER ZELK_SHELL_OWN_SOURCES EXCLUDE REGEX "/access_policy\\.cpp$")
set_property(TARGET zelk_shell PROPERTY SOURCES ${ZELK_SHELL_OWN_SOURCES})

add_library(zelk_bridge STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/access_policy.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bridge.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bridge_host.cpp)
add_library(zelk::bridge ALIAS zelk_bridge)
target_link_libraries(zelk_bridge PUBLIC zelk::shell zelk::engine)
