// Fixture pieces of the configuration-file tests: a temporary site root, files
// written and read below it, and a list parsed from a text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/platform/site_root.h"
#include "common/testing/temp_site_root.h"
#include "config/config_file.h"

namespace config_test {

// A temporary site root with the file helpers these tests use.
class ConfigSite {
 public:
  ConfigSite() { EXPECT_TRUE(root_.Create("config-test")); }

  std::string Path(const std::string& boardPath) const { return root_.Path(boardPath); }

  void Write(const std::string& boardPath, const std::string& content) const {
    const std::string path = Path(boardPath);
    ASSERT_TRUE(platform::MakeDirectories(path.substr(0, path.rfind('/')).c_str()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  std::string Read(const std::string& boardPath) const {
    std::ifstream in(Path(boardPath), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& boardPath) const {
    return access(Path(boardPath).c_str(), F_OK) == 0;
  }

 private:
  site_testing::TempSiteRoot root_;
};

// A list is some 200 kB: tests keep it on the heap.
inline std::unique_ptr<ConfigParamList> NewList(const char* file = "/home/admin/conf/test.conf",
                                                const char* backup = "/home/admin/conf/backup/test.conf") {
  std::unique_ptr<ConfigParamList> list(new ConfigParamList);
  InitConfigFile(list.get(), file, backup, ftConfig);
  return list;
}

// Parses `text` (any bytes) as if it had been read from the file.
inline void ParseText(ConfigParamList* list, const std::string& text) {
  ASSERT_LE(text.size(), static_cast<size_t>(kConfigBufferSize));
  std::memcpy(list->inputBuffer, text.data(), text.size());
  list->inputLength = static_cast<int32_t>(text.size());
  list->inputBuffer[text.size()] = '\0';
  ParseConfigBuffer(list);
}

// The rebuilt text without its revision line.
inline std::string RebuiltBody(ConfigParamList* list) {
  if (BuildConfigOutput(list, "12:00:00 1-1-2026") != 0) return "<overflow>";
  const std::string out(list->outputBuffer, static_cast<size_t>(list->outputLength));
  const size_t eol = out.find('\n');
  return eol == std::string::npos ? out : out.substr(eol + 1);
}

}  // namespace config_test
