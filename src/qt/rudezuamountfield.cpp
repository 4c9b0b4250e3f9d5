/*
 * Couples a text box for amounts with a chooser of assets, and keeps the two in step. The spin box
 * holds the asset, the unit and the text, and each reading parses that text again, so no separate
 * number can go stale. A change in the chooser reaches the spin box through unitChanged, while
 * setFullValue goes the other way, filling the spin box first and moving the chooser after it. The
 * minimum and maximum are not part of validity: they are applied when the text is normalised or
 * stepped, not while the user types.
 */
#include <qt/rudezuamountfield.h>

#include <chainparams.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/guiassert.h>
#include <qt/guiutil_font.h>
#include <qt/guiutil_widgets.h>
#include <qt/rudezuunits.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

const char* const SOURCE = "qt/rudezuamountfield";
//! The asset box's width in characters (of the widest letter), besides the
//! room it keeps for an icon, which its entries do not have: together
//! room for an id shortened to its first and last eight digits.
constexpr int UNIT_BOX_CHARACTERS = 14;
const QString INVALID_STYLE = QStringLiteral("background:#FF8080");

// Looked up at each call, so the answer follows the chain whose parameters are selected.
CAsset PeggedAsset()
{
    return Params().GetConsensus().pegged_asset;
}

int AssetTypeId()
{
    // The type is registered once, and the same id both builds the entries' data and recognises it
    // later.
    static const int id = qRegisterMetaType<CAsset>("CAsset");
    return id;
}

/** The asset an entry's data carries, if it carries one. */
bool AssetOfData(const QVariant& data, CAsset* asset)
{
    // The type test tells an entry that carries an asset from one that carries a display unit
    // number. Callers that only want this answer pass a null asset.
    if (data.userType() != AssetTypeId()) return false;
    if (asset) *asset = data.value<CAsset>();
    return true;
}

/** amount + steps × step, held inside the 64-bit range: a sum beyond it
 *  stays at its end instead of wrapping to the other sign. */
CAmount SaturatingStep(CAmount amount, int steps, CAmount step)
{
    CAmount delta = 0;
    CAmount sum = 0;
    const bool delta_overflows = __builtin_mul_overflow(static_cast<CAmount>(steps), step, &delta);
    // The direction comes from the operands because delta holds a wrapped value once the product
    // overflows. When only the sum overflows, amount and delta have the same sign, so the same
    // test picks the right end: 5 below the maximum plus one step of 10 gives the maximum.
    const bool negative = (steps < 0) != (step < 0);
    if (delta_overflows || __builtin_add_overflow(amount, delta, &sum)) {
        return negative ? std::numeric_limits<CAmount>::min() : std::numeric_limits<CAmount>::max();
    }
    return sum;
}

} // namespace

AmountSpinBox::AmountSpinBox(QWidget* parent)
    : QAbstractSpinBox(parent), m_asset(PeggedAsset()), m_unit(RudezuUnits::Whole), m_max_amount(RudezuUnits::maxAmount())
{
    setAlignment(Qt::AlignRight);
    // textEdited fires for the user's edits but not for setText, which is why code that sets the
    // text emits valueChanged itself.
    connect(lineEdit(), &QLineEdit::textEdited, this, &AmountSpinBox::valueChanged);
}

// Validity depends on m_asset and m_unit as well as on the text, so the same text can become valid
// or invalid when either changes. The amount is written only on success, and a null amount asks
// for the verdict alone. The field's own minimum and maximum are not tested here.
bool AmountSpinBox::ParseText(const QString& text, CAmount* amount) const
{
    // A minus sign never belongs to an amount the user enters, not even to
    // "-" or "-0", which read as zero.
    if (text.contains(QLatin1Char('-'))) return false;
    CAmount parsed = 0;
    if (!GUIUtil::ParseAssetAmount(m_asset, text, m_unit, &parsed)) return false;
    if (parsed < 0) return false;
    if (m_asset == PeggedAsset() && parsed > RudezuUnits::maxAmount()) return false;
    if (amount) *amount = parsed;
    return true;
}

std::pair<CAsset, CAmount> AmountSpinBox::value(bool* valid_out) const
{
    CAmount amount = 0;
    const bool valid = ParseText(text(), &amount);
    if (valid_out) *valid_out = valid;
    return {m_asset, valid ? amount : 0};
}

