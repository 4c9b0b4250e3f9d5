/*
 * Calls a named slot of the application object with the message, and aborts when the call fails.
 */
#include <qt/guiutil_connect.h>

#include <qt/guiassert.h>

#include <QCoreApplication>

namespace GUIUtil {

void InvokeExceptionHandler(const char* handler, const QString& message)
{
    const bool ok = QMetaObject::invokeMethod(QCoreApplication::instance(), handler, BlockingConnectionType(), Q_ARG(QString, message));
    GUI_ASSERT(ok, "qt/guiutil");
}

} // namespace GUIUtil
