// Stand-in for the upload run until its implementation is in the tree
// (src/CMakeLists.txt adds this file only while upload_run.cpp is missing): the
// run ends at once, so the window can be built and tried.
#include "pinduoduo/upload/upload_run.h"

namespace qorvalin::pinduoduo {

void UploadRun(const UploadRunOptions& options) {
  if (options.observer != nullptr) options.observer->Finished();
}

}  // namespace qorvalin::pinduoduo
