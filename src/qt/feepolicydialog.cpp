#include <qt/feepolicydialog.h>

#include <assets/asset_directory.h>
#include <assets/asset_info.h>
#include <chainparams.h>
#include <interfaces/node.h>
#include <qt/assetamounts.h>
#include <qt/feepolicyconfig.h>
#include <qt/guiutil_widgets.h>
#include <qt/platformstyle.h>
#include <qt/priceserverlocator.h>
#include <qt/priceserverpage.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>
#include <exception>

namespace {

//! The item role holding a row's policy key.
constexpr int POLICY_KEY_ROLE = Qt::UserRole;
//! The name cell's role holding the hex id of the asset the row is for.
constexpr int POLICY_ASSET_ROLE = Qt::UserRole + 2;
//! The validator's range; a typed price above it is refused too.
constexpr double MAX_UNIT_PRICE = 1e12;

/** A fresh config from the example, owner-only from its first byte. */
bool CreateConfigFromExample(const QString& example, const QString& config)
{
    QFile source(example);
    if (!QFileInfo(example).isFile() || !source.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = source.readAll();
    QSaveFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

/** Erases every entry of the policy that names the asset (its label or
 *  its hex id, whichever the node keyed it by when it was read); with the
 *  null asset, the entry of the key alone. Answers how many went. */
size_t EraseEntriesOf(FeePolicyDialog::Policy& policy, const CAsset& asset, const std::string& key)
{
    if (asset.IsNull()) return policy.erase(key);
    size_t erased = 0;
    for (auto it = policy.begin(); it != policy.end();) {
        if (it->first == key || ParseAssetLabelOrId(it->first) == asset) {
            it = policy.erase(it);
            ++erased;
        } else {
            ++it;
        }
    }
    return erased;
}

/** The rate the policy holds for the asset (or for the key, for the null
 *  asset); none when no entry names it. */
std::optional<int64_t> RateOf(const FeePolicyDialog::Policy& policy, const CAsset& asset, const std::string& key)
{
    const auto exact = policy.find(key);
    if (exact != policy.end()) return exact->second;
    if (asset.IsNull()) return std::nullopt;
    for (const auto& [entry, rate] : policy) {
        if (ParseAssetLabelOrId(entry) == asset) return rate;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> ParseUnitPrice(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 64) return std::nullopt;
    int digits = 0;
    int points = 0;
    for (const QChar c : trimmed) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++digits;
        } else if (c == QLatin1Char('.')) {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || points > 1) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

FeePolicyDialog::FeePolicyDialog(const PlatformStyle* platform_style, QWidget* parent)
    : QDialog(parent), m_platform_style(platform_style)
{
    setObjectName(QStringLiteral("feePolicyDialog"));
    setWindowTitle(tr("Fee acceptance policy"));
    resize(640, 560);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Assets this node accepts for transaction fees, and what one unit of each is worth. A fee is only "
                                "worth what the asset it is paid in is worth, so this is what lets fees in different assets be "
                                "compared. An asset that is not listed is not accepted. Set prices here by hand, or launch the "
                                "price server to keep the list up to date."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("feePolicyTable"));
    m_table->setHorizontalHeaderLabels({tr("Asset"), tr("Price of 1 unit (USD)")});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_table, 1);

    auto* group = new QGroupBox(tr("Edit whitelist (manual)"), this);
    auto* form = new QFormLayout(group);
    m_asset = new QComboBox(group);
    m_asset->setObjectName(QStringLiteral("feePolicyAsset"));
    m_asset->setEditable(true);
    m_asset->setToolTip(tr("Asset label or hex id."));
    form->addRow(tr("Asset:"), m_asset);
    m_price = new QLineEdit(group);
    m_price->setObjectName(QStringLiteral("feePolicyPrice"));
    m_price->setPlaceholderText(tr("e.g. 0.03"));
    m_price->setToolTip(tr("What one whole unit of the asset is worth in USD. 0 refuses the asset."));
    auto* validator = new QDoubleValidator(0, MAX_UNIT_PRICE, 10, m_price);
    validator->setNotation(QDoubleValidator::StandardNotation);
    m_price->setValidator(validator);
    form->addRow(tr("Price of 1 unit (USD):"), m_price);
    auto* buttons_row = new QHBoxLayout;
    m_add = new QPushButton(tr("Add / update"), group);
    m_add->setObjectName(QStringLiteral("feePolicyAdd"));
    m_remove = new QPushButton(tr("Remove selected"), group);
    m_remove->setObjectName(QStringLiteral("feePolicyRemove"));
    buttons_row->addWidget(m_add);
    buttons_row->addWidget(m_remove);
    buttons_row->addStretch();
    form->addRow(buttons_row);
    layout->addWidget(group);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("feePolicyStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The style's close icon is drawn dark, and vanishes on the dark button:
    // it takes the text's colour.
    if (QPushButton* close = box->button(QDialogButtonBox::Close); close && m_platform_style && !close->icon().isNull()) {
        close->setIcon(m_platform_style->TextColoredIcon(close->icon()));
    }
    m_refresh = box->addButton(tr("Refresh"), QDialogButtonBox::ActionRole);
    m_refresh->setObjectName(QStringLiteral("feePolicyRefresh"));
    m_launch = box->addButton(tr("Launch price server"), QDialogButtonBox::ActionRole);
    m_launch->setObjectName(QStringLiteral("feePolicyLaunch"));
    layout->addWidget(box);

    connect(box, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_add, &QPushButton::clicked, this, &FeePolicyDialog::onAddOrUpdate);
    connect(m_remove, &QPushButton::clicked, this, &FeePolicyDialog::onRemoveSelected);
    connect(m_refresh, &QPushButton::clicked, this, &FeePolicyDialog::refresh);
    connect(m_launch, &QPushButton::clicked, this, &FeePolicyDialog::onLaunchPriceServer);
}

void FeePolicyDialog::setModel(WalletModel* model)
{
    m_model = model;
    if (model) {
        m_asset->clear();
        for (const CAsset& asset : model->assetTypes()) GUIUtil::AddAssetChoice(m_asset, asset);
        m_asset->setCurrentText(QString());
    }
    refresh();
}

void FeePolicyDialog::setStatus(const QString& text, bool error)
{
    m_status->setStyleSheet(error ? QStringLiteral("color:#ff6b6b;") : QStringLiteral("color:#3ecf7a;"));
    m_status->setText(text);
}

UniValue FeePolicyDialog::callNodeRpc(const std::string& method, const UniValue& params, bool& ok, QString& error)
{
    ok = false;
    if (!m_model) {
        error = tr("No wallet loaded.");
        return UniValue();
    }
    try {
        UniValue result = m_model->node().executeRpc(method, params, std::string());
        ok = true;
        return result;
    } catch (const UniValue& e) {
        const UniValue& message = e.isObject() ? find_value(e, "message") : NullUniValue;
        if (e.isObject() && !message.isNull()) {
            error = QString::fromStdString(message.isStr() ? message.get_str() : message.write());
        } else {
            error = QString::fromStdString(e.write());
        }
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    } catch (...) {
        error = tr("Unknown error.");
    }
    return UniValue();
}

FeePolicyDialog::Policy FeePolicyDialog::fetchPolicy(bool& ok, QString& error)
{
    Policy policy;
    const UniValue result = callNodeRpc("getfeeacceptancepolicy", UniValue(UniValue::VARR), ok, error);
    if (!ok) return policy;
    // Anything but an object is no policy: read as an empty one, a change
    // written back would drop every entry the node holds.
    if (!result.isObject()) {
        ok = false;
        error = tr("The node's answer is not a fee policy; nothing was changed.");
        return policy;
    }
    const std::vector<std::string>& keys = result.getKeys();
    const std::vector<UniValue>& values = result.getValues();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!values[i].isObject()) continue;
        const UniValue& rate = find_value(values[i], "rate");
        if (!rate.isNum()) continue;
        try {
            policy[keys[i]] = rate.getInt<int64_t>();
        } catch (const std::exception&) {
            // Not a whole 64-bit number: skipped like any other odd member.
        }
    }
    return policy;
}

bool FeePolicyDialog::storePolicy(const Policy& policy)
{
    UniValue rates(UniValue::VOBJ);
    for (const auto& [key, rate] : policy) rates.pushKV(key, rate);
    UniValue params(UniValue::VARR);
    params.push_back(rates);
    bool ok = false;
    QString error;
    callNodeRpc("setfeeexchangerates", params, ok, error);
    if (!ok) setStatus(error, true);
    return ok;
}

void FeePolicyDialog::refresh()
{
    m_table->clearSelection();
    m_remove->setEnabled(false);
    if (!m_model) {
        m_table->setRowCount(0);
        setStatus(tr("No wallet loaded."), true);
        return;
    }
    std::vector<AssetInfo> listed = m_model->node().listKnownAssets();
    listed.erase(std::remove_if(listed.begin(), listed.end(), [](const AssetInfo& info) { return !info.listed; }), listed.end());
    // Rows are kept and only what changed is rewritten: a Refresh that finds
    // the policy as it was touches no item.
    m_table->setUpdatesEnabled(false);
    m_table->setRowCount(static_cast<int>(listed.size()));
    const auto item_at = [this](int row, int column) {
        QTableWidgetItem* item = m_table->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            m_table->setItem(row, column, item);
        }
        return item;
    };
    const QString key_tip = tr("Fee policy key: %1");
    const QString rate_tip = tr("Stored as a rate of %1");
    const QString refused = tr("refused");
    int accepted = 0;
    for (int row = 0; row < static_cast<int>(listed.size()); ++row) {
        const AssetInfo& info = listed[row];
        if (info.accepted) ++accepted;
        const QString key = QString::fromStdString(info.label);
        // The record names its key's asset: the row shows that asset's short
        // name (an id cut in the middle, so that the digits at both ends
        // that tell ids apart stay in view), the key itself in the tool tip.
        // The all-zero id is an asset too (the pegged asset where the chain's
        // coin has it): its key is 64 zeros, which names no directory entry.
        const bool zero_id = info.asset.IsNull() && key == QString::fromStdString(CAsset().GetHex());
        const QString name = zero_id || !info.asset.IsNull() ? GUIUtil::AssetShortName(info.asset) : GUIUtil::PolicyKeyDisplayName(info.label);
        QTableWidgetItem* name_item = item_at(row, 0);
        if (name_item->data(POLICY_KEY_ROLE).toString() != key) {
            name_item->setData(POLICY_KEY_ROLE, key);
            name_item->setToolTip(key_tip.arg(key));
        }
        name_item->setData(POLICY_ASSET_ROLE, info.asset.IsNull() ? QString() : QString::fromStdString(info.asset.GetHex()));
        if (name_item->text() != name) name_item->setText(name);
        // The price cell follows from the rate and the precision alone.
        QTableWidgetItem* price_item = item_at(row, 1);
        const int shape = int{info.precision} * 2 + (info.accepted ? 1 : 0);
        if (price_item->data(POLICY_KEY_ROLE).toLongLong() != info.rate || price_item->data(POLICY_KEY_ROLE + 1).toInt() != shape ||
            !price_item->data(POLICY_KEY_ROLE + 1).isValid()) {
            price_item->setData(POLICY_KEY_ROLE, static_cast<qlonglong>(info.rate));
            price_item->setData(POLICY_KEY_ROLE + 1, shape);
            if (info.accepted) {
                const double price = RateToUnitPrice(info.rate, info.precision);
                price_item->setText(QString::number(price, 'f', price >= 1 ? 2 : 8));
            } else {
                price_item->setText(refused);
            }
            price_item->setToolTip(rate_tip.arg(QString::number(info.rate)));
        }
    }
    m_table->setUpdatesEnabled(true);
    if (accepted > 0) {
        setStatus(tr("%n asset(s) accepted for fees.", nullptr, accepted), false);
    } else {
        setStatus(tr("No asset is accepted for fees yet, so this node cannot send. Add one above, or launch the price server."), true);
    }
    if (!m_selection_hooked) {
        m_selection_hooked = true;
        connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { m_remove->setEnabled(!m_table->selectionModel()->selectedRows(0).isEmpty()); });
    }
}

