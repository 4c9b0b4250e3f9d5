/*
 * Paints one transaction row from the model's roles and learns, while painting, how wide the row
 * needs to be. The paint method measures the drawn date and amount, stores the resulting width
 * under the row number and emits width_changed when it differs from the stored one. The sizeHint
 * method only reads that store, so a row's real width is known after its first paint. A view has
 * to react to the signal by asking for the size again.
 */
#include <qt/overviewtxdelegate.h>

#include <qt/guiutil.h>
#include <qt/platformstyle.h>

#include <QDateTime>
#include <QIcon>
#include <QPainter>

namespace {
// The transaction rows' item roles.
constexpr int DATE_ROLE = Qt::UserRole + 1;
// These offsets must equal the role numbers of the model being painted. A mismatch still compiles,
// but the lookup then gives another role's value or an empty one.
constexpr int WATCHONLY_ROLE = Qt::UserRole + 2;
constexpr int WATCHONLY_DECORATION_ROLE = Qt::UserRole + 3;
constexpr int AMOUNT_ROLE = Qt::UserRole + 7;
constexpr int CONFIRMED_ROLE = Qt::UserRole + 11;
constexpr int RAW_DECORATION_ROLE = Qt::UserRole + 14;
// The amount's text comes from this column of the same row, whereas AMOUNT_ROLE supplies the
// number that decides the colour.
constexpr int AMOUNT_COLUMN = 5;
} // namespace

TxViewDelegate::TxViewDelegate(const PlatformStyle* platform_style, QObject* parent)
    : QAbstractItemDelegate(parent), m_platformStyle(platform_style)
{
}

void TxViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect r = option.rect;
    const QRect decoration(r.topLeft(), QSize(DECORATION_SIZE, DECORATION_SIZE));
    const int left = r.left() + TEXT_LEFT;
    const int width = r.width() - TEXT_LEFT;
    // Two text lines share the height left after a gap at the top and bottom. With a height of 54,
    // half is (54 - 12) / 2 = 21, so the amount line starts at 6 and the address line at 27.
    const int half = (r.height() - 2 * TEXT_GAP) / 2;
    const QRect amount_rect(left, r.top() + TEXT_GAP, width, half);
    QRect address_rect(left, r.top() + TEXT_GAP + half, width, half);

    QIcon icon = qvariant_cast<QIcon>(index.data(RAW_DECORATION_ROLE));
    if (m_platformStyle) icon = m_platformStyle->ColoredIcon(icon);
    icon.paint(painter, decoration);

    const QVariant fg = index.data(Qt::ForegroundRole);
    QColor foreground = option.palette.color(QPalette::Text);
    // The model's brush, when there is one, overrides the palette for the address line alone;
    // amount and date set their own pens below.
    if (fg.canConvert<QBrush>()) foreground = qvariant_cast<QBrush>(fg).color();

    if (index.data(WATCHONLY_ROLE).toBool()) {
        QIcon watch = qvariant_cast<QIcon>(index.data(WATCHONLY_DECORATION_ROLE));
        if (m_platformStyle) watch = m_platformStyle->TextColoredIcon(watch);
        const QRect watch_rect(address_rect.left(), address_rect.top(), 16, address_rect.height());
        watch.paint(painter, watch_rect);
        // Moving the left edge keeps the right edge in place, so the address loses 16 + 5 = 21
        // pixels of width and does not run past the row.
        address_rect.setLeft(address_rect.left() + watch_rect.width() + 5);
    }
    painter->setPen(foreground);
    painter->drawText(address_rect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());

    const qint64 amount = index.data(AMOUNT_ROLE).toLongLong();
    QColor amount_colour = option.palette.color(QPalette::Text);
    // The sign is tested before the confirmation state, so an unconfirmed negative amount stays
    // red and does not turn grey.
    if (amount < 0) {
        amount_colour = QColor(255, 0, 0);
    } else if (!index.data(CONFIRMED_ROLE).toBool()) {
        amount_colour = QColor(128, 128, 128);
    }
    painter->setPen(amount_colour);
    const QString amount_text = index.sibling(index.row(), AMOUNT_COLUMN).data(Qt::DisplayRole).toString();
    QRect amount_bounds;
    // Amount and date share one rectangle, aligned right and left. The bounds that drawText
    // reports are what the width calculation below relies on.
    painter->drawText(amount_rect, Qt::AlignRight | Qt::AlignVCenter, amount_text, &amount_bounds);

    painter->setPen(option.palette.color(QPalette::Text));
    QRect date_bounds;
    painter->drawText(amount_rect, Qt::AlignLeft | Qt::AlignVCenter, GUIUtil::FormatDateTime(index.data(DATE_ROLE).toDateTime()),
                      &date_bounds);

    // QRect::right() is left + width - 1, hence the + 1 terms. The factor 1.4 leaves space between
    // the texts: a date of 100 pixels and an amount of 80 give 140 + 80 = 220.
    const int minimum = int(1.4 * (date_bounds.right() - date_bounds.left() + 1) + (amount_bounds.right() - amount_bounds.left() + 1));
    const auto it = m_minimumWidths.find(index.row());
    // Emitting only on a change matters: a relayout triggers another paint, and an unconditional
    // signal would keep that cycle running.
    if (it == m_minimumWidths.end() || it->second != minimum) {
        m_minimumWidths[index.row()] = minimum;
        Q_EMIT width_changed(index);
    }
    painter->restore();
}

// A row not yet painted gets just the text offset, 62 pixels; with a stored minimum of 220 the
// hint becomes 282.
QSize TxViewDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto it = m_minimumWidths.find(index.row());
    return {TEXT_LEFT + (it == m_minimumWidths.end() ? 0 : it->second), DECORATION_SIZE};
}
