#include <qt/optionsdialog.h>

#include <qt/forms/ui_optionsdialog.h>
#include <qt/guiutil_font.h>
#include <qt/guiutil_widgets.h>
#include <qt/guiutil_window.h>
#include <qt/optionsmodel.h>
#include <qt/priceserverlocator.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/rudezuunits.h>

#include <interfaces/node.h>
#include <netaddress.h>
#include <netbase.h>
#include <netproxy.h>
#include <util/strencodings.h>
#include <util/system.h>

#include <QDataWidgetMapper>
#include <QDir>
#include <QFontMetrics>
#include <QIntValidator>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QSystemTrayIcon>
#include <QTimer>

ProxyAddressValidator::ProxyAddressValidator(QObject* parent) : QValidator(parent) {}

QValidator::State ProxyAddressValidator::validate(QString& input, int&) const
{
    const std::string text = input.toStdString();
    // A port of its own would be joined with the port field's.
    uint16_t port = 0;
    std::string host;
    SplitHostAndPort(text, port, host);
    if (host != text && "[" + host + "]" != text) return Invalid;
    const CService service = ResolveNumericService(text, 9050);
    return service.IsValid() ? Acceptable : Invalid;
}

OptionsDialog::OptionsDialog(QWidget* parent, bool enableWallet)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), m_ui(new Ui_OptionsDialog)
{
    m_ui->setupUi(this);
    m_ui->coinControlFeatures->setEnabled(false);
    m_ui->databaseCache->setRange(4, 16384);
    m_ui->threadsScriptVerif->setRange(-GetNumCores(), 15);
    m_ui->pruneWarning->setVisible(false);
    m_ui->pruneWarning->setStyleSheet("QLabel { color: red; }");
    m_ui->pruneSize->setEnabled(false);
    connect(m_ui->prune, &QAbstractButton::toggled, m_ui->pruneSize, &QWidget::setEnabled);

    connect(this, &QDialog::accepted, this, [this] {
        if (!m_model) return;
        QSettings settings;
        m_model->node().mapPort(settings.value("fUseUPnP").toBool(), settings.value("fUseNatpmp").toBool());
    });

    m_ui->proxyIp->setEnabled(false);
    m_ui->proxyPort->setEnabled(false);
    m_ui->proxyPort->setValidator(new QIntValidator(1, 65535, this));
    m_ui->proxyIpTor->setEnabled(false);
    m_ui->proxyPortTor->setEnabled(false);
    m_ui->proxyPortTor->setValidator(new QIntValidator(1, 65535, this));
    // A port field holds any port whole ("65535") in the font and style in
    // use: a narrower field scrolls "9050" to "050".
    for (QLineEdit* port : {m_ui->proxyPort, m_ui->proxyPortTor}) {
        QStyleOptionFrame option;
        option.initFrom(port);
        option.rect = port->rect();
        option.lineWidth = port->hasFrame() ? port->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, port) : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        const QFontMetrics metrics = port->fontMetrics();
        const QMargins margins = port->textMargins();
        // The line edit keeps 2 px of its own on each side of the text, and
        // one more for the cursor.
        const QSize text(metrics.horizontalAdvance(QStringLiteral("65535")) + 2 * 2 + 1 + margins.left() + margins.right(), metrics.height());
        const int width = port->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, port).width();
        port->setFixedWidth(std::max(port->minimumWidth(), width));
    }
    connect(m_ui->connectSocks, &QAbstractButton::toggled, m_ui->proxyIp, &QValidatedLineEdit::setEnabled);
    connect(m_ui->connectSocks, &QAbstractButton::toggled, m_ui->proxyPort, &QWidget::setEnabled);
    connect(m_ui->connectSocks, &QAbstractButton::toggled, this, &OptionsDialog::updateProxyValidationState);
    connect(m_ui->connectSocksTor, &QAbstractButton::toggled, m_ui->proxyIpTor, &QValidatedLineEdit::setEnabled);
    connect(m_ui->connectSocksTor, &QAbstractButton::toggled, m_ui->proxyPortTor, &QWidget::setEnabled);
    connect(m_ui->connectSocksTor, &QAbstractButton::toggled, this, &OptionsDialog::updateProxyValidationState);

    if (!enableWallet) {
        m_ui->tabWidget->removeTab(m_ui->tabWidget->indexOf(m_ui->tabWallet));
        m_ui->thirdPartyTxUrlsLabel->setVisible(false);
        m_ui->thirdPartyTxUrls->setVisible(false);
    }
    m_ui->externalSignerPath->setToolTip(tr("Compiled without external signing support (required for external signing)"));
    m_ui->externalSignerPath->setEnabled(false);

    const QString product = "Korvane Raze";
    m_ui->rudezuAtStartup->setToolTip(m_ui->rudezuAtStartup->toolTip().arg(product));
    m_ui->rudezuAtStartup->setText(m_ui->rudezuAtStartup->text().arg(product));
    // Nothing starts the program at login on this platform.
    m_ui->rudezuAtStartup->setEnabled(false);
    m_ui->openRudezuConfButton->setToolTip(m_ui->openRudezuConfButton->toolTip().arg(product));
    m_ui->lang->setToolTip(m_ui->lang->toolTip().arg(product));

    m_ui->lang->addItem(QString("(") + tr("default") + QString(")"), QVariant(""));
    for (const QString& entry : QDir(":translations").entryList()) {
        const QLocale locale(entry);
        QString text = locale.nativeLanguageName();
        if (entry.contains('_')) text += " - " + locale.nativeCountryName();
        m_ui->lang->addItem(text + " (" + entry + ")", QVariant(entry));
    }
    m_ui->unit->setModel(new RudezuUnits(this));
    m_ui->unit->setVisible(false);
    m_ui->unitLabel->setVisible(false);

    m_mapper = new QDataWidgetMapper(this);
    m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    m_mapper->setOrientation(Qt::Vertical);
    auto* delegate = new GUIUtil::ItemDelegate(m_mapper);
    connect(delegate, &GUIUtil::ItemDelegate::keyEscapePressed, this, &QDialog::reject);
    m_mapper->setItemDelegate(delegate);

    m_ui->proxyIp->setCheckValidator(new ProxyAddressValidator(this));
    m_ui->proxyIpTor->setCheckValidator(new ProxyAddressValidator(this));
    connect(m_ui->proxyIp, &QValidatedLineEdit::validationDidChange, this, &OptionsDialog::updateProxyValidationState);
    connect(m_ui->proxyIpTor, &QValidatedLineEdit::validationDidChange, this, &OptionsDialog::updateProxyValidationState);
    connect(m_ui->proxyPort, &QLineEdit::textChanged, this, &OptionsDialog::updateProxyValidationState);
    connect(m_ui->proxyPortTor, &QLineEdit::textChanged, this, &OptionsDialog::updateProxyValidationState);

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        m_ui->showTrayIcon->setChecked(false);
        m_ui->showTrayIcon->setEnabled(false);
        m_ui->minimizeToTray->setChecked(false);
        m_ui->minimizeToTray->setEnabled(false);
    }

    QFont embedded = GUIUtil::MonospaceFont(true);
    m_ui->embeddedFont_radioButton->setText(m_ui->embeddedFont_radioButton->text().arg(QFontInfo(embedded).family()));
    embedded.setWeight(QFont::Bold);
    m_ui->embeddedFont_label_1->setFont(embedded);
    m_ui->embeddedFont_label_9->setFont(embedded);
    QFont system = GUIUtil::MonospaceFont(false);
    m_ui->systemFont_radioButton->setText(m_ui->systemFont_radioButton->text().arg(QFontInfo(system).family()));
    system.setWeight(QFont::Bold);
    m_ui->systemFont_label_1->setFont(system);
    m_ui->systemFont_label_9->setFont(system);
    m_ui->systemFont_radioButton->setChecked(true);

    GUIUtil::AddCloseWindowShortcut(this);
}

