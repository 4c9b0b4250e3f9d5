/*
 * Offers the currency tickers in a combo box and keeps its selection equal to the options model's
 * choice. A pick by the user goes to the model through onActivated; a change in the model comes
 * back through updateReferenceCurrency, which selects the ticker or rebuilds the list.
 * updatingList is set while the code itself changes the list or selection, so that both slots
 * ignore what happens meanwhile.
 */
#include <qt/referencecurrencycontrol.h>

#include <qt/optionsmodel.h>

#include <referenceprices.h>

#include <QStringList>

const QString ReferenceCurrencyStatusBarControl::DEFAULT_TICKER = QStringLiteral("USD");

namespace {

const QStringList& FixedTickers()
{
    static const QStringList fixed{QStringLiteral("DRX"), QStringLiteral("USD"), QStringLiteral("KRV")};
    return fixed;
}

} // namespace

ReferenceCurrencyStatusBarControl::ReferenceCurrencyStatusBarControl(const PlatformStyle* platformStyle)
    : QComboBox(nullptr), m_platform_style(platformStyle)
{
    setToolTip(tr("Reference currency for the ≈ valuation."));
    setFocusPolicy(Qt::StrongFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addItem(DEFAULT_TICKER);
    // activated fires for a user's pick only, not for setCurrentIndex, so a rebuild does not write
    // the setting.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &ReferenceCurrencyStatusBarControl::onActivated);
}

void ReferenceCurrencyStatusBarControl::setOptionsModel(OptionsModel* model)
{
    if (!model) return;
    optionsModel = model;
    // The unique connection keeps a second attach of the same model from calling the slot twice
    // per change.
    connect(optionsModel, &OptionsModel::referenceCurrencyChanged, this,
            &ReferenceCurrencyStatusBarControl::updateReferenceCurrency, Qt::UniqueConnection);
    refreshList();
}

void ReferenceCurrencyStatusBarControl::refreshList()
{
    updatingList = true;
    const QString current = optionsModel ? optionsModel->referenceCurrency() : DEFAULT_TICKER;
    const QStringList& fixed = FixedTickers();
    QStringList extras;
    for (const auto& [key, price] : GetReferencePrices()) {
        QString ticker = QString::fromStdString(key).toUpper();
        // All three parent coin tickers share the one fixed entry DRX.
        if (ticker == QLatin1String("WDRX") || ticker == QLatin1String("TDRX")) ticker = QStringLiteral("DRX");
        if (!fixed.contains(ticker) && !extras.contains(ticker)) extras.append(ticker);
    }
    // A stored choice the feed does not know is added, or findText below could not select it.
    if (!current.isEmpty() && !fixed.contains(current) && !extras.contains(current)) extras.append(current);
    extras.sort(Qt::CaseSensitive);
    clear();
    addItems(fixed);
    addItems(extras);
    const int index = findText(current.isEmpty() ? DEFAULT_TICKER : current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) setCurrentIndex(index);
    updatingList = false;
}

void ReferenceCurrencyStatusBarControl::updateReferenceCurrency(const QString& ticker)
{
    if (updatingList) return;
    const int index = findText(ticker.isEmpty() ? DEFAULT_TICKER : ticker, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        // refreshList takes the choice from the model, not from the argument.
        refreshList();
        return;
    }
    updatingList = true;
    setCurrentIndex(index);
    updatingList = false;
}

void ReferenceCurrencyStatusBarControl::onActivated(int index)
{
    if (updatingList || !optionsModel) return;
    optionsModel->changeReferenceCurrency(itemText(index));
}

void ReferenceCurrencyStatusBarControl::showPopup()
{
    refreshList();
    QComboBox::showPopup();
}
