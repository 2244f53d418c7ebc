#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "support/sandbox_weidian.h"

namespace qorvalin::weidian {

// The shared sandbox with the default picture library (380 pictures: 250 in
// group 101, 130 in group 102).
class WeidianSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = &testing::Sandbox::Shared();
    testing::ResetWeidian();
    sandbox_->ClearLog();
  }
  void TearDown() override { sandbox_->ClearFaults(); }

  // The logged requests to one path.
  std::vector<testing::LoggedRequest> RequestsTo(std::string_view path) const {
    std::vector<testing::LoggedRequest> out;
    for (auto& r : sandbox_->Requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  testing::Sandbox* sandbox_ = nullptr;
};

inline constexpr std::string_view kGroupsPath = "/media/image.listGroup/1.0";
inline constexpr std::string_view kImagesPath = "/media/image.listImages/1.0";
inline constexpr std::string_view kDeletePath = "/media/image.deleteImages/1.0";

}  // namespace qorvalin::weidian