void AmountSpinBox::setValue(const std::pair<CAsset, CAmount>& value)
{
    // The asset changes before the text, so that whoever reacts to the new text reads it in the
    // asset it was written for.
    m_asset = value.first;
    lineEdit()->setText(GUIUtil::FormatAssetAmount(value.first, value.second, m_unit, RudezuUnits::Always, false));
    Q_EMIT valueChanged();
}

void AmountSpinBox::setDisplayUnit(int unit)
{
    bool was_valid = false;
    // The old value has to be read before m_asset and m_unit change, because parsing uses both. A
    // valid pegged text keeps its amount rather than its digits: 1.5 in whole units is 150000000
    // atoms and becomes 1500.00000 in milli units.
    const std::pair<CAsset, CAmount> old = value(&was_valid);
    const bool was_other_asset = old.first != PeggedAsset();

    m_asset = PeggedAsset();
    m_unit = unit;
    // The placeholder shows the minimum, written in the new unit.
    lineEdit()->setPlaceholderText(RudezuUnits::format(m_unit, m_min_amount, false, RudezuUnits::Always, false));

    if (was_other_asset) {
        // The text stays as typed when it reads as a pegged amount too.
        if (!ParseText(text(), nullptr)) clear();
    } else if (was_valid) {
        setValue(old);
    } else {
        clear();
    }
    Q_EMIT valueChanged();
}

QValidator::State AmountSpinBox::validate(QString& text, int&) const
{
    // Never Acceptable, so that leaving the field always runs fixup.
    if (text.isEmpty() || ParseText(text, nullptr)) return QValidator::Intermediate;
    return QValidator::Invalid;
}

// Brings the text into its standard form and inside the bounds. With a minimum of 1000 and a
// maximum of 5000, an entry of 200 becomes 1000 and one of 9000 becomes 5000. Text that does not
// parse is left as it is, so the user can still correct it.
void AmountSpinBox::fixup(QString& input) const
{
    CAmount amount = 0;
    if (input.isEmpty() && !m_allow_empty) {
        amount = m_min_amount;
    } else if (!ParseText(input, &amount)) {
        return;
    }
    // The minimum wins when the bounds cross.
    amount = std::max(m_min_amount, std::min(amount, m_max_amount));
    input = GUIUtil::FormatAssetAmount(m_asset, amount, m_unit, RudezuUnits::Always, false);
    // The line edit is set directly because validate never answers Acceptable, and a line edit
    // takes over a fixed-up text only when it is Acceptable.
    lineEdit()->setText(input);
}

// Moves the amount by whole steps and writes it back through setValue, which also announces the
// change. Text that is not valid counts as 0. Stepping down once by 100000 from 50000 gives
// -50000, which is raised to 0 and then to the minimum if that is higher.
void AmountSpinBox::stepBy(int steps)
{
    const std::pair<CAsset, CAmount> current = value();
    CAmount step = m_single_step;
    // A step of 0 means none was set. The default for the pegged asset is 100000 atoms, which is
    // 0.001 of a whole unit.
    if (step == 0) step = current.first == PeggedAsset() ? 100000 : 100000000;
    CAmount amount = SaturatingStep(current.second, steps, step);
    amount = std::max<CAmount>(amount, 0);
    amount = std::min(amount, m_max_amount);
    // The order decides which bound wins: the minimum is applied after the maximum and so beats
    // it, and for the pegged asset the money limit comes last and beats both.
    amount = std::max(amount, m_min_amount);
    if (current.first == PeggedAsset()) amount = std::min(amount, RudezuUnits::maxAmount());
    setValue({current.first, amount});
}

QAbstractSpinBox::StepEnabled AmountSpinBox::stepEnabled() const
{
    if (isReadOnly()) return StepNone;
    // An empty field can only go up, since stepBy starts from 0 there.
    if (text().isEmpty()) return StepUpEnabled;
    bool valid = false;
    const std::pair<CAsset, CAmount> current = value(&valid);
    if (!valid) return StepNone;
    StepEnabled enabled = StepNone;
    if (current.second > m_min_amount) enabled |= StepDownEnabled;
    if (current.second < m_max_amount || current.first != PeggedAsset()) enabled |= StepUpEnabled;
    return enabled;
}

