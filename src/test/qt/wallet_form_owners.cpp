/*
 * Builds a form on the widget under construction through one shared template: a constructor hands
 * over itself, its `ui` member and the name, and setupUi fills the widget.
 */
#include <test/qt/wallet_form_owners.h>

namespace {
template <typename Owner, typename Ui>
void Setup(Owner* owner, Ui& ui, const QString& name)
{
    // The name has to be set before setupUi: code generated by Qt's uic gives the form's own name
    // only to a widget whose name is still empty.
    if (!name.isEmpty()) owner->setObjectName(name);
    ui.setupUi(owner);
}
} // namespace

// Setup runs in the constructor body because by then the QDialog base, `ui` and `calls` exist, so
// the widget can take children and connections.
SendPageOwner::SendPageOwner(const QString& name, QWidget* parent) : QDialog(parent) { Setup(this, ui, name); }
RecipientRowOwner::RecipientRowOwner(const QString& name, QWidget* parent) : QStackedWidget(parent) { Setup(this, ui, name); }
CoinSelectionOwner::CoinSelectionOwner(const QString& name, QWidget* parent) : QDialog(parent) { Setup(this, ui, name); }
AddressBookOwner::AddressBookOwner(const QString& name, QWidget* parent) : QDialog(parent) { Setup(this, ui, name); }
EditAddressOwner::EditAddressOwner(const QString& name, QWidget* parent) : QDialog(parent) { Setup(this, ui, name); }
ReceivePageOwner::ReceivePageOwner(const QString& name, QWidget* parent) : QDialog(parent) { Setup(this, ui, name); }
PaymentRequestOwner::PaymentRequestOwner(const QString& name, QWidget* parent) : QDialog(parent) { Setup(this, ui, name); }
SignVerifyOwner::SignVerifyOwner(const QString& name, QWidget* parent) : QDialog(parent) { Setup(this, ui, name); }
PsbtOwner::PsbtOwner(const QString& name, QWidget* parent) : QDialog(parent) { Setup(this, ui, name); }
CreateWalletOwner::CreateWalletOwner(const QString& name, QWidget* parent) : QDialog(parent) { Setup(this, ui, name); }
OverviewOwner::OverviewOwner(const QString& name, QWidget* parent) : QWidget(parent) { Setup(this, ui, name); }
