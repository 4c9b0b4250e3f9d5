/*
 * Builds the grid of fee figures, fits it and its scrolled page to the text they hold, and follows
 * the typing in one fee field at a time. Text changes drive the sizing: a cell's new text renews
 * its size hints, and the column stretches and the view's least width are then taken from those
 * hints. A typing session runs from a field's first edit until a key or a loss of focus ends it,
 * holding the rate from before that edit. MakeScrolledContent has to run before
 * FitScrolledContent, which measures the content widget and layout it creates.
 */
#include <qt/feetable.h>

#include <policy/policy.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <utility>

namespace feedialog {

FeeCell::FeeCell(QWidget* parent) : QLineEdit(parent)
{
    // A field's size hint does not follow its text on its own.
    connect(this, &QLineEdit::textChanged, this, [this] { updateGeometry(); });
}

int FeeCell::textWidth() const
{
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const QFontMetrics& fm = fontMetrics();
    const QMargins margins = textMargins();
    // With digits 8 pixels wide the cap is 8 * 24 = 192 pixels: a 30-digit text measures 240 and
    // is held to 192.
    const int most = fm.horizontalAdvance(QLatin1Char('0')) * FEE_CELL_MOST_CHARS;
    // The text area keeps two pixels at each side of its text, and one for
    // the cursor.
    const QSize text(std::min(fm.horizontalAdvance(displayText()), most) + 4 + 1 + margins.left() + margins.right(), fm.height());
    // The style adds its own frame and padding to the text's size, so the result follows the style
    // in use.
    return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, this).width();
}

QSize FeeCell::sizeHint() const
{
    QSize hint = QLineEdit::sizeHint();
    // The base hint's width does not depend on the text, so it is replaced and only its height
    // kept. The base minimum keeps an empty cell from collapsing.
    hint.setWidth(std::max(textWidth(), QLineEdit::minimumSizeHint().width()));
    return hint;
}

QSize FeeCell::minimumSizeHint() const
{
    QSize hint = QLineEdit::minimumSizeHint();
    // Comes to the same width as sizeHint(), which leaves a layout no slack to squeeze a cell
    // below its figure.
    hint.setWidth(std::max(hint.width(), textWidth()));
    return hint;
}

namespace {

//! Keeps each figure column's stretch at the width of its widest cell, as
//! the cells' texts change: the room beyond what every column needs goes
//! to the columns by what they hold.
class StretchByFigures : public QObject
{
public:
    StretchByFigures(QGridLayout* grid, const FeeTable& table, QObject* parent) : QObject(parent), m_grid(grid)
    {
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < FEE_ROWS; ++r) {
                // The pointers are copied, so the FeeTable passed in need not outlive the
                // constructor.
                m_cells[c][r] = table.cells[c][r];
                connect(table.cells[c][r], &QLineEdit::textChanged, this, [this] { restretch(); });
            }
        }
        // No text has changed yet, so the first stretches are set here.
        restretch();
    }

private:
    void restretch()
    {
        for (int c = 0; c < 3; ++c) {
            // Starts at 1 because a column with stretch 0 would not grow beside stretched ones.
            int widest = 1;
            for (QLineEdit* cell : m_cells[c]) widest = std::max(widest, cell->minimumSizeHint().width());
            // Grid column 0 holds the row labels, hence c + 1. Widest cells of 80, 120 and 60
            // pixels give stretches in the ratio 4:6:3. Setting a stretch invalidates the layout,
            // so an unchanged one is left alone.
            if (m_grid->columnStretch(c + 1) != widest) m_grid->setColumnStretch(c + 1, widest);
        }
    }

    QGridLayout* m_grid;
    QLineEdit* m_cells[3][FEE_ROWS]{};
};

} // namespace

