#pragma once

#include <string>

namespace testsupport {

// A fresh folder under the user's temporary folder, removed with everything in it. Paths are
// UTF-8 and "/"-separated, as the launcher keeps them.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace testsupport