void FeePolicyDialog::onAddOrUpdate()
{
    QString key = m_asset->currentText().trimmed();
    if (key.isEmpty()) {
        setStatus(tr("Choose an asset."), true);
        return;
    }
    const std::optional<double> price = ParseUnitPrice(m_price->text());
    if (!price || *price > MAX_UNIT_PRICE) {
        setStatus(tr("Enter what one unit is worth in USD (0 refuses the asset)."), true);
        return;
    }
    // An item chosen from the list names its asset by id: its text may be a
    // name the directory does not know (the pegged asset's unit, a token).
    CAsset asset;
    const int index = m_asset->currentIndex();
    const bool chosen_item = index >= 0 && m_asset->itemText(index).trimmed() == key;
    if (chosen_item) {
        const QString hex = m_asset->itemData(index).toString();
        asset = ParseAssetLabelOrId(hex.toStdString());
    } else {
        asset = ParseAssetLabelOrId(key.toStdString());
    }
    if (asset.IsNull()) {
        setStatus(tr("Unknown asset: %1").arg(key), true);
        return;
    }
    const uint8_t precision = m_model ? m_model->node().getAssetInfo(asset).precision : 8;
    // The policy key of a chosen item is the node's own key for its asset.
    if (chosen_item && m_model) key = QString::fromStdString(m_model->node().getAssetInfo(asset).label);
    int64_t rate = 0;
    if (*price > 0) {
        rate = PriceToExchangeRate(*price, precision);
        if (rate == 0) {
            setStatus(tr("That price is too small to represent for this asset."), true);
            return;
        }
    }
    bool ok = false;
    QString error;
    Policy policy = fetchPolicy(ok, error);
    if (!ok) {
        setStatus(error, true);
        return;
    }
    // The node keeps one rate per asset, and of two keys naming the same
    // asset (its label and its hex id) the one later in byte order: the
    // entry the policy had for the asset under its other key goes, or it
    // could be the one the node keeps.
    EraseEntriesOf(policy, asset, key.toStdString());
    policy[key.toStdString()] = rate;
    if (!storePolicy(policy)) return;
    // "Saved." only for what the node holds now: read back, not assumed.
    const Policy now = fetchPolicy(ok, error);
    const std::optional<int64_t> held = ok ? RateOf(now, asset, key.toStdString()) : std::nullopt;
    // refresh() writes its own status line; the save is what the user did.
    refresh();
    if (!ok) {
        setStatus(tr("Sent, but the node's policy could not be read back: %1").arg(error), true);
    } else if (held != rate) {
        setStatus(tr("The node did not keep this price for %1: its policy changed meanwhile. The table shows what it holds.")
                      .arg(GUIUtil::AssetDisplayName(asset)),
                  true);
    } else {
        setStatus(tr("Saved."), false);
    }
}

