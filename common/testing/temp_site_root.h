// A fresh directory under /tmp as the site root (SITE_ROOT) of a test: the firmware's
// fixed paths land below it. Remove(), or the destructor, puts the previous root back
// and deletes the directory with everything in it.
#pragma once

#include <string>

namespace site_testing {

class TempSiteRoot {
 public:
  TempSiteRoot() = default;
  ~TempSiteRoot() { Remove(); }
  TempSiteRoot(const TempSiteRoot&) = delete;
  TempSiteRoot& operator=(const TempSiteRoot&) = delete;

  // Creates /tmp/<prefix>-XXXXXX and makes it the site root; false when it cannot.
  bool Create(const char* prefix);
  // False when something below the root could not be deleted.
  bool Remove();

  const std::string& root() const { return root_; }
  // Where a board path ("/home/admin/data") lies on this machine.
  std::string Path(const std::string& boardPath) const { return root_ + boardPath; }

 private:
  std::string root_;
  bool hadPrevious_ = false;
  std::string previous_;
};

}  // namespace site_testing
