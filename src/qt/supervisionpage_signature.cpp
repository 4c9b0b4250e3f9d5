// The signature a supervision record or a lift needs: the wallet's own when
// it holds the key, else one pasted back from wherever the key lives (an
// HSM, a FROST quorum, an offline signer) after the page shows the message
// and the key. The pasted text is checked for form only; the node refuses a
// wrong signature later.
#include <qt/supervisionpage.h>

#include <qt/pagerpcbridge.h>
#include <qt/walletmodel.h>
#include <util/strencodings.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Produces a signature as 128 lowercase hex digits, or an empty string when there is none. A
// wallet signature is returned as the RPC gave it; only text pasted into the dialog passes through
// the form check here. A failed wallet attempt does not end the call but leads on to the same
// dialog.
QString SupervisionPage::NormalizeSignature(const QString& text)
{
    const QString signature = text.trimmed().toLower();
    // 64 bytes make 128 hex digits. Trimming comes first, so a pasted trailing newline (129
    // characters) still passes, while a "0x" prefix (130) does not.
    if (signature.size() != 128 || !IsHex(signature.toStdString())) return QString();
    return signature;
}

// Blocks until the dialog is closed when the wallet gives no signature. An empty result means
// cancelled or malformed, so a caller has to check for it before using the value.
QString SupervisionPage::obtainSignature(const QString& sighash, const QString& key, const QString& role, const QString& heading)
{
    if (canSign(key)) {
        UniValue params(UniValue::VARR);
        params.push_back(sighash.toStdString());
        params.push_back(key.toStdString());
        bool ok = false;
        QString error;
        const UniValue result = callRpc("signsupervisionhash", params, ok, error);
        // The type is checked before get_str(), which throws on anything but a string.
        if (ok && result.isObject() && result["signature"].isStr()) return QString::fromStdString(result["signature"].get_str());
        // No return here: the user can still paste a signature made elsewhere.
        setStatus(tr("This wallet holds the %1 key but could not sign with it: %2").arg(role, error), true);
    }

    // The dialog lives on the stack and owns the widgets created below, so they go with it on
    // every return.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("signatureDialog"));
    dialog.setWindowTitle(tr("Sign this message"));
    auto* layout = new QVBoxLayout(&dialog);
    // The dialog grows to the wrapped explanation: cut short, it would hide
    // what the signature binds.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The label renders markup, so heading and role are escaped to show a "<" in them as text.
    auto* intro = new QLabel(
        tr("<b>%1</b><br><br>This must be signed with the asset's current <b>%2</b> key, wherever that key lives -- an HSM, a FROST quorum, an offline signer. The signature is BIP340 Schnorr over the 32 bytes below, and this node never sees the key.<br><br>The message binds the first input the transaction will spend, so the signature works in this transaction and no other: it cannot be lifted off the chain and replayed to re-freeze something you have deliberately released.")
            .arg(heading.toHtmlEscaped(), role.toHtmlEscaped()),
        &dialog);
    // Wrapping has to be on before heightForWidth() is asked, or the height would be that of
    // unwrapped lines.
    intro->setWordWrap(true);
    intro->setMinimumWidth(520);
    intro->setMinimumHeight(intro->heightForWidth(520));
    layout->addWidget(intro);
    layout->addWidget(new QLabel(tr("Key that must sign:"), &dialog));
    auto* key_edit = new QLineEdit(key, &dialog);
    key_edit->setObjectName(QStringLiteral("signatureKeyEdit"));
    key_edit->setReadOnly(true);
    layout->addWidget(key_edit);
    layout->addWidget(new QLabel(tr("Message to sign (32 bytes, hex):"), &dialog));
    auto* message_row = new QHBoxLayout();
    auto* message_edit = new QLineEdit(sighash, &dialog);
    message_edit->setObjectName(QStringLiteral("signatureMessageEdit"));
    message_edit->setReadOnly(true);
    auto* copy_button = new QPushButton(tr("Copy"), &dialog);
    copy_button->setObjectName(QStringLiteral("signatureCopyButton"));
    message_row->addWidget(message_edit, 1);
    message_row->addWidget(copy_button);
    layout->addLayout(message_row);
    layout->addWidget(new QLabel(tr("Signature (64 bytes, hex):"), &dialog));
    auto* signature_edit = new QLineEdit(&dialog);
    signature_edit->setObjectName(QStringLiteral("signatureEdit"));
    signature_edit->setPlaceholderText(tr("paste the signature here"));
    layout->addWidget(signature_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(copy_button, &QPushButton::clicked, &dialog, [sighash] { QApplication::clipboard()->setText(sighash); });
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // Cancel, Escape and closing the window all end here, with no new status set.
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QString signature = NormalizeSignature(signature_edit->text());
    // An empty field is reported the same way as malformed text.
    if (signature.isEmpty()) setStatus(tr("That is not a 64-byte signature in hex."), true);
    return signature;
}