// Sizes the box for the largest pegged amount in whole units, whatever it holds now, so the width
// does not jump as the text changes. The result is computed once and kept.
QSize AmountSpinBox::minimumSizeHint() const
{
    if (!m_cached_min_size_hint.isValid()) {
        // The style must be applied before the font is measured, or the metrics could belong to
        // another font.
        ensurePolished();
        const QFontMetrics metrics(fontMetrics());
        const int h = lineEdit()->minimumSizeHint().height();
        int w = GUIUtil::TextWidth(metrics, RudezuUnits::format(RudezuUnits::Whole, RudezuUnits::maxAmount(), false, RudezuUnits::Always, false));
        w += 2; // the cursor

        QStyleOptionSpinBox option;
        initStyleOption(&option);
        QSize hint(w, h);
        QSize extra(35, 6);
        // Finds how much room the frame and buttons take by asking the style for the edit field
        // inside a trial size and correcting by the difference. If a wanted width of 200 with 35
        // extra yields a field of 210, the extra drops to 25. The second round corrects again, for
        // styles whose frame depends on the size.
        for (int round = 0; round < 2; ++round) {
            option.rect.setSize(hint + extra);
            extra += hint - style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, this).size();
        }
        hint += extra;
        hint.setHeight(h);
        option.rect = rect();
        m_cached_min_size_hint = style()->sizeFromContents(QStyle::CT_SpinBox, &option, hint, this).expandedTo(QApplication::globalStrut());
    }
    return m_cached_min_size_hint;
}

bool AmountSpinBox::event(QEvent* event)
{
    // Releases are rewritten as well as presses, so the spin box sees a matching pair for the same
    // key.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key_event = static_cast<QKeyEvent*>(event);
        if (key_event->key() == Qt::Key_Comma) {
            // Either key types the decimal mark, whatever the keyboard's locale.
            QKeyEvent period(event->type(), Qt::Key_Period, key_event->modifiers(), QStringLiteral("."), key_event->isAutoRepeat(),
                             key_event->count());
            return QAbstractSpinBox::event(&period);
        }
    }
    return QAbstractSpinBox::event(event);
}

RudezuAmountField::RudezuAmountField(const std::set<CAsset>& allowed_assets, QWidget* parent)
    : QWidget(parent), m_allowed_assets(allowed_assets), m_amount_box(nullptr)
{
    m_amount_box = new AmountSpinBox(this);
    m_amount_box->setLocale(QLocale::c());
    // The filter lets the field see the spin box's focus changes, on which it sets and clears the
    // red background.
    m_amount_box->installEventFilter(this);
    m_amount_box->setMaximumWidth(240);

    auto* layout = new QHBoxLayout(this);
    m_unit_box = new QComboBox(this);
    // The box is as wide as the entry it shows (at least a short name's
    // width), whatever the longest entry: a short choice leaves the row to
    // the amount on a small screen, and a long one (an inflation key's name
    // runs to over thirty characters) still reads whole. The open list is
    // as wide as its longest entry.
    for (const CAsset& asset : m_allowed_assets) addAssetChoice(asset);
    GUIUtil::FitComboToCurrentItem(m_unit_box, m_unit_box->fontMetrics().averageCharWidth() * UNIT_BOX_CHARACTERS);
    layout->addWidget(m_unit_box);
    layout->addWidget(m_amount_box);
    layout->addStretch(1);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);

    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(m_amount_box);

    connect(m_amount_box, &AmountSpinBox::valueChanged, this, &RudezuAmountField::valueChanged);
    connect(m_unit_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &RudezuAmountField::unitChanged);

    // The chooser was filled before its signal was connected, so the first entry's tool tip and
    // asset are applied by hand here.
    unitChanged(m_unit_box->currentIndex());
}

RudezuAmountField::RudezuAmountField(QWidget* parent) : RudezuAmountField(std::set<CAsset>{PeggedAsset()}, parent) {}

void RudezuAmountField::UpdateChooserVisibility()
{
    m_unit_box->setVisible(m_unit_box->count() > 1);
}

bool RudezuAmountField::hasAssetChoice(const CAsset& asset) const
{
    for (int idx = 0; idx < m_unit_box->count(); ++idx) {
        CAsset entry;
        if (AssetOfData(m_unit_box->itemData(idx, Qt::UserRole), &entry) && entry == asset) return true;
    }
    return false;
}

