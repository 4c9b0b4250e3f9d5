// The options dialog: the options model's rows bound to the form's widgets
// through a data-widget mapper that writes nothing until OK; proxy fields
// validated as typed (OK disabled and "The supplied proxy address is
// invalid." while one is wrong), restart notices, the reset (which asks the
// program to quit) and the config-file opener.
//
// ProxyAddressValidator accepts a numeric address alone: a text that
// carries its own port (the port has a field of its own) is Invalid, since
// joined with the port field it would make an address the node refuses.
#ifndef KORVANE_QT_OPTIONSDIALOG_H
#define KORVANE_QT_OPTIONSDIALOG_H

#include <QDialog>
#include <QValidator>

#include <cstdint>

class OptionsModel;
class QDataWidgetMapper;
class QValidatedLineEdit;
class Ui_OptionsDialog;

class ProxyAddressValidator : public QValidator
{
    Q_OBJECT

public:
    explicit ProxyAddressValidator(QObject* parent);
    State validate(QString& input, int& pos) const override;
};

class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Tab {
        Main = 0,
        Network = 1,
    };

    OptionsDialog(QWidget* parent, bool enableWallet);
    ~OptionsDialog() override;

    void setModel(OptionsModel* model);
    void showTab(Tab tab);
    Ui_OptionsDialog* ui() const { return m_ui; }

private Q_SLOTS:
    void setOkButtonState(bool fState);
    void on_resetButton_clicked();
    void on_openRudezuConfButton_clicked();
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_showTrayIcon_stateChanged(int state);
    void togglePruneWarning(bool enabled);
    void showRestartWarning(bool fPersistent = false);
    void clearStatusLabel();
    void updateProxyValidationState();
    void updateDefaultProxyNets();

Q_SIGNALS:
    void proxyIpChecks(QValidatedLineEdit* pUiProxyIp, uint16_t nProxyPort);
    void quitOnReset();

private:
    void mapOptionWidgets();

    Ui_OptionsDialog* const m_ui;
    OptionsModel* m_model{nullptr};
    QDataWidgetMapper* m_mapper{nullptr};
};

#endif // KORVANE_QT_OPTIONSDIALOG_H
