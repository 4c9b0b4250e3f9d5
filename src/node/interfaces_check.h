// How the node's interface objects report a missing service they need: a
// broken internal invariant, raised as NonFatalCheckError with the
// condition text, never a null dereference.
#ifndef KORVANE_NODE_INTERFACES_CHECK_H
#define KORVANE_NODE_INTERFACES_CHECK_H

#include <util/check.h>

namespace node {

template <typename T>
T& CheckedMember(T* ptr, const char* text, const char* func, int line)
{
    if (!ptr) throw NonFatalCheckError(text, "node/interfaces.cpp", line, func);
    return *ptr;
}

} // namespace node

/** *ptr, or a failed internal check naming text. */
#define CHECKED(ptr, text) ::node::CheckedMember((ptr), text, __func__, __LINE__)

#endif // KORVANE_NODE_INTERFACES_CHECK_H
