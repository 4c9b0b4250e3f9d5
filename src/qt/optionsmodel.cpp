/*
 * Loads the user's options from QSettings, hands the node's share of them to g_args, and serves
 * them as rows that a widget mapper reads through data() and writes through setData(). Typed reads
 * pass through Stored(), which checks a value against its entry in the Spec() table; the two proxy
 * addresses have a parser and writer of their own. The constructor runs the whole load: optional
 * reset, migration, then one pass over the keys that fills the members and soft-sets arguments.
 * Later edits go to the store, and those that need a restart raise a stored flag which the next
 * load clears.
 */
#include <qt/optionsmodel.h>

#include <qt/guiassert.h>
#include <qt/guiutil_window.h>
#include <qt/rudezuunits.h>
#include <qt/startuplink.h>

#include <common/args.h>
#include <logging.h>
#include <util/system.h>

#include <QDebug>
#include <QSettings>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>

namespace {

// Picks the check Stored() applies: AsBool for Bool, AsInt with the range for Int, and for Text
// just that the value converts to a string.
enum class Kind { Bool, Int, Text };

/** A key of the store with its type, default and usable range. */
struct KeySpec {
    const char* key;
    Kind kind;
    // Both bounds are inclusive and matter for Kind::Int alone; Bool and Text entries leave them
    // at 0.
    int64_t min;
    int64_t max;
};

// Stored() narrows an accepted number to int, so a key without a tighter limit stops here. This
// also keeps applyPruning's GB times 1000000000 inside 64 bits: 2147483647 gives about 2.1e18,
// below the limit of about 9.2e18.
constexpr int64_t INT_LIMIT = std::numeric_limits<int>::max();

// A key used with Load() or Stored() needs an entry here, otherwise the lookup ends in
// AssertionFailed, which must not return since no value follows it. The proxy address keys have no
// entry and so must not go through those two functions.
KeySpec Spec(const QString& key)
{
    // Built once, at the first lookup, so the core count is sampled then. With 8 cores
    // nThreadsScriptVerif accepts -8 to 15.
    static const KeySpec SPECS[] = {
        {"fHideTrayIcon", Kind::Bool, 0, 0},
        {"fMinimizeToTray", Kind::Bool, 0, 0},
        {"fMinimizeOnClose", Kind::Bool, 0, 0},
        {"nDisplayUnit", Kind::Int, RudezuUnits::Whole, RudezuUnits::Atom},
        {"strReferenceCurrency", Kind::Text, 0, 0},
        {"strThirdPartyTxUrls", Kind::Text, 0, 0},
        {"fCoinControlFeatures", Kind::Bool, 0, 0},
        {"enable_psbt_controls", Kind::Bool, 0, 0},
        {"bPrune", Kind::Bool, 0, 0},
        {"nPruneSize", Kind::Int, 1, INT_LIMIT},
        {"nDatabaseCache", Kind::Int, 4, 16384},
        {"nThreadsScriptVerif", Kind::Int, -int64_t(GetNumCores()), 15},
        {"strDataDir", Kind::Text, 0, 0},
        {"bSpendZeroConfChange", Kind::Bool, 0, 0},
        {"external_signer_path", Kind::Text, 0, 0},
        {"SubFeeFromAmount", Kind::Bool, 0, 0},
        {"fUseUPnP", Kind::Bool, 0, 0},
        {"fUseNatpmp", Kind::Bool, 0, 0},
        {"fListen", Kind::Bool, 0, 0},
        {"server", Kind::Bool, 0, 0},
        {"fUseProxy", Kind::Bool, 0, 0},
        {"fUseSeparateProxyTor", Kind::Bool, 0, 0},
        {"language", Kind::Text, 0, 0},
        {"UseEmbeddedMonospacedFont", Kind::Bool, 0, 0},
    };
    for (const KeySpec& spec : SPECS) {
        if (key == QLatin1String(spec.key)) return spec;
    }
    GUIUtil::AssertionFailed("a settings key with a type", "OptionsModel");
}

/** The value written when the key is missing. */
QVariant DefaultOf(const QString& key)
{
    if (key == "nDisplayUnit") return int(RudezuUnits::Whole);
    if (key == "strReferenceCurrency") return QStringLiteral("USD");
    if (key == "nPruneSize") return 2;
    // The cache size is a 64-bit number here, in Stored() and in migrateSettings(), so the key
    // keeps one variant type across the three.
    if (key == "nDatabaseCache") return qint64(450);
    if (key == "nThreadsScriptVerif") return 0;
    if (key == "strDataDir") return GUIUtil::GetDefaultDataDirectory();
    if (key == "bSpendZeroConfChange" || key == "fListen") return true;
    // The default is text rather than a bool; Stored() turns it into true through AsBool.
    if (key == "UseEmbeddedMonospacedFont") return QStringLiteral("true");
    // Must come before the Spec() call below, which would fail on these two keys.
    if (key == "addrProxy" || key == "addrSeparateProxyTor") return DefaultProxyAddress();
    if (Spec(key).kind == Kind::Bool) return false;
    return QString();
}

// Accepts a real bool, an integer 0 or 1, or the texts true, false, 1 and 0 in either case with
// blanks around them. " TRUE " gives true, while 2 or "yes" gives no value and sends the caller to
// the default.
std::optional<bool> AsBool(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qlonglong n = v.toLongLong();
        if (n == 0 || n == 1) return n == 1;
        return std::nullopt;
    }
    case QMetaType::QString: {
        const QString s = v.toString().trimmed().toLower();
        if (s == "true" || s == "1") return true;
        if (s == "false" || s == "0") return false;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// Both ends of the range are included: with 4 to 16384, the text " 450 " gives 450, while 3, 16385
// and "4x" give no value.
std::optional<int64_t> AsInt(const QVariant& v, int64_t min, int64_t max)
{
    // QVariant would convert true to 1, so a bool is refused before any conversion and cannot pass
    // as a number.
    if (v.userType() == QMetaType::Bool) return std::nullopt;
    if (v.userType() != QMetaType::QString && !v.canConvert<qlonglong>()) return std::nullopt;
    bool ok = false;
    const qlonglong n = v.userType() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
    if (!ok || n < min || n > max) return std::nullopt;
    return int64_t(n);
}

/** The stored value of key checked against its type and range; the default
 *  (logged once per call) when unusable, an invalid variant when missing. */
QVariant Stored(const QSettings& settings, const QString& key)
{
    // An invalid variant tells a missing key from an unusable one. Load() avoids this case by
    // writing the default first; data() calls Stored() directly and can meet it.
    if (!settings.contains(key)) return QVariant();
    const QVariant value = settings.value(key);
    const KeySpec spec = Spec(key);
    switch (spec.kind) {
    case Kind::Bool:
        if (const auto b = AsBool(value)) return *b;
        break;
    case Kind::Int:
        if (const auto n = AsInt(value, spec.min, spec.max)) {
            return key == "nDatabaseCache" ? QVariant(qint64(*n)) : QVariant(int(*n));
        }
        break;
    case Kind::Text:
        if (value.userType() == QMetaType::QString || value.canConvert<QString>()) return value.toString();
        break;
    }
    LogPrintf("GUI settings: the stored value of \"%s\" is unusable; its default is used\n", key.toStdString());
    const QVariant fallback = DefaultOf(key);
    // A Bool default can itself be text, as with UseEmbeddedMonospacedFont, so it is turned into a
    // real bool; the other kinds return their default as it stands.
    return spec.kind == Kind::Bool ? QVariant(AsBool(fallback).value_or(false)) : fallback;
}

/** Writes the default when missing, then answers the checked value. */
QVariant Load(QSettings& settings, const QString& key)
{
    // An unusable stored value is not replaced here: it stays in the store, and its default is
    // used just in the answer.
    if (!settings.contains(key)) settings.setValue(key, DefaultOf(key));
    return Stored(settings, key);
}

std::string OptionText(const QVariant& value)
{
    return value.toString().toStdString();
}

const ProxyEndpoint& DefaultEndpoint()
{
    // present is false, so callers can tell this fallback from a stored address, even one with the
    // same host and port.
    static const ProxyEndpoint endpoint{false, QStringLiteral("127.0.0.1"), QStringLiteral("%1").arg(9050)};
    return endpoint;
}

bool UsablePort(const QString& port)
{
    bool ok = false;
    const int n = port.toInt(&ok);
    // toInt accepts a leading plus sign, so "+9050" has to be refused by its first character; "0"
    // and "65536" fail the range.
    return ok && n >= 1 && n <= 65535 && !port.startsWith('+');
}

} // namespace

QString DefaultProxyAddress()
{
    return QStringLiteral("%1:%2").arg(DefaultEndpoint().host).arg(DefaultEndpoint().port);
}

// Splits the stored text into host and port and answers the default endpoint at the first thing
// that does not fit. The store itself is left as it was.
ProxyEndpoint ReadProxyEndpoint(QSettings& settings, const QString& key)
{
    if (!settings.contains(key)) return DefaultEndpoint();
    const QString text = settings.value(key).toString();
    QString host;
    QString port;
    if (text.startsWith('[')) {
        // A bracketed (IPv6) host: the port follows "]:".
        const int close = text.indexOf(']');
        // In "[::1]:9050" the closing bracket is at 4, so the host is the 3 characters from 1,
        // "::1", and the port starts at 6. A missing bracket, or anything but a colon after it,
        // ends the parse.
        if (close < 0 || text.mid(close + 1, 1) != ":") return DefaultEndpoint();
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
        if (host.isEmpty() || port.contains(':')) return DefaultEndpoint();
    } else {
        const QStringList parts = text.split(':', Qt::SkipEmptyParts);
        // Without brackets there must be exactly two non-empty parts: "localhost:9050" passes,
        // "localhost" and "a:b:9050" do not.
        if (parts.size() != 2) return DefaultEndpoint();
        host = parts[0];
        port = parts[1];
    }
    // Catches brackets left over in either form, such as "[[::1]:9050" or "a]:9050".
    if (host.contains('[') || host.contains(']')) return DefaultEndpoint();
    if (!UsablePort(port)) {
        LogPrintf("GUI settings: the proxy address under \"%s\" is unusable; the default is used\n", key.toStdString());
        return DefaultEndpoint();
    }
    return ProxyEndpoint{true, host, port};
}

void WriteProxyEndpoint(QSettings& settings, const QString& key, const ProxyEndpoint& endpoint)
{
    // A colon in the host would be taken for the port separator when read back, so "::1" with 9050
    // is stored as "[::1]:9050". A host that already starts with a bracket is not wrapped twice.
    const QString host = endpoint.host.contains(':') && !endpoint.host.startsWith('[') ? "[" + endpoint.host + "]" : endpoint.host;
    settings.setValue(key, QString(host + ":" + endpoint.port));
}

void BackupSettings(const fs::path& file, QSettings& source)
{
    qInfo() << "Backing up GUI settings to" << GUIUtil::PathToQString(file);
    QSettings backup(GUIUtil::PathToQString(file), QSettings::IniFormat);
    // An earlier backup at the same path may hold keys the source no longer has; without the clear
    // they would stay mixed in.
    backup.clear();
    for (const QString& key : source.allKeys()) backup.setValue(key, source.value(key));
}

OptionsModel::OptionsModel(QObject* parent, bool reset) : QAbstractListModel(parent)
{
    // Nothing can be connected to this object yet, so the signals sent by this load reach no one
    // and users of the model must read the starting values through the getters. The load needs no
    // node, which arrives later through setNode().
    loadSettings(reset);
}

OptionsModel::~OptionsModel() = default;

void OptionsModel::setNode(interfaces::Node& node)
{
    // Setting a second node is a program error, not a replacement. The model keeps just the
    // address, so the node must outlive its use through node().
    GUI_ASSERT(!m_node, "OptionsModel::setNode: !m_node");
    m_node = &node;
}

interfaces::Node& OptionsModel::node() const
{
    GUI_ASSERT(m_node, "OptionsModel::node: m_node");
    return *m_node;
}

void OptionsModel::loadSettings(bool reset)
{
    // Reset comes first so that migration and the loads below see the emptied store and fill it
    // with defaults.
    if (reset) resetToDefaults();
    migrateSettings();
    QSettings settings;
    markRestartRequired(false);

    // The key holds the opposite sense: fHideTrayIcon false means the icon is shown.
    m_tray_icon_shown = !Load(settings, "fHideTrayIcon").toBool();
    Q_EMIT showTrayIconChanged(m_tray_icon_shown);
    // Off in memory while the icon is hidden, since there would be no icon to bring the window
    // back; the stored choice stays.
    m_minimize_to_tray = Load(settings, "fMinimizeToTray").toBool() && m_tray_icon_shown;
    m_minimize_on_close = Load(settings, "fMinimizeOnClose").toBool();
    m_display_unit = Load(settings, "nDisplayUnit").toInt();
    m_reference_currency = Load(settings, "strReferenceCurrency").toString();
    m_third_party_tx_urls = Load(settings, "strThirdPartyTxUrls").toString();
    Load(settings, "fCoinControlFeatures");
    // Coin control starts off at every start, whatever the store holds.
    m_coin_control_features = false;
    m_psbt_controls = Load(settings, "enable_psbt_controls").toBool();

    const bool prune = Load(settings, "bPrune").toBool();
    // Must precede applyPruning, which reads nPruneSize with Stored(): a key still missing there
    // would read as 0 and set -prune to "0" even with pruning on.
    Load(settings, "nPruneSize");
    applyPruning(prune, /*force=*/false);

    // SoftSetArg answers false when the option already has a value; that value stays in force and
    // is recorded for overriddenByCommandLine(). The same pattern runs through the options below.
    if (!g_args.SoftSetArg("-dbcache", OptionText(Load(settings, "nDatabaseCache")))) noteOverriddenOption("-dbcache");
    if (!g_args.SoftSetArg("-par", OptionText(Load(settings, "nThreadsScriptVerif")))) noteOverriddenOption("-par");
    Load(settings, "strDataDir");
    if (!g_args.SoftSetBoolArg("-spendzeroconfchange", Load(settings, "bSpendZeroConfChange").toBool())) noteOverriddenOption("-spendzeroconfchange");
    if (!g_args.SoftSetArg("-signer", OptionText(Load(settings, "external_signer_path")))) noteOverriddenOption("-signer");
    m_sub_fee_from_amount = Load(settings, "SubFeeFromAmount").toBool();
    if (!g_args.SoftSetBoolArg("-upnp", Load(settings, "fUseUPnP").toBool())) noteOverriddenOption("-upnp");
    if (!g_args.SoftSetBoolArg("-natpmp", Load(settings, "fUseNatpmp").toBool())) noteOverriddenOption("-natpmp");
    const bool listen = Load(settings, "fListen").toBool();
    if (!g_args.SoftSetBoolArg("-listen", listen)) {
        noteOverriddenOption("-listen");
    } else if (!listen) {
        // Listening switched off by the store takes the onion listener with it, as a soft setting
        // that an explicit -listenonion still beats. With an overridden -listen this step is
        // skipped.
        g_args.SoftSetBoolArg("-listenonion", false);
    }
    m_server_overridden = !g_args.SoftSetBoolArg("-server", Load(settings, "server").toBool());
    if (m_server_overridden) noteOverriddenOption("-server");

    // Handles one proxy: its switch, its address key and the node option they feed. The address
    // default is written by hand because Load() would look the key up in Spec(), which has no
    // entry for it.
    const auto load_proxy = [&](const char* use_key, const char* address_key, const std::string& option) {
        const bool use = Load(settings, use_key).toBool();
        if (!settings.contains(address_key)) settings.setValue(address_key, DefaultProxyAddress());
        if (use) {
            // An unusable stored address hands the node the default one.
            const ProxyEndpoint endpoint = ReadProxyEndpoint(settings, address_key);
            const QString text = endpoint.present ? settings.value(address_key).toString() : DefaultProxyAddress();
            if (!g_args.SoftSetArg(option, text.toStdString())) noteOverriddenOption(option);
        } else if (!g_args.GetArg(option, "").empty()) {
            // The stored switch is off but the option was given elsewhere and stays in force, so
            // it is listed too.
            noteOverriddenOption(option);
        }
    };
    load_proxy("fUseProxy", "addrProxy", "-proxy");
    load_proxy("fUseSeparateProxyTor", "addrSeparateProxyTor", "-onion");

    m_language = Load(settings, "language").toString();
    if (!g_args.SoftSetArg("-lang", m_language.toStdString())) noteOverriddenOption("-lang");
    m_embedded_mono_font = Load(settings, "UseEmbeddedMonospacedFont").toBool();
    Q_EMIT useEmbeddedMonospacedFontChanged(m_embedded_mono_font);
}

void OptionsModel::migrateSettings()
{
    QSettings settings;
    const int version = settings.value("nSettingsVersion", 0).toInt();
    // A missing version reads as 0. Stores up to 250206 are raised to 250207 and so pass through
    // here once; a higher number is kept.
    if (version <= 250206) {
        // A cache size of exactly 100 in a store below 130000 becomes 450; the same 100 in a later
        // store is left alone.
        if (version < 130000 && settings.contains("nDatabaseCache") && settings.value("nDatabaseCache").toLongLong() == 100) {
            settings.setValue("nDatabaseCache", qint64(450));
        }
        settings.setValue("nSettingsVersion", SETTINGS_VERSION);
    }
    for (const char* key : {"addrProxy", "addrSeparateProxyTor"}) {
        // An address ending in "%2" has a port placeholder that was not filled in. This repair
        // stands outside the version test, so it runs at each load.
        if (settings.contains(key) && settings.value(key).toString().endsWith("%2")) settings.setValue(key, DefaultProxyAddress());
    }
}

void OptionsModel::noteOverriddenOption(const std::string& option)
{
    // A switch given bare ("-server") has no text of its own: it reads as
    // the value it sets, as "-noserver" reads "0".
    static const std::set<std::string> SWITCHES{"-spendzeroconfchange", "-upnp", "-natpmp", "-listen", "-server"};
    QString value = QString::fromStdString(g_args.GetArg(option, ""));
    if (SWITCHES.count(option)) value = g_args.GetBoolArg(option, false) ? QStringLiteral("1") : QStringLiteral("0");
    // Entries add up as text with a blank after each, for example "-par=4 -server=1 ".
    m_overridden_by_command_line += QString::fromStdString(option) + "=" + value + " ";
}

void OptionsModel::resetToDefaults()
{
    QSettings settings;
    // Copied before clear(), which would leave nothing to back up. The data directory is likewise
    // read before the clear and put back after it, so it survives a reset.
    BackupSettings(g_args.GetDataDir(true) / "guisettings.ini.bak", settings);
    const QString data_dir = settings.value("strDataDir", GUIUtil::GetDefaultDataDirectory()).toString();
    // Empties the store; members and node arguments already set keep their values until the next
    // load.
    settings.clear();
    settings.setValue("strDataDir", data_dir);
    settings.setValue("fReset", true);
    // Starting at login is read and set through GUIUtil rather than a key of this model, so it is
    // switched off separately.
    if (GUIUtil::GetStartOnSystemStartup()) GUIUtil::SetStartOnSystemStartup(false);
}

void OptionsModel::applyPruning(bool prune, bool force)
{
    QSettings settings;
    settings.setValue("bPrune", prune);
    const int64_t gb = Stored(settings, "nPruneSize").toLongLong();
    // Turns decimal gigabytes into MiB, rounding down: 2 GB is 2000000000 / 1048576 = 1907. The
    // text "0" turns pruning off.
    const std::string text = prune ? std::to_string(gb * 1000000000 / 1048576) : std::string("0");
    if (force) {
        g_args.ForceSetArg("-prune", text);
    } else if (!g_args.SoftSetArg("-prune", text)) {
        noteOverriddenOption("-prune");
    }
}

void OptionsModel::setPruneSizeGB(int gb, bool force)
{
    // The size goes in first because applyPruning reads it back from the store. With gb at 0 the
    // stored size is kept for the next time pruning is turned on.
    if (gb > 0) QSettings().setValue("nPruneSize", gb);
    applyPruning(gb > 0, force);
}

void OptionsModel::markRestartRequired(bool required)
{
    QSettings().setValue("fRestartRequired", required);
}

bool OptionsModel::restartRequired() const
{
    return QSettings().value("fRestartRequired", false).toBool();
}

void OptionsModel::changeDisplayUnit(const QVariant& value)
{
    if (value.isNull()) return;
    // An unknown unit would reach every amount formatter: ignored.
    if (!RudezuUnits::isValidUnit(value.toInt())) return;
    m_display_unit = value.toInt();
    QSettings().setValue("nDisplayUnit", m_display_unit);
    // Sent after the member and the store hold the new unit, since a slot such as
    // OverviewPage::updateDisplayUnit reads displayUnit() back instead of using the argument.
    Q_EMIT displayUnitChanged(m_display_unit);
}

void OptionsModel::changeReferenceCurrency(const QVariant& value)
{
    if (value.isNull()) return;
    m_reference_currency = value.toString();
    QSettings().setValue("strReferenceCurrency", m_reference_currency);
    Q_EMIT referenceCurrencyChanged(m_reference_currency);
}

int OptionsModel::rowCount(const QModelIndex&) const { return OptionRowCount; }

QVariant OptionsModel::data(const QModelIndex& index, int role) const
{
    // The edit role is the one the rows are kept for; display and other roles get an invalid
    // variant, as do rows outside the enum.
    if (role != Qt::EditRole || index.row() < 0 || index.row() >= OptionRowCount) return QVariant();
    QSettings settings;
    // Rows read from a member show what the GUI runs with; rows read from the store show the saved
    // choice, which for a node option can differ from the argument in force until a restart.
    switch (OptionRow(index.row())) {
    case StartAtLogin: return GUIUtil::GetStartOnSystemStartup();
    case ShowTrayIcon: return m_tray_icon_shown;
    case MinimizeToTray: return m_minimize_to_tray;
    case UseUPnP: return Stored(settings, "fUseUPnP");
    case UseNatpmp: return Stored(settings, "fUseNatpmp");
    case MinimizeOnClose: return m_minimize_on_close;
    case UseProxy: return Stored(settings, "fUseProxy").isValid() ? Stored(settings, "fUseProxy") : QVariant(false);
    case ProxyHost: return ReadProxyEndpoint(settings, "addrProxy").host;
    case ProxyPort: return ReadProxyEndpoint(settings, "addrProxy").port;
    case UseSeparateProxyTor: return Stored(settings, "fUseSeparateProxyTor").isValid() ? Stored(settings, "fUseSeparateProxyTor") : QVariant(false);
    case TorProxyHost: return ReadProxyEndpoint(settings, "addrSeparateProxyTor").host;
    case TorProxyPort: return ReadProxyEndpoint(settings, "addrSeparateProxyTor").port;
    case DisplayUnit: return m_display_unit;
    case ReferenceCurrency: return m_reference_currency;
    case ThirdPartyTxUrls: return m_third_party_tx_urls;
    case Language: return Stored(settings, "language");
    case UseEmbeddedMonospacedFont: return m_embedded_mono_font;
    case CoinControlFeatures: return m_coin_control_features;
    case SubFeeFromAmount: return m_sub_fee_from_amount;
    case ScriptVerifyThreads: return Stored(settings, "nThreadsScriptVerif");
    case Prune: return Stored(settings, "bPrune");
    case PruneSizeGB: return Stored(settings, "nPruneSize");
    case DatabaseCache: return Stored(settings, "nDatabaseCache");
    case ExternalSignerPath: return Stored(settings, "external_signer_path");
    case SpendZeroConfChange: return Stored(settings, "bSpendZeroConfChange");
    case Listen: return Stored(settings, "fListen");
    // What runs: the command line's or config file's -server where it wins.
    case Server: return m_server_overridden ? QVariant(g_args.GetBoolArg("-server", false)) : Stored(settings, "server");
    case EnablePsbtControls: return Stored(settings, "enable_psbt_controls");
    case OptionRowCount: break;
    }
    return QVariant();
}

void OptionsModel::setEndpointPart(const QString& key, bool host, const QString& text)
{
    QSettings settings;
    ProxyEndpoint endpoint = ReadProxyEndpoint(settings, key);
    // An unchanged half ends here without a restart notice. The present test matters: text equal
    // to the default must still be written when the store holds no usable address.
    if (endpoint.present && (host ? endpoint.host : endpoint.port) == text) return;
    (host ? endpoint.host : endpoint.port) = text;
    WriteProxyEndpoint(settings, key, endpoint);
    markRestartRequired(true);
}

bool OptionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    bool successful = true;
    if (role == Qt::EditRole) {
        QSettings settings;
        // A restart row: written only when it changes, then the flag.
        const auto restart_row = [&](const char* key, const QVariant& stored_value) {
            // An equal value leaves both the store and the flag alone, so pressing OK without a
            // change asks for no restart.
            if (settings.value(key) != stored_value) {
                settings.setValue(key, stored_value);
                markRestartRequired(true);
            }
        };
        switch (index.row()) {
        case StartAtLogin:
            // The one row whose write can fail; the failure is passed on as the return value.
            successful = GUIUtil::SetStartOnSystemStartup(value.toBool());
            break;
        case ShowTrayIcon:
            m_tray_icon_shown = value.toBool();
            settings.setValue("fHideTrayIcon", !m_tray_icon_shown);
            Q_EMIT showTrayIconChanged(m_tray_icon_shown);
            break;
        case MinimizeToTray:
            m_minimize_to_tray = value.toBool();
            settings.setValue("fMinimizeToTray", m_minimize_to_tray);
            break;
        case UseUPnP: settings.setValue("fUseUPnP", value.toBool()); break;
        case UseNatpmp: settings.setValue("fUseNatpmp", value.toBool()); break;
        case MinimizeOnClose:
            m_minimize_on_close = value.toBool();
            settings.setValue("fMinimizeOnClose", m_minimize_on_close);
            break;
        case UseProxy: restart_row("fUseProxy", value.toBool()); break;
        case ProxyHost: setEndpointPart("addrProxy", true, value.toString()); break;
        case ProxyPort: setEndpointPart("addrProxy", false, value.toString()); break;
        case UseSeparateProxyTor: restart_row("fUseSeparateProxyTor", value.toBool()); break;
        case TorProxyHost: setEndpointPart("addrSeparateProxyTor", true, value.toString()); break;
        case TorProxyPort: setEndpointPart("addrSeparateProxyTor", false, value.toString()); break;
        case DisplayUnit: changeDisplayUnit(value); break;
        case ReferenceCurrency: changeReferenceCurrency(value); break;
        case ThirdPartyTxUrls:
            if (m_third_party_tx_urls != value.toString()) {
                m_third_party_tx_urls = value.toString();
                settings.setValue("strThirdPartyTxUrls", m_third_party_tx_urls);
                markRestartRequired(true);
            }
            break;
        case Language: restart_row("language", value); break;
        case UseEmbeddedMonospacedFont:
            m_embedded_mono_font = value.toBool();
            settings.setValue("UseEmbeddedMonospacedFont", m_embedded_mono_font);
            Q_EMIT useEmbeddedMonospacedFontChanged(m_embedded_mono_font);
            break;
        case CoinControlFeatures:
            m_coin_control_features = value.toBool();
            settings.setValue("fCoinControlFeatures", m_coin_control_features);
            Q_EMIT coinControlFeaturesChanged(m_coin_control_features);
            break;
        case SubFeeFromAmount:
            m_sub_fee_from_amount = value.toBool();
            settings.setValue("SubFeeFromAmount", m_sub_fee_from_amount);
            break;
        case ScriptVerifyThreads: restart_row("nThreadsScriptVerif", value); break;
        // Saves the switch alone. The -prune argument is computed from it and nPruneSize by
        // applyPruning at the next load.
        case Prune: restart_row("bPrune", value); break;
        case PruneSizeGB: restart_row("nPruneSize", value); break;
        case DatabaseCache: restart_row("nDatabaseCache", value); break;
        case ExternalSignerPath:
            // Compared as text, so a missing key counts as equal to an empty path and raises no
            // restart flag.
            if (settings.value("external_signer_path").toString() != value.toString()) {
                settings.setValue("external_signer_path", value.toString());
                markRestartRequired(true);
            }
            break;
        case SpendZeroConfChange: restart_row("bSpendZeroConfChange", value); break;
        case Listen: restart_row("fListen", value); break;
        // With -server=1 on the command line and false stored, the row shows true. Pressing OK
        // sends true back, which equals the argument, so the stored false stays.
        case Server:
            // The shown state of an overridden -server is not the user's
            // choice: it is stored only when the user changed it.
            if (!m_server_overridden || value.toBool() != g_args.GetBoolArg("-server", false)) restart_row("server", value);
            break;
        case EnablePsbtControls:
            m_psbt_controls = value.toBool();
            settings.setValue("enable_psbt_controls", m_psbt_controls);
            break;
        default: break;
        }
    }
    Q_EMIT dataChanged(index, index);
    return successful;
}
