// Fixture pieces of the configuration-file tests: a temporary site root, files
// written and read below it, and a list parsed from a text.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/platform/site_root.h"
#include "config/config_file.h"

namespace config_test {

class TempSiteRoot {
 public:
  TempSiteRoot() {
    char pattern[] = "/tmp/config-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) root_ = made;
    const char* previous = getenv("SITE_ROOT");
    hadPrevious_ = previous != nullptr;
    if (hadPrevious_) previous_ = previous;
    setenv("SITE_ROOT", root_.c_str(), 1);
    platform::ResetSiteRootForTest();
  }
  ~TempSiteRoot() {
    if (!root_.empty()) {
      const std::string command = "rm -rf '" + root_ + "'";
      if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << root_;
    }
    if (hadPrevious_) {
      setenv("SITE_ROOT", previous_.c_str(), 1);
    } else {
      unsetenv("SITE_ROOT");
    }
    platform::ResetSiteRootForTest();
  }
  TempSiteRoot(const TempSiteRoot&) = delete;
  TempSiteRoot& operator=(const TempSiteRoot&) = delete;

  std::string Path(const std::string& boardPath) const { return root_ + boardPath; }

  void Write(const std::string& boardPath, const std::string& content) const {
    const std::string path = Path(boardPath);
    const std::string command = "mkdir -p '" + path.substr(0, path.rfind('/')) + "'";
    ASSERT_EQ(system(command.c_str()), 0);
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
  std::string root_;
  bool hadPrevious_ = false;
  std::string previous_;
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
