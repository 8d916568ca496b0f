// The pages, script and style sheet shipped in the firmware, compiled into the
// program from web/pages at build time (web/embed_assets.cmake).
#pragma once

#include <cstddef>

struct WebAsset {
  const char* path;  // "/", "/app.js", ...
  const char* contentType;
  const unsigned char* data;
  size_t size;
};

// The asset served at `path`, or null: the request path is only compared with the
// fixed list, never used to open anything.
const WebAsset* FindWebAsset(const char* path);
