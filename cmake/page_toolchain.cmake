# Stops with a message that says how to install them when the page's toolchain (ZELK_NODE)
# or its packages (in ZELK_UI_DIR/node_modules) are missing. Also runs as a script:
# cmake -DZELK_UI_DIR=... -DZELK_NODE=... -P page_toolchain.cmake
set(missing "")
if(NOT ZELK_NODE OR NOT EXISTS "${ZELK_NODE}")
  list(APPEND missing "node (Debian package nodejs)")
endif()
foreach(package esbuild preact htm)
  if(NOT EXISTS "${ZELK_UI_DIR}/node_modules/${package}/package.json")
    list(APPEND missing "the npm package ${package} in ui/node_modules")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing_text)
  message(FATAL_ERROR
    "Zelk's page cannot be built: ${missing_text} missing.\n"
    "Install them with `make deps` (scripts/install-deps: Debian's nodejs and npm, then "
    "`npm ci` in ui/); `make build` and `make test` do this by themselves. With node "
    "installed otherwise, `cd ui && npm ci` is enough.")
endif()
