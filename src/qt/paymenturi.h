// Payment URIs: scheme ":" address ["?" amount, label, message], the scheme
// set by the chain mode ("rudezu" outside the sidechain mode; in it
// "marlithnetwork", or "redoredarevuza" on that chain, and both accepted).
// The amount is in whole units with a "." and 8 decimals; label and message
// are percent-encoded. The address is not validated here.
#ifndef KORVANE_QT_PAYMENTURI_H
#define KORVANE_QT_PAYMENTURI_H

#include <qt/sendcoinsrecipient.h>

#include <QString>
#include <QUrl>

namespace GUIUtil {

QString FormatPaymentURI(const SendCoinsRecipient& info);
/** True for a valid payment URI; out (may be null) then receives the
 *  recipient with every other field at its default. On false out is
 *  untouched. A signed or over-limit amount is the caller's to refuse. */
bool ParsePaymentURI(const QUrl& uri, SendCoinsRecipient* out);
/** The text read in tolerant mode, then as the QUrl form. */
bool ParsePaymentURI(const QString& uri, SendCoinsRecipient* out);

} // namespace GUIUtil

#endif // KORVANE_QT_PAYMENTURI_H