// Headers take grid row 0 and row labels grid column 0, so cells[c][r] sits at row r + 1, column c
// + 1: cells[1][2] is at row 3, column 2, and its name ends in 3.
FeeTable MakeFeeTable(QWidget* parent, const QString (&headers)[3], const QString (&names)[3])
{
    FeeTable table;
    table.grid = new QGridLayout();
    table.grid->setHorizontalSpacing(12);
    table.grid->setVerticalSpacing(8);
    table.grid->setContentsMargins(0, 10, 0, 6);
    for (int c = 0; c < 3; ++c) {
        auto* h = new QLabel(headers[c], parent);
        h->setStyleSheet(QStringLiteral("font-weight:bold;"));
        table.grid->addWidget(h, 0, c + 1);
    }
    for (int r = 0; r < FEE_ROWS; ++r) {
        table.row_labels[r] = new QLabel(parent);
        table.grid->addWidget(table.row_labels[r], r + 1, 0);
        for (int c = 0; c < 3; ++c) {
            QLineEdit* cell = new FeeCell(parent);
            cell->setObjectName(names[c] + QString::number(r + 1));
            cell->setMinimumHeight(26);
            if (c != 1) {
                cell->setReadOnly(true);
                cell->setStyleSheet(READONLY);
            }
            table.cells[c][r] = cell;
            table.grid->addWidget(cell, r + 1, c + 1);
        }
    }
    table.cell_note = new QLabel(parent);
    table.cell_note->setObjectName(QStringLiteral("feeCellNote"));
    // The note repeats what the user typed; as plain text, markup in it is shown and not
    // interpreted.
    table.cell_note->setTextFormat(Qt::PlainText);
    table.cell_note->setWordWrap(true);
    table.cell_note->setStyleSheet(ORANGE);
    table.cell_note->hide();
    table.grid->addWidget(table.cell_note, FEE_ROWS + 1, 0, 1, 4);
    // Has to follow the loops above, since the constructor reads every cell pointer. The parent
    // owns the object, so it is not kept here.
    new StretchByFigures(table.grid, table, parent);
    return table;
}

bool FeeRateInRange(CAmount rate, int64_t exchange_rate)
{
    // Has to come first: a negative rate would turn into a huge unsigned number below, and an
    // exchange rate of 0 would divide by zero.
    if (rate < 0 || exchange_rate <= 0) return false;
    // Four weight units make one vbyte, and 1000 vbytes one kvB.
    constexpr int64_t LARGEST_KVB = MAX_STANDARD_TX_WEIGHT / 4 / 1000;
    // In policy value, and in atoms of the fee asset as the node converts
    // one into the other (rounding up).
    const unsigned __int128 policy = static_cast<unsigned __int128>(rate) * LARGEST_KVB;
    // Adding exchange_rate - 1 before dividing rounds up: rate 5 at exchange rate 300000000 gives
    // 799999999 / 300000000 = 2, where the exact value is about 1.67. The product with 100000000
    // can exceed 64 bits, hence the 128-bit type.
    const unsigned __int128 atoms = (static_cast<unsigned __int128>(rate) * 100000000 + static_cast<unsigned __int128>(exchange_rate - 1)) /
                                    static_cast<unsigned __int128>(exchange_rate) * LARGEST_KVB;
    return policy <= static_cast<unsigned __int128>(MAX_MONEY) && atoms <= static_cast<unsigned __int128>(std::numeric_limits<CAmount>::max() / 2);
}

void SetFeeCellNote(QLabel* note, const QString& typed)
{
    // Text of spaces alone counts as empty and hides the note.
    const QString figure = typed.trimmed();
    if (figure.isEmpty()) {
        note->clear();
        note->hide();
        return;
    }
    constexpr int MOST_SHOWN = 40;
    const QString shown = figure.size() > MOST_SHOWN ? figure.left(MOST_SHOWN) + QChar(0x2026) : figure;
    note->setText(QCoreApplication::translate("FeeTable", "%1 is more than any fee can be, so the fee stays as it was.").arg(shown));
    note->show();
}

FeeTyping::FeeTyping(QObject* parent, std::function<void()> ended) : QObject(parent), m_ended(std::move(ended)) {}

void FeeTyping::Watch(QLineEdit* field)
{
    field->installEventFilter(this);
    // A field that goes takes its typing along.
    connect(field, &QObject::destroyed, this, [this, field] {
        // The session is dropped without running m_ended. Only the pointer is compared, as the
        // field is already being destroyed.
        if (m_field == field) m_field = nullptr;
    });
}

// Only the first edit of a session stores the rate. With 1000 in force, typing "5" may put 5 in
// force; the next key then passes 5, yet 1000 is still returned. Moving to another field starts a
// new session without running m_ended for the old one.
CAmount FeeTyping::Begin(QLineEdit* field, CAmount rate)
{
    if (m_field != field) {
        m_field = field;
        m_before = rate;
    }
    return m_before;
}

