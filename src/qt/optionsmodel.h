// The graphical program's user options: preferences kept in the
// application's QSettings store, the node options chosen in the GUI handed
// to the node at start-up as soft-set arguments (a value from the command
// line, the config file or the node's settings file wins, and is listed in
// the overridden text), the settings-version migration, the reset with its
// backup file, and a persistent restart flag. Every option is a row of a
// one-column list model, so the options dialog binds widgets to rows.
//
// A stored value of the wrong type or outside its widget's range (an older
// or hand-edited store) counts as the key's default for that load, with one
// log line: no widget, unit formatter or node option sees it. A proxy
// address is stored as host, ":" and port; an IPv6 host is bracketed
// ("[::1]:9050") and split at the last colon outside brackets, while other
// stored texts keep their plain form.
#ifndef KORVANE_QT_OPTIONSMODEL_H
#define KORVANE_QT_OPTIONSMODEL_H

#include <fs.h>

#include <QAbstractListModel>
#include <QString>

class QSettings;
namespace interfaces {
class Node;
}

/** A stored proxy address: present when it existed and was well formed. */
struct ProxyEndpoint {
    bool present{false};
    QString host;
    QString port;
};

/** "127.0.0.1:9050". */
QString DefaultProxyAddress();
/** The endpoint under key; the default endpoint (not present, 127.0.0.1,
 *  9050) when missing or unusable (not exactly a host and a port, or a
 *  port outside 1-65535). */
ProxyEndpoint ReadProxyEndpoint(QSettings& settings, const QString& key);
/** Stores host, ":" and port under key; an IPv6 host goes in brackets. */
void WriteProxyEndpoint(QSettings& settings, const QString& key, const ProxyEndpoint& endpoint);
/** Replaces file by an INI store holding every key of source. */
void BackupSettings(const fs::path& file, QSettings& source);

class OptionsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum OptionRow {
        StartAtLogin,
        ShowTrayIcon,
        MinimizeToTray,
        UseUPnP,
        UseNatpmp,
        MinimizeOnClose,
        UseProxy,
        ProxyHost,
        ProxyPort,
        UseSeparateProxyTor,
        TorProxyHost,
        TorProxyPort,
        DisplayUnit,
        ReferenceCurrency,
        ThirdPartyTxUrls,
        Language,
        UseEmbeddedMonospacedFont,
        CoinControlFeatures,
        SubFeeFromAmount,
        ScriptVerifyThreads,
        Prune,
        PruneSizeGB,
        DatabaseCache,
        ExternalSignerPath,
        SpendZeroConfChange,
        Listen,
        Server,
        EnablePsbtControls,
        OptionRowCount,
    };

    /** The settings version a load leaves in the store. */
    static constexpr int SETTINGS_VERSION = 250207;

    explicit OptionsModel(QObject* parent = nullptr, bool reset = false);
    ~OptionsModel() override;

    void setNode(interfaces::Node& node);
    interfaces::Node& node() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    void resetToDefaults();
    /** Stores "bPrune" and sets -prune (MiB of the stored GB, or 0); force
     *  sets it whatever was set before, else it is soft-set. */
    void applyPruning(bool prune, bool force);
    /** Stores gb when above 0, then prunes exactly when gb > 0. */
    void setPruneSizeGB(int gb, bool force);
    void markRestartRequired(bool required);
    bool restartRequired() const;
    void changeDisplayUnit(const QVariant& value);
    void changeReferenceCurrency(const QVariant& value);

    bool showTrayIcon() const { return m_tray_icon_shown; }
    bool minimizeToTray() const { return m_minimize_to_tray; }
    bool minimizeOnClose() const { return m_minimize_on_close; }
    int displayUnit() const { return m_display_unit; }
    QString referenceCurrency() const { return m_reference_currency; }
    QString thirdPartyTxUrls() const { return m_third_party_tx_urls; }
    bool useEmbeddedMonospacedFont() const { return m_embedded_mono_font; }
    bool coinControlFeatures() const { return m_coin_control_features; }
    bool subFeeFromAmount() const { return m_sub_fee_from_amount; }
    bool psbtControlsEnabled() const { return m_psbt_controls; }
    QString overriddenByCommandLine() const { return m_overridden_by_command_line; }

Q_SIGNALS:
    void displayUnitChanged(int unit);
    void referenceCurrencyChanged(const QString& ticker);
    void coinControlFeaturesChanged(bool);
    void showTrayIconChanged(bool);
    void useEmbeddedMonospacedFontChanged(bool);

private:
    void loadSettings(bool reset);
    void migrateSettings();
    void noteOverriddenOption(const std::string& option);
    /** Rows 7, 8, 10 and 11: one half of a stored endpoint. */
    void setEndpointPart(const QString& key, bool host, const QString& text);

    interfaces::Node* m_node{nullptr};
    bool m_tray_icon_shown{false};
    bool m_minimize_to_tray{false};
    bool m_minimize_on_close{false};
    QString m_language;
    int m_display_unit{0};
    QString m_reference_currency;
    QString m_third_party_tx_urls;
    bool m_embedded_mono_font{false};
    bool m_coin_control_features{false};
    bool m_sub_fee_from_amount{false};
    bool m_psbt_controls{false};
    QString m_overridden_by_command_line;
    //! -server came from the command line or the config file: the RPC
    //! server runs (or not) as they say, whatever is stored.
    bool m_server_overridden{false};
};

#endif // KORVANE_QT_OPTIONSMODEL_H
