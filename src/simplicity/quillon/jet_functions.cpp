#include <simplicity/quillon/jets.h>

// The jet families are not built yet: every jet decodes, types and commits
// as its table entry says, but has no implementation to run.
JetFunction jetFunction(size_t) { return nullptr; }