void FeeTyping::End()
{
    if (!m_field) return;
    // Cleared before the callback, so that Field() is null while it runs and a nested End()
    // returns at once.
    m_field = nullptr;
    if (m_ended) m_ended();
}

// Acts only on the field being typed in, before that field handles the event. The event is then
// passed on, so Return and Tab keep their usual effect.
bool FeeTyping::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusOut) {
            End();
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab) End();
        }
    }
    return QObject::eventFilter(watched, event);
}

void LabelFeeRows(QLabel* const (&labels)[FEE_ROWS], const QString& fee_name, const QString& currency)
{
    const QString per = QCoreApplication::translate("FeeTable", "Per %1 bytes (%2)");
    const QString total = QCoreApplication::translate("FeeTable", "Total (%1)");
    // The two-argument arg() fills both places in one pass, so a percent sign and digit inside the
    // name are not taken for a placeholder.
    labels[0]->setText(per.arg(QStringLiteral("100"), fee_name));
    labels[1]->setText(per.arg(QStringLiteral("100"), currency));
    labels[2]->setText(total.arg(fee_name));
    labels[3]->setText(total.arg(currency));
}

QVBoxLayout* MakeScrolledContent(QDialog* dialog, QVBoxLayout* outer, QScrollArea** scroll, const QString& content_name)
{
    auto* area = new QScrollArea(dialog);
    area->setObjectName(content_name + QStringLiteral("Scroll"));
    // Lets the content follow the view's width, which is what makes its texts wrap.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(area);
    content->setObjectName(content_name);
    area->setWidget(content);
    outer->addWidget(area);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    *scroll = area;
    return layout;
}

namespace {

//! The scroll area's mark that its page's width is followed already.
constexpr const char* VIEW_FOLLOWS_PAGE = "korvane_view_follows_page";

//! Keeps a scroll area's least width at its page's least width plus the
//! vertical scroll bar, whenever the page lays itself out again.
class ViewFollowsPage : public QObject
{
public:
    explicit ViewFollowsPage(QScrollArea* scroll) : QObject(scroll), m_scroll(scroll) {}

    static void Fit(QScrollArea* scroll)
    {
        const QWidget* content = scroll->widget();
        if (!content) return;
        const int least = content->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width() + 2 * scroll->frameWidth();
        // The least width is only ever raised, so shorter texts later do not narrow the view.
        if (scroll->minimumWidth() < least) scroll->setMinimumWidth(least);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A cell's updateGeometry() leads to this event on the page, which is how a longer figure
        // widens the view.
        if (event->type() == QEvent::LayoutRequest) Fit(m_scroll);
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollArea* m_scroll;
};

} // namespace

void FitScrolledContent(QDialog* dialog, QScrollArea* scroll)
{
    QWidget* content = scroll->widget();
    // Applies the style first, as fonts and padding from it change the hints measured below.
    content->ensurePolished();
    const int width = std::max(dialog->width(), content->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    // Wrapped texts grow taller as they get narrower, so the height is asked for at the chosen
    // width.
    int content_height = content->layout()->hasHeightForWidth() ? content->layout()->totalHeightForWidth(width)
                                                                 : content->sizeHint().height();
    content_height = std::max(content_height, content->minimumSizeHint().height());
    // With this minimum, a view that is too short scrolls its content and does not squeeze the
    // rows.
    content->setMinimumHeight(content_height);
    int limit = content_height;
    if (QScreen* shown_on = dialog->screen()) {
        const int area = shown_on->availableGeometry().height() * 9 / 10;
        const int rest = dialog->height() - scroll->height();
        // On a screen with 1000 usable pixels, area is 900; a dialog 500 high with a view of 380
        // has 120 for the rest, so the view's limit is 780.
        limit = std::min(limit, area - rest);
    }
    scroll->setMinimumHeight(std::max(limit, 0));
    // The view never narrower than the page at its least with the scroll bar
    // shown, now and as the page's texts change: the page does not scroll
    // sideways, so it would be cut.
    if (!scroll->property(VIEW_FOLLOWS_PAGE).toBool()) {
        // The mark keeps a second call from installing a second filter.
        scroll->setProperty(VIEW_FOLLOWS_PAGE, true);
        content->installEventFilter(new ViewFollowsPage(scroll));
    }
    ViewFollowsPage::Fit(scroll);
    dialog->resize(width, std::max(dialog->height(), scroll->minimumHeight() + (dialog->height() - scroll->height())));
}

} // namespace feedialog
