// What the two dialogs that raise an unconfirmed transaction's fee share
// (replacing it, or a child paying for it): their colours, the fee table,
// and their texts and tables scrolling above the buttons. The table has
// four rows (per 100 vbytes and in total, in the fee asset and in the
// reference currency) under three headed columns; only the middle column
// takes typing, the outer two are read-only, and a note under the table
// refuses a typed figure no fee can reach. GUI thread.
#ifndef KORVANE_QT_FEETABLE_H
#define KORVANE_QT_FEETABLE_H

#include <consensus/amount.h>

#include <QLineEdit>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QDialog;
class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace feedialog {

inline const QString ORANGE = QStringLiteral("color:#ffb84d;");
inline const QString GREEN = QStringLiteral("color:#7ec87e;");
inline const QString GREY = QStringLiteral("color:#888;");
inline const QString DASH = QString(QChar(0x2014));
inline const QString EDITABLE = QStringLiteral("QLineEdit { color:#ffb84d; border:1px solid #ffb84d; }");
inline const QString READONLY = QStringLiteral("QLineEdit { color:#aaa; }");

constexpr int FEE_ROWS = 4;
//! The most digits' width a fee cell grows to for its figure.
constexpr int FEE_CELL_MOST_CHARS = 24;

/** A cell of the table: a line edit at least as wide as the figure it
 *  holds (up to FEE_CELL_MOST_CHARS digits' width; a longer one the user
 *  typed scrolls), so that each column takes the room its figures need
 *  and the grid shares what is left by what the columns hold. */
class FeeCell : public QLineEdit
{
public:
    explicit FeeCell(QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    //! The width the field needs to show its text whole.
    int textWidth() const;
};

/** The table's widgets: a label per row, per column its four cells, and
 *  under them the note that refuses a typed figure out of range (hidden
 *  while there is none). */
struct FeeTable {
    QGridLayout* grid{nullptr};
    QLabel* row_labels[FEE_ROWS]{};
    QLineEdit* cells[3][FEE_ROWS]{};
    QLabel* cell_note{nullptr};
};

/** Builds the table in a new grid (for the caller to add to its layout),
 *  with widgets owned by parent: headers[c] in bold over column c, whose
 *  cells are named names[c] followed by the row number from 1. Each
 *  column stretches by the width of its widest figure, the row labels'
 *  column not at all. */
FeeTable MakeFeeTable(QWidget* parent, const QString (&headers)[3], const QString (&names)[3]);

/** Whether a fee rate (policy value per kvB) of a fee asset of this
 *  exchange rate is one a fee can have: the largest transaction a node
 *  relays pays at it no more than MAX_MONEY in policy value, and its fee in
 *  the asset's atoms (with any sum of two such) fits an amount. Every
 *  reader of a typed fee refuses a figure beyond it. */
bool FeeRateInRange(CAmount rate, int64_t exchange_rate);

/** The note says the typed figure (as plain text, cut to its first 40
 *  characters) is more than a fee can be, so the fee stays as it was; an
 *  empty typed text hides the note. */
void SetFeeCellNote(QLabel* note, const QString& typed);

/** The rule every typed fee figure follows (the send page's fee figures,
 *  the middle cells of the two dialogs' tables): while the user types into
 *  a field the field keeps what was typed (emptied, it stays empty), and
 *  the fee in force is the one its text names when that is a fee; a text
 *  that is no figure (yet) changes nothing, and a figure no fee can be
 *  brings back the fee the field had before the typing began, never that
 *  of its first keys. The typing ends when the field loses the focus or
 *  Return or Tab is pressed in it; ended then runs, for the field to show
 *  the fee in force. */
class FeeTyping : public QObject
{
public:
    FeeTyping(QObject* parent, std::function<void()> ended);
    /** Watches field (one of the fee fields) for the end of its typing. */
    void Watch(QLineEdit* field);
    /** For an edit of field while rate is in force: starts its typing when
     *  field is not the one being typed in, and returns the fee in force
     *  before the typing began. */
    CAmount Begin(QLineEdit* field, CAmount rate);
    /** The field being typed in, null when none is. */
    QLineEdit* Field() const { return m_field; }
    /** Ends the typing (when there is one) and runs ended. */
    void End();
    /** For the owner's destruction: nothing more runs ended. */
    void Stop() { m_ended = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_ended;
    QLineEdit* m_field{nullptr};
    CAmount m_before{0};
};

/** Labels the rows for the fee asset's name and the reference currency. */
void LabelFeeRows(QLabel* const (&labels)[FEE_ROWS], const QString& fee_name, const QString& currency);

/** The dialog's scrolled part, added to outer (the dialog's own layout,
 *  where the buttons go below it): a frameless scroll area named
 *  content_name followed by "Scroll" that never scrolls sideways, stored
 *  in *scroll, holding a content widget named content_name. Returns the content's layout (no margins), for the texts
 *  and tables. */
QVBoxLayout* MakeScrolledContent(QDialog* dialog, QVBoxLayout* outer, QScrollArea** scroll, const QString& content_name);

/** For the dialog's first show: at least as wide as its content needs, and
 *  as tall as its wrapped texts and its tables need at that width (their
 *  rows never squeezed), within nine tenths of the screen; the rest
 *  scrolls. */
void FitScrolledContent(QDialog* dialog, QScrollArea* scroll);

} // namespace feedialog

#endif // KORVANE_QT_FEETABLE_H
