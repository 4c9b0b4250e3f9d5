// The status bar's choice of the reference currency in which amounts show
// their approximate value: the fixed tickers DRX, USD and KRV, then every
// ticker the reference-price feed knows and the stored choice, sorted. The
// choice is the options model's "strReferenceCurrency"; the list is rebuilt
// when the pop-up opens, a model is attached, or the choice names a ticker
// the list lacks. Rebuilding never writes the setting. GUI thread only.
#ifndef KORVANE_QT_REFERENCECURRENCYCONTROL_H
#define KORVANE_QT_REFERENCECURRENCYCONTROL_H

#include <QComboBox>
#include <QString>

class OptionsModel;
class PlatformStyle;

class ReferenceCurrencyStatusBarControl : public QComboBox
{
    Q_OBJECT

public:
    /** The ticker shown when none is chosen or no model is attached. */
    static const QString DEFAULT_TICKER;

    explicit ReferenceCurrencyStatusBarControl(const PlatformStyle* platformStyle);

    /** A null model is ignored (an attached one stays). */
    void setOptionsModel(OptionsModel* optionsModel);
    void showPopup() override;
    void refreshList();

private Q_SLOTS:
    void updateReferenceCurrency(const QString& ticker);
    void onActivated(int index);

private:
    const PlatformStyle* m_platform_style;
    OptionsModel* optionsModel{nullptr};
    bool updatingList{false};
};

#endif // KORVANE_QT_REFERENCECURRENCYCONTROL_H
