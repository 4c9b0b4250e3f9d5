/*
 * Turns a payment recipient into URI text and back. Formatting picks the scheme from the chain
 * mode and appends the fields that are set. Parsing checks the scheme, then fills a local
 * recipient from the path and the query, and copies it out at the end, so a refusal part-way
 * leaves the caller's object alone.
 */
#include <qt/paymenturi.h>

#include <qt/rudezuunits.h>

#include <chainparams.h>
#include <primitives/chainmode.h>

#include <QUrlQuery>

#include <QPair>

namespace GUIUtil {

QString FormatPaymentURI(const SendCoinsRecipient& info)
{
    const CChainParameters& params = Params();
    const QString bech32_prefix = QString::fromStdString(params.Bech32HRP()) + QStringLiteral("1");
    // Bech32 text may be wholly upper case, so with prefix "ab1" the address "ab1xyz" becomes
    // "AB1XYZ". Other addresses keep their case, which can carry meaning.
    const QString address = info.address.startsWith(bech32_prefix, Qt::CaseSensitive) ? info.address.toUpper() : info.address;
    QString scheme_template = QStringLiteral("rudezu:%1");
    if (g_con_quillonmode) {
        scheme_template = params.NetworkIDString() == "redoredarevuza" ? QStringLiteral("redoredarevuza:%1") : QStringLiteral("marlithnetwork:%1");
    }
    QString ret = scheme_template.arg(address);
    int params_written = 0;
    if (info.amount != 0) {
        ret += QStringLiteral("?amount=%1").arg(RudezuUnits::format(RudezuUnits::Whole, info.amount, false, RudezuUnits::Never));
        ++params_written;
    }
    const auto append = [&](const char* name, const QString& value) {
        if (value.isEmpty()) return;
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(value));
        // The three values go in by one arg call, so a "%20" inside the encoded text is not taken
        // for a place marker. The first parameter written gets "?", later ones "&".
        ret += QStringLiteral("%1%2=%3").arg(params_written == 0 ? QStringLiteral("?") : QStringLiteral("&"), QLatin1String(name), encoded);
        ++params_written;
    };
    append("label", info.label);
    append("message", info.message);
    return ret;
}

bool ParsePaymentURI(const QUrl& uri, SendCoinsRecipient* out)
{
    // QUrl gives the scheme in lower case, so the comparison accepts "RUDEZU:" too.
    const QString scheme = uri.scheme();
    const bool scheme_ok = g_con_quillonmode ? (scheme == QLatin1String("marlithnetwork") || scheme == QLatin1String("redoredarevuza"))
                                             : scheme == QLatin1String("rudezu");
    if (!scheme_ok || !uri.isValid()) return false;

    SendCoinsRecipient recipient;
    recipient.address = uri.path(QUrl::FullyDecoded);
    if (recipient.address.endsWith(QChar('/'))) recipient.address.chop(1);

    const QList<QPair<QString, QString>> items = QUrlQuery(uri).queryItems(QUrl::FullyDecoded);
    // A repeated name overwrites the earlier value.
    for (const QPair<QString, QString>& item : items) {
        QString name = item.first;
        const QString& value = item.second;
        bool required = false;
        if (name.startsWith(QLatin1String("req-"))) {
            name.remove(0, 4);
            required = true;
        }
        if (name == QLatin1String("label")) {
            recipient.label = value;
            required = false;
        } else if (name == QLatin1String("message")) {
            recipient.message = value;
            continue;
        } else if (name == QLatin1String("amount")) {
            // An empty amount is accepted and leaves the field as it was.
            if (!value.isEmpty() && !RudezuUnits::parse(RudezuUnits::Whole, value, &recipient.amount)) return false;
            continue;
        }
        // Reached by label, which cleared the flag, and by unknown names: "req-foo=1" refuses the
        // URI, while "foo=1" is ignored.
        if (required) return false;
    }
    if (out) *out = recipient;
    return true;
}

bool ParsePaymentURI(const QString& uri, SendCoinsRecipient* out)
{
    return ParsePaymentURI(QUrl(uri, QUrl::TolerantMode), out);
}

} // namespace GUIUtil
