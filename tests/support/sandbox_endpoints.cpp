#include "support/sandbox.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/sandbox_sessions.h"
#include "support/sandbox_weidian.h"

namespace qorvalin::testing {

// Every marketplace area installs its endpoints from here; see the top of
// sandbox.h. One line per area, in the order the areas were added.
void InstallMarketplaceEndpoints(Sandbox& sandbox) {
  InstallMakerEndpoints(sandbox);
  InstallPinduoduoUploadEndpoints(sandbox);
  InstallSessionEndpoints(sandbox);
  InstallStoreLoginPages(sandbox);
  InstallWeidianEndpoints(sandbox);
  InstallPinduoduoStoreEndpoints(sandbox);
}

}  // namespace qorvalin::testing