OptionsDialog::~OptionsDialog() { delete m_ui; }

void OptionsDialog::setModel(OptionsModel* model)
{
    m_model = model;
    if (model) {
        if (model->restartRequired()) showRestartWarning(true);
        m_ui->pruneSize->setRange(1, std::numeric_limits<int>::max());
        const QString overridden = model->overriddenByCommandLine();
        m_ui->overriddenByCommandLineLabel->setText(overridden.isEmpty() ? tr("none") : overridden);
        m_mapper->setModel(model);
        mapOptionWidgets();
        m_mapper->toFirst();
        updateDefaultProxyNets();
    }
    connect(m_ui->prune, &QAbstractButton::clicked, this, [this](bool checked) {
        showRestartWarning(checked);
        togglePruneWarning(checked);
    });
    const auto persistent_when_not_zero = [this](int value) { showRestartWarning(value != 0); };
    connect(m_ui->pruneSize, qOverload<int>(&QSpinBox::valueChanged), this, persistent_when_not_zero);
    connect(m_ui->databaseCache, qOverload<int>(&QSpinBox::valueChanged), this, persistent_when_not_zero);
    connect(m_ui->threadsScriptVerif, qOverload<int>(&QSpinBox::valueChanged), this, persistent_when_not_zero);
    for (QAbstractButton* box : {static_cast<QAbstractButton*>(m_ui->spendZeroConfChange), static_cast<QAbstractButton*>(m_ui->allowIncoming),
                                 static_cast<QAbstractButton*>(m_ui->enableServer), static_cast<QAbstractButton*>(m_ui->connectSocks),
                                 static_cast<QAbstractButton*>(m_ui->connectSocksTor)}) {
        connect(box, &QAbstractButton::clicked, this, &OptionsDialog::showRestartWarning);
    }
    connect(m_ui->externalSignerPath, &QLineEdit::textChanged, this, [this] { showRestartWarning(false); });
    connect(m_ui->lang, &QValueComboBox::valueChanged, this, [this] { showRestartWarning(false); });
    connect(m_ui->thirdPartyTxUrls, &QLineEdit::textChanged, this, [this] { showRestartWarning(false); });
}

