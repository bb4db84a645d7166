// Hands the embedded front end's memory back to the system once it has been
// served (see assets.h): the bytes live on in the web process, not here.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "shell/assets.h"

namespace orlavex::shell {

void releaseEmbeddedAssetPages() {
  static const auto [first, end] = [] {
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (const auto& asset : embeddedAssets()) {
      low = std::min(low, reinterpret_cast<std::uintptr_t>(asset.data));
      high = std::max(high, reinterpret_cast<std::uintptr_t>(asset.data) + asset.size);
    }
    // Whole pages inside the set only; whatever else shares its first and
    // last page stays mapped.
    return std::pair{(low + pageSize - 1) & ~(pageSize - 1), high & ~(pageSize - 1)};
  }();
  // The assets are read-only pages of the executable file: dropping them
  // only unmaps them, and the next read maps them again from the page cache.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace orlavex::shell