// Does not look for an existing entry. The callers here test hasAssetChoice first or pass each
// asset of a set once, and a second call for the same asset would list it twice.
void RudezuAmountField::addAssetChoice(const CAsset& asset)
{
    // An asset without a name shows its shortened id, so the box keeps to
    // the width of a name and leaves the row to the amount; the whole id is
    // in the entry's tool tip and the box's.
    const QString name = GUIUtil::AssetShortName(asset);
    const QVariant data = QVariant(AssetTypeId(), &asset);
    // The parent chain's coin goes to the top; other assets are appended in the order they arrive.
    const int idx = GUIUtil::IsParentCoinAsset(asset) ? 0 : m_unit_box->count();
    m_unit_box->insertItem(idx, name, data);
    m_unit_box->setItemData(idx, QString::fromStdString(asset.GetHex()), Qt::ToolTipRole);
    m_unit_box->view()->setMinimumWidth(m_unit_box->view()->sizeHintForColumn(0));
    UpdateChooserVisibility();
}

void RudezuAmountField::removeAssetChoice(const CAsset& asset)
{
    for (int idx = 0; idx < m_unit_box->count(); ++idx) {
        CAsset entry;
        if (AssetOfData(m_unit_box->itemData(idx, Qt::UserRole), &entry) && entry == asset) {
            m_unit_box->removeItem(idx);
            break;
        }
    }
    UpdateChooserVisibility();
}

void RudezuAmountField::selectAsset(const CAsset& asset)
{
    if (asset != PeggedAsset()) {
        // An asset outside the allowed set can be shown this way. Its entry is temporary:
        // unitChanged removes it once the user chooses another asset.
        if (!hasAssetChoice(asset)) addAssetChoice(asset);
        for (int idx = 0; idx < m_unit_box->count(); ++idx) {
            CAsset entry;
            if (AssetOfData(m_unit_box->itemData(idx, Qt::UserRole), &entry) && entry == asset) {
                m_unit_box->setCurrentIndex(idx);
                break;
            }
        }
    } else {
        setDisplayUnit(m_amount_box->m_unit);
    }
}

void RudezuAmountField::setDisplayUnit(int unit)
{
    if (!hasAssetChoice(PeggedAsset())) addAssetChoice(PeggedAsset());
    if (!AssetOfData(m_unit_box->currentData(Qt::UserRole), nullptr)) {
        const int idx = m_unit_box->findData(unit, Qt::UserRole);
        m_unit_box->setCurrentIndex(idx);
    }
}

void RudezuAmountField::setAllowedAssets(const std::set<CAsset>& allowed_assets)
{
    std::set<CAsset> dropped;
    // Both sets are sorted by the same order, as set_difference requires. Going from {A, B, C} to
    // {B, D} drops A and C; if C is current, A is removed, C stays and D is added.
    std::set_difference(m_allowed_assets.begin(), m_allowed_assets.end(), allowed_assets.begin(), allowed_assets.end(),
                        std::inserter(dropped, dropped.end()));
    // The new set is stored before entries are removed, because a removal can shift the current
    // index and so run unitChanged, which consults it.
    m_allowed_assets = allowed_assets;

    CAsset current = PeggedAsset();
    AssetOfData(m_unit_box->currentData(Qt::UserRole), &current);

    // The current asset keeps its entry until the user moves away from it.
    for (const CAsset& asset : dropped) {
        if (asset != current) removeAssetChoice(asset);
    }
    for (const CAsset& asset : m_allowed_assets) {
        if (!hasAssetChoice(asset)) addAssetChoice(asset);
    }
    if (m_unit_box->currentIndex() < 0 && m_unit_box->count() > 0) m_unit_box->setCurrentIndex(0);
}

void RudezuAmountField::refreshAssetNames()
{
    for (int idx = 0; idx < m_unit_box->count(); ++idx) {
        CAsset asset;
        if (AssetOfData(m_unit_box->itemData(idx, Qt::UserRole), &asset)) m_unit_box->setItemText(idx, GUIUtil::AssetShortName(asset));
    }
    // The new names can be longer or shorter, so the box is fitted again. The entries' data is
    // untouched and the selection stays.
    GUIUtil::FitComboToCurrentItem(m_unit_box, m_unit_box->fontMetrics().averageCharWidth() * UNIT_BOX_CHARACTERS);
}