void FeePolicyDialog::onRemoveSelected()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows(0);
    const QTableWidgetItem* item = rows.isEmpty() ? nullptr : m_table->item(rows.first().row(), 0);
    if (!item) {
        setStatus(tr("Select an entry to remove."), true);
        return;
    }
    const std::string key = item->data(POLICY_KEY_ROLE).toString().toStdString();
    // The row's asset, as it was when the row was read: the node may key
    // it by another name now (a label the directory learnt meanwhile).
    const CAsset asset = ParseAssetLabelOrId(item->data(POLICY_ASSET_ROLE).toString().toStdString());
    const QString name = item->text();
    bool ok = false;
    QString error;
    Policy policy = fetchPolicy(ok, error);
    if (!ok) {
        setStatus(error, true);
        return;
    }
    // Nothing of it left: nothing to send, and nothing was removed here.
    if (EraseEntriesOf(policy, asset, key) == 0) {
        refresh();
        setStatus(tr("%1 is no longer in the node's policy (it changed meanwhile); nothing was removed.").arg(name), true);
        return;
    }
    if (!storePolicy(policy)) return;
    // "Removed." only when the node lists it no more: read back.
    const Policy now = fetchPolicy(ok, error);
    const bool gone = ok && !RateOf(now, asset, key);
    refresh();
    if (!ok) {
        setStatus(tr("Sent, but the node's policy could not be read back: %1").arg(error), true);
    } else if (!gone) {
        setStatus(tr("The node still lists %1: its policy changed meanwhile. The table shows what it holds.").arg(name), true);
    } else {
        setStatus(tr("Removed."), false);
    }
}

