#include <qt/guiutil_address.h>

#include <qt/guiutil_font.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/rudezuaddressvalidator.h>

#include <interfaces/node.h>
#include <policy/policy.h>
#include <primitives/confidential.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <uint256.h>
#include <util/strencodings.h>

#include <QObject>
#include <QWidget>

#include <string>

namespace GUIUtil {
namespace {

constexpr const char* BASE58_CHARACTERS = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr const char* BECH32_CHARACTERS = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

} // namespace

QString ExampleAddress()
{
    // A confidential script-hash address: the script hash all zero, the
    // blinding key the curve's generator point (a valid compressed key no
    // one would use).
    const CPubKey blinding(ParseHexBytes("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"));
    std::string address = EncodeDestination(ScriptHash(CScriptID(), blinding));
    if (address.empty()) return {};
    // The last character belongs to the checksum in both address forms; an
    // address in lower case only is a bech32 form.
    const bool bech32 = address.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos &&
                        address.find('1') != std::string::npos;
    const std::string alphabet = bech32 ? BECH32_CHARACTERS : BASE58_CHARACTERS;
    const char last = address.back();
    for (const char replacement : alphabet) {
        if (replacement == last) continue;
        address.back() = replacement;
        if (!IsValidDestinationString(address)) return QString::fromStdString(address);
    }
    return {};
}

void SetupAddressWidget(QValidatedLineEdit* widget, QWidget* parent)
{
    parent->setFocusProxy(widget);
    widget->setFont(MonospaceFont(false));
    widget->setPlaceholderText(QObject::tr("Enter a Korvane address (e.g. %1)").arg(ExampleAddress()));
    widget->setValidator(new RudezuAddressEntryValidator(parent));
    widget->setCheckValidator(new RudezuAddressCheckValidator(parent));
}

bool IsDustPayment(interfaces::Node& node, const QString& address, const CAmount& amount)
{
    const CTxDestination dest = DecodeDestination(address.toStdString());
    const CScript script = GetScriptForDestination(dest);
    const CTxOut txout(CBlindableAsset(CAsset()), CBlindableValue(amount), script);
    return IsDust(txout, node.getDustRelayFee());
}

} // namespace GUIUtil
