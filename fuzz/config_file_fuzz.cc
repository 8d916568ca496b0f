// The configuration-file parser and rewrite on arbitrary text. The first byte picks an
// edit (none, change a value, remove a key, add a key), the second the row; the rest
// is the file. The rewrite goes to memory and is parsed again: it must give the same
// keys, values and text past the eighth value, with the edit applied, and an unedited
// rewrite must keep the text byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_file.h"

namespace {

struct Key {
  std::string key;
  std::vector<std::string> values;
  std::string rest;  // text past the eighth value
  bool operator==(const Key& other) const {
    return key == other.key && values == other.values && rest == other.rest;
  }
};

std::vector<Key> KeysOf(const ConfigParamList& list) {
  std::vector<Key> keys;
  for (int row = 0; row < list.keys; ++row) {
    const ConfigParameter& p = list.param[row];
    Key k{p.paramKey, {}, p.restOffset > 0 ? p.paramString + p.restOffset : ""};
    for (int i = 0; i < p.oldValues; ++i) k.values.push_back(p.oldValue[i].stringValue);
    keys.push_back(k);
  }
  return keys;
}

ConfigParamList g_list;
ConfigParamList g_again;

void Parse(ConfigParamList* list, const uint8_t* data, size_t size) {
  InitConfigFile(list, "/home/admin/conf/fuzz.conf", "/home/admin/conf/backup/fuzz.conf", ftConfig);
  std::memcpy(list->inputBuffer, data, size);
  list->inputLength = static_cast<int32_t>(size);
  list->inputBuffer[size] = '\0';
  ParseConfigBuffer(list);
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int edit = data[0] % 4;
  const int pick = data[1];
  data += 2;
  size -= 2;
  if (size > static_cast<size_t>(kConfigBufferSize)) size = kConfigBufferSize;

  Parse(&g_list, data, size);
  std::vector<Key> expected = KeysOf(g_list);
  if (edit == 1 && g_list.keys > 0) {
    const int row = pick % g_list.keys;
    if (SetConfigValue(&g_list, row, 0, "v1") == 0) {
      if (expected[row].values.empty()) expected[row].values.push_back("v1");
      expected[row].values[0] = "v1";
    }
  } else if (edit == 2 && g_list.keys > 0 && g_list.keys < kConfigMaxKeys) {
    const int row = pick % g_list.keys;
    g_list.param[row].markedForDeletion = 1;
    expected.erase(expected.begin() + row);
  } else if (edit == 3) {
    const int row = AddConfigKey(&g_list, "added");
    if (row >= 0 && SetConfigValue(&g_list, row, 0, "1") == 0) {
      expected.push_back({"added", {"1"}, ""});
    }
  }

  if (BuildConfigOutput(&g_list, "fuzz") != 0) return 0;  // too long: nothing written
  const std::vector<uint8_t> out(g_list.outputBuffer, g_list.outputBuffer + g_list.outputLength);
  if (edit == 0) {
    // Untouched, the file comes back as it was, its opening revision notes replaced by
    // one new note.
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t kept = 0;
    while (text.compare(kept, 12, "#!# Revised ") == 0) {
      const size_t newline = text.find('\n', kept);
      kept = newline == std::string::npos ? size : newline + 1;
    }
    const size_t revision = std::string(out.begin(), out.end()).find('\n') + 1;
    Check(out.size() - revision == size - kept &&
          std::memcmp(out.data() + revision, data + kept, size - kept) == 0);
  }
  Parse(&g_again, out.data(), out.size());
  Check(KeysOf(g_again) == expected);
  return 0;
}