void RudezuAmountField::unitChanged(int idx)
{
    // Read before the branches below change the spin box's asset, since the entry being left may
    // have to be removed afterwards.
    const CAsset old_asset = m_amount_box->value().first;
    const QVariant data = m_unit_box->itemData(idx, Qt::UserRole);
    CAsset asset;
    if (AssetOfData(data, &asset)) {
        if (GUIUtil::IsParentCoinAsset(asset)) {
            m_unit_box->setToolTip(tr("Native Rudezu on the parent chain. Sent as an ordinary Rudezu transaction; the network fee is paid in rudezu."));
        } else {
            m_unit_box->setToolTip(tr("Custom asset (%1)").arg(QString::fromStdString(asset.GetHex())));
        }
        if (asset != PeggedAsset()) {
            // The typed text is kept and simply read in the new asset from now on, so it may stop
            // being valid; the signal tells listeners to read it again.
            m_amount_box->m_asset = asset;
            Q_EMIT m_amount_box->valueChanged();
        } else {
            m_amount_box->setDisplayUnit(m_amount_box->m_unit);
        }
    } else {
        const int unit = data.toInt();
        m_unit_box->setToolTip(RudezuUnits::unitDescription(unit));
        m_amount_box->setDisplayUnit(unit);
    }

    // Drops an entry that was kept only because it was current. The second test spares it when the
    // spin box still holds that asset.
    if (m_allowed_assets.count(old_asset) == 0 && m_amount_box->m_asset != old_asset) removeAssetChoice(old_asset);

    Q_EMIT valueChanged();
}

CAmount RudezuAmountField::value(bool* valid_out) const
{
    const std::pair<CAsset, CAmount> val = m_amount_box->value(valid_out);
    GUI_ASSERT(val.first == Params().GetConsensus().pegged_asset, SOURCE);
    return val.second;
}

std::pair<CAsset, CAmount> RudezuAmountField::fullValue(bool* valid_out) const
{
    return m_amount_box->value(valid_out);
}

void RudezuAmountField::setValue(const CAmount& value)
{
    setFullValue(PeggedAsset(), value);
}

void RudezuAmountField::setFullValue(const CAsset& asset, const CAmount& value)
{
    // The amount goes in before the chooser moves. The other way round, listeners would briefly
    // read the old text in the new asset.
    m_amount_box->setValue({asset, value});
    selectAsset(asset);
}

bool RudezuAmountField::validate()
{
    bool valid = false;
    m_amount_box->value(&valid);
    setValid(valid);
    return valid;
}

// Only paints. Passing true clears the red without judging the text.
void RudezuAmountField::setValid(bool valid)
{
    m_amount_box->setStyleSheet(valid ? QString() : INVALID_STYLE);
}

void RudezuAmountField::clear()
{
    // The text goes first, so that a change of entry on the next line does not carry the old
    // amount into another asset.
    m_amount_box->clear();
    m_unit_box->setCurrentIndex(0);
}

// QWidget's setEnabled is not virtual, so a call through a QWidget pointer bypasses this one and
// acts on the field itself.
void RudezuAmountField::setEnabled(bool enabled)
{
    m_amount_box->setEnabled(enabled);
    m_unit_box->setEnabled(enabled);
}

void RudezuAmountField::setReadOnly(bool read_only)
{
    // The chooser stays usable, so a read-only field does not fix the asset.
    m_amount_box->setReadOnly(read_only);
}

// Pass the returned widget as prev to the next field, so the order continues from the chooser.
QWidget* RudezuAmountField::chainTabOrder(QWidget* prev)
{
    setTabOrder(prev, m_amount_box);
    setTabOrder(m_amount_box, m_unit_box);
    return m_unit_box;
}

// Counted in atoms rather than in the unit shown; 0 brings back stepBy's default for the asset.
void RudezuAmountField::setSingleStep(const CAmount& step)
{
    m_amount_box->m_single_step = step;
}

void RudezuAmountField::setAllowEmpty(bool allow)
{
    m_amount_box->m_allow_empty = allow;
}

// Text already in the field is not touched; the bound acts at the next normalisation or step.
void RudezuAmountField::setMinimum(const CAmount& value)
{
    m_amount_box->m_min_amount = value;
}

// A larger amount still reads as valid through value until the text has been normalised.
void RudezuAmountField::setMaximum(const CAmount& value)
{
    m_amount_box->m_max_amount = value;
}

bool RudezuAmountField::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_amount_box) {
        if (event->type() == QEvent::FocusIn) {
            setValid(true);
        } else if (event->type() == QEvent::FocusOut && !m_amount_box->text().isEmpty()) {
            // Judged when the user leaves it: a text that the asset chosen
            // since cannot hold (more decimals than it has) shows red.
            validate();
        }
    }
    // The base class's answer lets the event go on to the spin box, which still needs it for its
    // own focus handling.
    return QWidget::eventFilter(object, event);
}