void OptionsDialog::mapOptionWidgets()
{
    m_mapper->addMapping(m_ui->rudezuAtStartup, OptionsModel::StartAtLogin);
    m_mapper->addMapping(m_ui->threadsScriptVerif, OptionsModel::ScriptVerifyThreads);
    m_mapper->addMapping(m_ui->databaseCache, OptionsModel::DatabaseCache);
    m_mapper->addMapping(m_ui->prune, OptionsModel::Prune);
    m_mapper->addMapping(m_ui->pruneSize, OptionsModel::PruneSizeGB);
    m_mapper->addMapping(m_ui->spendZeroConfChange, OptionsModel::SpendZeroConfChange);
    m_mapper->addMapping(m_ui->coinControlFeatures, OptionsModel::CoinControlFeatures);
    m_mapper->addMapping(m_ui->subFeeFromAmount, OptionsModel::SubFeeFromAmount);
    m_mapper->addMapping(m_ui->externalSignerPath, OptionsModel::ExternalSignerPath);
    m_mapper->addMapping(m_ui->m_enable_psbt_controls, OptionsModel::EnablePsbtControls);
    m_mapper->addMapping(m_ui->mapPortUpnp, OptionsModel::UseUPnP);
    m_mapper->addMapping(m_ui->mapPortNatpmp, OptionsModel::UseNatpmp);
    m_mapper->addMapping(m_ui->allowIncoming, OptionsModel::Listen);
    m_mapper->addMapping(m_ui->enableServer, OptionsModel::Server);
    m_mapper->addMapping(m_ui->connectSocks, OptionsModel::UseProxy);
    m_mapper->addMapping(m_ui->proxyIp, OptionsModel::ProxyHost);
    m_mapper->addMapping(m_ui->proxyPort, OptionsModel::ProxyPort);
    m_mapper->addMapping(m_ui->connectSocksTor, OptionsModel::UseSeparateProxyTor);
    m_mapper->addMapping(m_ui->proxyIpTor, OptionsModel::TorProxyHost);
    m_mapper->addMapping(m_ui->proxyPortTor, OptionsModel::TorProxyPort);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_mapper->addMapping(m_ui->showTrayIcon, OptionsModel::ShowTrayIcon);
        m_mapper->addMapping(m_ui->minimizeToTray, OptionsModel::MinimizeToTray);
    }
    m_mapper->addMapping(m_ui->minimizeOnClose, OptionsModel::MinimizeOnClose);
    m_mapper->addMapping(m_ui->lang, OptionsModel::Language);
    m_mapper->addMapping(m_ui->unit, OptionsModel::DisplayUnit);
    m_mapper->addMapping(m_ui->thirdPartyTxUrls, OptionsModel::ThirdPartyTxUrls);
    m_mapper->addMapping(m_ui->embeddedFont_radioButton, OptionsModel::UseEmbeddedMonospacedFont);
}

