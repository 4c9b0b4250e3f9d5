/*
 * Measures header sections so that the room for a sort arrow goes to the sorted section alone. The
 * other sections are measured by the style from a header option filled in by hand.
 */
#include <qt/sortedheaderview.h>

#include <QAbstractItemModel>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QVariant>

SortedHeaderView::SortedHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

QSize SortedHeaderView::sectionSizeFromContents(int logical_index) const
{
    const QAbstractItemModel* source = model();
    // The base class's answer is right where an arrow is drawn, or where sorting or a model is
    // absent.
    if (!source || !isSortIndicatorShown() || logical_index == sortIndicatorSection()) return QHeaderView::sectionSizeFromContents(logical_index);
    // A size the model dictates wins, before any measuring.
    const QVariant hint = source->headerData(logical_index, orientation(), Qt::SizeHintRole);
    if (hint.isValid()) return hint.toSize();
    ensurePolished();
    // The title as the style lays it out without an indicator: the base
    // class would add the indicator's room twice (the style's and its own).
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.section = logical_index;
    const QVariant font = source->headerData(logical_index, orientation(), Qt::FontRole);
    opt.fontMetrics = QFontMetrics(font.canConvert<QFont>() ? font.value<QFont>() : this->font());
    opt.text = source->headerData(logical_index, orientation(), Qt::DisplayRole).toString();
    const QVariant decoration = source->headerData(logical_index, orientation(), Qt::DecorationRole);
    opt.icon = decoration.value<QIcon>();
    // A decoration may be an icon or a pixmap, so the second is tried when the first is null.
    if (opt.icon.isNull()) opt.icon = QIcon(decoration.value<QPixmap>());
    // Without this the style would reserve the arrow's width.
    opt.sortIndicator = QStyleOptionHeader::None;
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
}
