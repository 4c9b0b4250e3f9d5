// Address entry fields and the dust test of a payment: every address field
// of the pages gets the same set-up (focus proxy, fixed-pitch font, a
// placeholder with an example address, typing and check validators), and
// the send page asks whether an amount to an address is too small to relay.
#ifndef KORVANE_QT_GUIUTIL_ADDRESS_H
#define KORVANE_QT_GUIUTIL_ADDRESS_H

#include <consensus/amount.h>

#include <QString>

class QValidatedLineEdit;
class QWidget;

namespace interfaces {
class Node;
} // namespace interfaces

namespace GUIUtil {

/** An address in the selected chain's own form with one checksum character
 *  changed, so that it looks right but pays nobody: checked not to be a
 *  valid address; empty when no such text is found. */
QString ExampleAddress();

/** The field becomes the parent's focus proxy, gets the system's
 *  fixed-pitch font, the placeholder "Enter a Korvane address (e.g. …)",
 *  the typing validator and the check validator (both owned by parent). */
void SetupAddressWidget(QValidatedLineEdit* widget, QWidget* parent);

/** Whether an output paying amount to the address would be dust at the
 *  node's dust relay fee; an address that does not decode is tested with an
 *  empty script. */
bool IsDustPayment(interfaces::Node& node, const QString& address, const CAmount& amount);

} // namespace GUIUtil

#endif // KORVANE_QT_GUIUTIL_ADDRESS_H
