/*
 * Turns a call's outcome into displayable text, treating a whitespace-only error as no reason
 * given.
 */
#include <qt/callfailure.h>

#include <QObject>

namespace GUIUtil {

QString CallFailureReason(bool call_ok, const QString& error)
{
    if (call_ok) return QObject::tr("the answer was not of the expected form");
    if (error.trimmed().isEmpty()) return QObject::tr("no reason was given");
    return error;
}

} // namespace GUIUtil