void OptionsDialog::showTab(Tab tab)
{
    QWidget* page = tab == Tab::Main ? m_ui->tabMain : tab == Tab::Network ? m_ui->tabNetwork : nullptr;
    if (page && m_ui->tabWidget->currentWidget() != page) m_ui->tabWidget->setCurrentWidget(page);
}

void OptionsDialog::setOkButtonState(bool fState) { m_ui->okButton->setEnabled(fState); }

void OptionsDialog::on_resetButton_clicked()
{
    if (!m_model) return;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Confirm options reset"),
        tr("Client restart required to activate changes.") + "<br><br>" + tr("Client will be shut down. Do you want to proceed?"),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return;
    m_model->resetToDefaults();
    close();
    Q_EMIT quitOnReset();
}

void OptionsDialog::on_openRudezuConfButton_clicked()
{
    QMessageBox box(QMessageBox::Information, tr("Configuration options"),
                    tr("The configuration file is used to specify advanced user options which override GUI settings. "
                       "Additionally, any command-line options will override this configuration file."),
                    QMessageBox::NoButton, this);
    QPushButton* cont = box.addButton(tr("Continue"), QMessageBox::ActionRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cont);
    box.exec();
    if (box.clickedButton() != cont) return;
    if (!GUIUtil::OpenConfigFile()) {
        QMessageBox::critical(this, tr("Error"), tr("The configuration file could not be opened."));
    }
}

void OptionsDialog::on_okButton_clicked()
{
    m_mapper->submit();
    accept();
    updateDefaultProxyNets();
}

void OptionsDialog::on_cancelButton_clicked() { reject(); }

void OptionsDialog::on_showTrayIcon_stateChanged(int state)
{
    if (state == Qt::Checked) {
        m_ui->minimizeToTray->setEnabled(true);
    } else {
        m_ui->minimizeToTray->setChecked(false);
        m_ui->minimizeToTray->setEnabled(false);
    }
}

void OptionsDialog::togglePruneWarning(bool) { m_ui->pruneWarning->setVisible(!m_ui->pruneWarning->isVisible()); }

void OptionsDialog::showRestartWarning(bool fPersistent)
{
    m_ui->statusLabel->setStyleSheet("QLabel { color: red; }");
    if (fPersistent) {
        m_ui->statusLabel->setText(tr("Client restart required to activate changes."));
    } else {
        m_ui->statusLabel->setText(tr("This change would require a client restart."));
        QTimer::singleShot(10000, Qt::CoarseTimer, this, &OptionsDialog::clearStatusLabel);
    }
}

void OptionsDialog::clearStatusLabel()
{
    m_ui->statusLabel->clear();
    if (m_model && m_model->restartRequired()) showRestartWarning(true);
}

void OptionsDialog::updateProxyValidationState()
{
    const auto port_ok = [](const QLineEdit* port) { return !port->isEnabled() || port->text().toInt() > 0; };
    // An empty host in use would be stored as a lone port.
    const auto host_ok = [](QValidatedLineEdit* host) { return host->isValid() && !(host->isEnabled() && host->text().isEmpty()); };
    if (host_ok(m_ui->proxyIp) && port_ok(m_ui->proxyPort) && port_ok(m_ui->proxyPortTor)) {
        setOkButtonState(host_ok(m_ui->proxyIpTor));
        clearStatusLabel();
    } else {
        setOkButtonState(false);
        m_ui->statusLabel->setStyleSheet("QLabel { color: red; }");
        m_ui->statusLabel->setText(tr("The supplied proxy address is invalid."));
    }
}

void OptionsDialog::updateDefaultProxyNets()
{
    if (!m_model) return;
    const std::string typed = (m_ui->proxyIp->text() + ":" + m_ui->proxyPort->text()).toStdString();
    const struct {
        NetworkKind net;
        QCheckBox* box;
    } nets[] = {{NETWORK_IPV4, m_ui->proxyReachIPv4}, {NETWORK_IPV6, m_ui->proxyReachIPv6}, {NETWORK_ONION, m_ui->proxyReachTor}};
    for (const auto& n : nets) {
        ProxySettings proxy;
        const bool has = m_model->node().getProxy(n.net, proxy);
        n.box->setChecked(has && proxy.endpoint.FormatAddr() + ":" + proxy.endpoint.PortToString() == typed);
    }
}
#include <algorithm>

