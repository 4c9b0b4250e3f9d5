// The frame the two dialogs that raise an unconfirmed transaction's fee
// share (replacing it, or a child paying for it): above the dialog's own
// rows an intro and a summary, under them the fee table, a verdict, the
// notes and OK/Cancel, all but the buttons scrolling; the debounce that
// runs one assessment 250 ms after the last change; a figure typed into the
// table's middle column taken as the fee rate at once; and the writing of
// the table's figures while the typed cell keeps its text. The widgets
// belong to the dialog (Qt parenting); the frame only points at them. GUI
// thread.
#ifndef KORVANE_QT_FEEDIALOG_H
#define KORVANE_QT_FEEDIALOG_H

#include <consensus/amount.h>
#include <qt/feetable.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QComboBox;
class QDialog;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class WalletModel;
struct CAsset;
namespace interfaces {
class Node;
}

namespace feedialog {

class Frame
{
public:
    Frame() = default;
    //! The cells outlive the frame (the dialog deletes them after its
    //! members): their last focus change runs no assessment.
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    /** Lays out the dialog's top: its own layout, the scrolled content named
     *  content_name, the intro (word-wrapped) and the summary label named
     *  "summary". Returns the content's layout, for the dialog's rows. */
    QVBoxLayout* Begin(QDialog* dialog, const QString& content_name, const QString& intro);
    /** Adds under the dialog's rows the fee table (MakeFeeTable of headers
     *  and names), the verdict label named verdict_name, the notes label
     *  named "notes" and the OK/Cancel box (accept and reject), which stays
     *  below the scrolled part. Call once, after Begin. */
    void Finish(QDialog* dialog, const QString (&headers)[3], const QString (&names)[3], const QString& verdict_name);
    /** Makes the debounce timer: single-shot, 250 ms, its timeout running
     *  assess, which also runs when the typing in a cell ends. Without it
     *  Restart does nothing. */
    void StartDebounce(QDialog* dialog, std::function<void()> assess);
    /** Starts the debounce over, when there is one. */
    void Restart();
    /** For the dialog's show: fits the scrolled part the first time only. */
    void FitOnFirstShow(QDialog* dialog);
    QPushButton* Ok() const;

    /** A figure typed into cell, one of the middle column's, read by
     *  RateOfFeeCell for fee_asset at vsize vbytes (ignored while the
     *  figures are written or for another widget), under the FeeTyping
     *  rule: rate takes the figure; a text that is no figure leaves it;
     *  a figure no fee can be (refused with the table's note) gives it
     *  back the rate from before the typing in cell began. Then assess
     *  runs at once (FromCell
     *  true) and the debounce starts over; the cell keeps what was typed
     *  until its typing ends, when assess runs again to show the fee in
     *  force there too. */
    void TakeTypedFee(QLineEdit* cell, interfaces::Node& node, const CAsset& fee_asset, int64_t vsize, CAmount& rate,
                      const std::function<void()>& assess);
    /** True during the assessment a typed figure runs. */
    bool FromCell() const { return m_fee_from_cell; }
    /** Writes figures[c][r] into the cells (the one being typed in keeps its
     *  text while its typing lasts) and enables each of the middle column's cells as enable says,
     *  marking the enabled ones editable. */
    void WriteFigures(const QString (&figures)[3][FEE_ROWS], const bool (&enable)[FEE_ROWS]);
    /** The verdict's text in style. */
    void SetVerdict(const QString& style, const QString& text);
    /** The notes joined by line feeds; the label hidden without any. */
    void SetNotes(const QStringList& notes);

    QLabel* intro{nullptr};
    QLabel* summary{nullptr};
    FeeTable table;

private:
    QVBoxLayout* m_outer{nullptr};
    QVBoxLayout* m_content{nullptr};
    QScrollArea* m_scroll{nullptr};
    bool m_fitted{false};
    QLabel* m_verdict{nullptr};
    QLabel* m_notes{nullptr};
    QDialogButtonBox* m_buttons{nullptr};
    QTimer* m_debounce{nullptr};
    //! While the figures are written: their signals are no edits.
    bool m_updating{false};
    bool m_fee_from_cell{false};
    QLineEdit* m_edited_cell{nullptr};
    FeeTyping* m_typing{nullptr};
    std::function<void()> m_assess;
};

/** The fee asset a chooser's current item names (its data, a hex id or
 *  label); the policy asset for none. */
CAsset AssetOfItem(const QComboBox* box);
/** Adds to the fee-asset chooser every asset of the wallet but tokens, in
 *  the wallet's order, except skip, when fees in any asset are enabled;
 *  otherwise disables the chooser. */
void AddFeeAssetChoices(QComboBox* box, WalletModel& wallet_model, const CAsset& skip);
/** The options' display unit, the whole coin without options. */
int DisplayUnit(WalletModel& wallet_model);

} // namespace feedialog

#endif // KORVANE_QT_FEEDIALOG_H
