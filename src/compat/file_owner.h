// Who may change a file or folder: whether it is safe to run or trust what
// lies there. A place is guarded when it belongs to the calling user or to
// root and neither others nor a group other than the user's own may write
// to it. Links are followed (the place is what the link names).
//
// Stateless; any thread.
#ifndef KORVANE_COMPAT_FILE_OWNER_H
#define KORVANE_COMPAT_FILE_OWNER_H

#include <fs.h>

namespace compat {

/** False also when the place cannot be examined. */
[[nodiscard]] bool IsGuardedPlace(const fs::path& path);

} // namespace compat

#endif // KORVANE_COMPAT_FILE_OWNER_H
