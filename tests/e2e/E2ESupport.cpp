#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "fixtures/TempDir.h"
#include "platform/serial/LockFile.h"

namespace {

// The console's lock files go to a folder of this test program's own, not to the system's lock
// folder that every serial program shares. Set before the first test, while no port is open.
class OwnLockFolder : public testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<fixtures::TempDir>();
    ::setenv(platform::kLockFolderVariable, folder_->path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(platform::kLockFolderVariable);
    folder_.reset();
  }

 private:
  std::unique_ptr<fixtures::TempDir> folder_;
};

const auto* const kOwnLockFolder = testing::AddGlobalTestEnvironment(new OwnLockFolder);

}  // namespace
