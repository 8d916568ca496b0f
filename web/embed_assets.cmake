# Writes OUTPUT, a C++ source holding every file of the page set as a byte array and
# the table FindWebAsset walks. Run by the build whenever a page file changes.
# -DPAGES=dir -DOUTPUT=file
set(assets
  "/|index.html|text/html#charset=utf-8"
  "/app.js|app.js|text/javascript#charset=utf-8"
  "/style.css|style.css|text/css#charset=utf-8"
  "/favicon.svg|favicon.svg|image/svg+xml")
set(body "// Generated from web/pages by web/embed_assets.cmake; do not edit.\n#include \"web/web_assets.h\"\n\n#include <cstring>\n\nnamespace {\n")
set(table "")
set(n 0)
foreach(entry ${assets})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 url)
  list(GET parts 1 file)
  list(GET parts 2 type)
  # A ';' would split the list entry: the types carry '#' until here.
  string(REPLACE "#" "; " type "${type}")
  file(READ "${PAGES}/${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char kAsset${n}[] = {\n${bytes}};\n")
  string(APPEND table "    {\"${url}\", \"${type}\", kAsset${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND body "const WebAsset kAssets[] = {\n${table}};\n\n}  // namespace\n\n")
string(APPEND body "const WebAsset* FindWebAsset(const char* path) {\n  if (path == nullptr) return nullptr;\n  if (std::strcmp(path, \"/index.html\") == 0) path = \"/\";\n  for (const WebAsset& asset : kAssets) {\n    if (std::strcmp(asset.path, path) == 0) return &asset;\n  }\n  return nullptr;\n}\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