void FeePolicyDialog::onLaunchPriceServer()
{
    QString script = GUIUtil::LocatePriceServerScript(QStringLiteral("price_server.py"));
    if (script.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, tr("Price server"),
                        tr("Could not find the price-server script (price_server.py). It ships beside the node binary, or in "
                           "contrib/price-server/ in the source tree."),
                        QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("priceServerBox"));
        QPushButton* locate = box.addButton(tr("Locate…"), QMessageBox::AcceptRole);
        box.exec();
        if (box.clickedButton() == locate) {
            script = GUIUtil::BrowseForPriceServerScript(this);
            if (script.isEmpty()) return;
        } else {
            setStatus(tr("Could not find the price-server script (price_server.py)."), true);
            return;
        }
    }
    const QString script_path = QFileInfo(script).absoluteFilePath();
    const QString script_dir = QFileInfo(script_path).absolutePath();
    const QString python = GUIUtil::FindPythonInterpreter(script_dir);
    if (python.isEmpty()) {
        setStatus(tr("The price server needs Python, and no usable interpreter was found. Install Python 3 and try again (on "
                     "Windows the built-in \"python3\" shortcut only opens the Microsoft Store and cannot run the server)."),
                  true);
        return;
    }

    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) folder = script_dir;
    QDir().mkpath(folder);
    const QString config = folder + QStringLiteral("/price-server.json");
    if (!QFileInfo::exists(config)) {
        QString example = GUIUtil::LocatePriceServerScript(QStringLiteral("config.example.json"));
        if (example.isEmpty() && QFileInfo::exists(script_dir + QStringLiteral("/config.example.json"))) {
            example = script_dir + QStringLiteral("/config.example.json");
        }
        if (example.isEmpty() || !CreateConfigFromExample(example, config)) {
            setStatus(tr("Could not create a default price-server config at %1.").arg(config), true);
            return;
        }
        RefreshNodeRpcSection(config);
    }
    const QString warning = CheckPriceServerPort(config);

    // Arguments, never a shell: blanks and quotes in the paths stay as they are.
    const QStringList arguments{script_path,
                                QStringLiteral("--config"),
                                config,
                                QStringLiteral("--ui-port"),
                                QString::number(GUIUtil::PriceServerPort()),
                                QStringLiteral("--ui-host"),
                                GUIUtil::PriceServerHost()};
    if (!QProcess::startDetached(python, arguments, script_dir)) {
        setStatus(tr("Failed to start the price server using '%1'. Ensure Python is available.").arg(python), true);
        return;
    }
    const QUrl page = GUIUtil::PriceServerPageUrl();
    QTimer::singleShot(1500, this, [page] { QDesktopServices::openUrl(page); });
    if (!warning.isEmpty()) {
        setStatus(warning, true);
    } else {
        setStatus(tr("The price server is starting; its configuration page will open at %1. It will maintain the whitelist; "
                     "Refresh to see updates.")
                      .arg(page.toString()),
                  false);
    }
}
