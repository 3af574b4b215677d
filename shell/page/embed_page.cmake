# Builds the page from UI_DIR with NODE into DIST, then writes OUTPUT, a C++ source holding
# every file of DIST. A failed page build fails the build.
execute_process(COMMAND ${NODE} build.mjs ${DIST} WORKING_DIRECTORY ${UI_DIR}
                RESULT_VARIABLE built OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output)
if(NOT built EQUAL 0 OR NOT EXISTS ${DIST}/index.html)
  message(FATAL_ERROR "the page build failed (${built}):\n${build_output}")
endif()
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)

set(arrays "")
set(entries "")
set(index 0)
foreach(file ${files})
  set(served "/${file}")
  get_filename_component(ext ${file} LAST_EXT)
  string(TOLOWER "${ext}" ext)
  set(mime "application/octet-stream")
  if(ext STREQUAL ".html")
    set(mime "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js" OR ext STREQUAL ".mjs")
    set(mime "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(mime "text/css; charset=utf-8")
  elseif(ext STREQUAL ".json" OR ext STREQUAL ".map")
    set(mime "application/json")
  elseif(ext STREQUAL ".svg")
    set(mime "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(mime "image/png")
  elseif(ext STREQUAL ".ico")
    set(mime "image/x-icon")
  elseif(ext STREQUAL ".woff2")
    set(mime "font/woff2")
  endif()
  file(READ ${DIST}/${file} content HEX)
  string(LENGTH "${content}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes}0x00};\n")
  string(APPEND entries
    "    {\"${served}\", \"${mime}\", {reinterpret_cast<const char*>(kFile${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.tmp "// Generated from the page bundle; do not edit.
#include \"zelk/page/page_assets.hpp\"

#include <array>

namespace zelk::page {
namespace {
${arrays}
const std::array<PageAsset, ${index}> kAssets{{
${entries}}};
} // namespace

std::span<const PageAsset> pageAssets() { return kAssets; }

const PageAsset* findPageAsset(std::string_view path) {
    if (path.empty() || path == \"/\") {
        path = \"/index.html\";
    }
    for (const PageAsset& asset : kAssets) {
        if (asset.path == path) {
            return &asset;
        }
    }
    return nullptr;
}

} // namespace zelk::page
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
