// The reason a page gives when a call of the node or wallet did not give it
// what it reads: the call's own error text; for a call that succeeded with
// an answer of another shape, a sentence that says so; for a failure
// without a text, one that says no reason was given. A message that
// splices the reason in ("Could not …: %1") never ends in an empty place.
#ifndef KORVANE_QT_CALLFAILURE_H
#define KORVANE_QT_CALLFAILURE_H

#include <QString>

namespace GUIUtil {

/** call_ok: whether the call itself succeeded (its answer was then of the
 *  wrong shape); error: its error text when it failed. Never empty. */
QString CallFailureReason(bool call_ok, const QString& error);

} // namespace GUIUtil

#endif // KORVANE_QT_CALLFAILURE_H
