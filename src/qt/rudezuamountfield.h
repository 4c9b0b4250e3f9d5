// The amount field: an asset chooser (shown only when it offers more than
// one asset) beside a spin box that holds an amount together with the asset
// it is counted in. The spin box refuses any keystroke or paste that would
// make its text invalid, takes the comma key as the decimal mark, steps with
// the arrows (saturating, never wrapping) and normalises the text when the
// user leaves it. Owners read a pegged-asset amount (value) or the asset and
// amount pair (fullValue). Invalid text shows on the red background
// "#FF8080" until the field takes the focus again.
#ifndef KORVANE_QT_RUDEZUAMOUNTFIELD_H
#define KORVANE_QT_RUDEZUAMOUNTFIELD_H

#include <consensus/amount.h>
#include <primitives/asset.h>

#include <QAbstractSpinBox>
#include <QMetaType>
#include <QWidget>

#include <set>
#include <utility>

class QComboBox;

Q_DECLARE_METATYPE(CAsset)

/** The spin box of the amount field: the asset of its text, the display
 *  unit of pegged amounts, the step and the bounds. */
class AmountSpinBox : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit AmountSpinBox(QWidget* parent);

    /** The asset and the amount of the text; amount 0 when the text is
     *  not valid. */
    std::pair<CAsset, CAmount> value(bool* valid_out = nullptr) const;
    void setValue(const std::pair<CAsset, CAmount>& value);
    /** Switches to the pegged asset in the unit, keeping a text that stays
     *  valid. */
    void setDisplayUnit(int unit);

    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void valueChanged();

protected:
    bool event(QEvent* event) override;
    StepEnabled stepEnabled() const override;

private:
    friend class RudezuAmountField;

    CAsset m_asset;
    int m_unit;
    CAmount m_single_step{0};
    mutable QSize m_cached_min_size_hint;
    bool m_allow_empty{true};
    CAmount m_min_amount{0};
    CAmount m_max_amount;

    /** The validity rule: parses, not negative, and for the pegged asset not
     *  above the money limit. */
    bool ParseText(const QString& text, CAmount* amount) const;
};

class RudezuAmountField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qlonglong value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    RudezuAmountField(const std::set<CAsset>& allowed_assets, QWidget* parent);
    /** A field offering the pegged asset only. */
    explicit RudezuAmountField(QWidget* parent = nullptr);

    /** The pegged amount; the field must hold the pegged asset (owners that
     *  offer other assets read fullValue). */
    CAmount value(bool* valid_out = nullptr) const;
    std::pair<CAsset, CAmount> fullValue(bool* valid_out = nullptr) const;
    void setValue(const CAmount& value);
    void setFullValue(const CAsset& asset, const CAmount& value);

    /** The allowed assets; the current one keeps its entry until the user
     *  chooses another. */
    void setAllowedAssets(const std::set<CAsset>& allowed_assets);
    bool hasAssetChoice(const CAsset& asset) const;
    void addAssetChoice(const CAsset& asset);
    void removeAssetChoice(const CAsset& asset);
    void selectAsset(const CAsset& asset);
    /** Every entry's text from the asset's display name again. */
    void refreshAssetNames();
    void setDisplayUnit(int unit);

    /** Judges the text, paints it and answers whether it is valid. */
    bool validate();
    void setValid(bool valid);
    void clear();
    /** Enables both children; the field's own state stays. */
    void setEnabled(bool enabled);
    void setReadOnly(bool read_only);
    /** Tab order previous → amount → chooser; answers the chooser. */
    QWidget* chainTabOrder(QWidget* prev);

    void setSingleStep(const CAmount& step);
    void setAllowEmpty(bool allow);
    void setMinimum(const CAmount& value);
    void setMaximum(const CAmount& value);

Q_SIGNALS:
    void valueChanged();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void unitChanged(int idx);

private:
    std::set<CAsset> m_allowed_assets;
    AmountSpinBox* m_amount_box;
    QComboBox* m_unit_box;

    void UpdateChooserVisibility();
};

#endif // KORVANE_QT_RUDEZUAMOUNTFIELD_H
