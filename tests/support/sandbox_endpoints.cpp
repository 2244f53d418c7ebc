#include "support/sandbox.h"

namespace qorvalin::testing {

// Every marketplace area installs its endpoints from here; see the top of
// sandbox.h. One line per area, in the order the areas were added.
void InstallMarketplaceEndpoints(Sandbox& sandbox) {
  InstallMakerEndpoints(sandbox);
}

}  // namespace qorvalin::testing
