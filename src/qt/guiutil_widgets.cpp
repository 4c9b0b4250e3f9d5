/*
 * Reacts to Qt events for labels, delegates and tool tips, and sizes combo boxes and layouts on
 * request. ThemedLabel keeps its icon's file and size, so that setting an icon and a palette
 * change share one redraw. FitComboToCurrentItem measures at once and again on each index change
 * through the same helper. SettleLayouts puts a temporary counter on the application to learn when
 * no layout request is left.
 */
#include <qt/guiutil_widgets.h>

#include <primitives/asset.h>
#include <qt/assetamounts.h>
#include <qt/guiassert.h>
#include <qt/guiutil.h>
#include <qt/platformstyle.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QAbstractItemView>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>

namespace GUIUtil {

ThemedLabel::ThemedLabel(const PlatformStyle* platform_style, QWidget* parent)
    : QLabel{parent}, m_platform_style{platform_style}
{
    GUI_ASSERT(m_platform_style, "qt/guiutil");
}

void ThemedLabel::setIconPixmap(const QString& icon_file, int width, int height)
{
    m_icon_file = icon_file;
    m_icon_width = width;
    m_icon_height = height;
    refreshIconPixmap();
}

void ThemedLabel::refreshIconPixmap()
{
    // Before an icon is set there is nothing to redraw; setting an empty
    // pixmap would also wipe a text the label shows.
    if (m_icon_file.isEmpty()) return;
    setPixmap(m_platform_style->ColoredIcon(m_icon_file).pixmap(m_icon_width, m_icon_height, QIcon::Normal, QIcon::Off));
}

void ThemedLabel::changeEvent(QEvent* e)
{
    // The stored file and size are enough to rebuild the pixmap here, without the caller setting
    // the icon again.
    if (e->type() == QEvent::PaletteChange) refreshIconPixmap();
    QLabel::changeEvent(e);
}

ClickableLabel::ClickableLabel(const PlatformStyle* platform_style, QWidget* parent)
    : ThemedLabel{platform_style, parent}
{
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // The event's position is fractional and is rounded to whole pixels: (10.6, 3.2) is reported
    // as (11, 3).
    Q_EMIT clicked(event->localPos().toPoint());
}

void ClickableProgressBar::mouseReleaseEvent(QMouseEvent* event)
{
    Q_EMIT clicked(event->localPos().toPoint());
}

bool ItemDelegate::eventFilter(QObject* object, QEvent* event)
{
    // The type is tested first because the cast holds for key events alone. The signal goes out
    // before the base delegate closes the editor, so directly connected slots still find it open.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Q_EMIT keyEscapePressed();
    }
    return QItemDelegate::eventFilter(object, event);
}

ToolTipToRichTextFilter::ToolTipToRichTextFilter(int size_threshold, QObject* parent)
    : QObject{parent}, m_size_threshold{size_threshold}
{
}

bool ToolTipToRichTextFilter::eventFilter(QObject* obj, QEvent* evt)
{
    if (evt->type() == QEvent::ToolTipChange) {
        if (auto* widget = qobject_cast<QWidget*>(obj)) {
            const QString tooltip = widget->toolTip();
            // The length must exceed the threshold: with 80, a text of 80 characters stays plain
            // and one of 81 is converted. Text that already looks like markup is left alone, since
            // escaping it would show its tags.
            if (tooltip.size() > m_size_threshold && !tooltip.startsWith(QLatin1String("<qt")) && !Qt::mightBeRichText(tooltip)) {
                // The new tool tip raises its own change event, which starts
                // with "<qt" and passes: the conversion happens once.
                widget->setToolTip(QStringLiteral("<qt>") + EscapeHtml(tooltip, true) + QStringLiteral("</qt>"));
                // The nested change event has already been delivered by now, so the outer one for
                // the plain text stops here.
                return true;
            }
        }
    }
    return QObject::eventFilter(obj, evt);
}

LabelOutOfFocusEventFilter::LabelOutOfFocusEventFilter(QObject* parent)
    : QObject{parent}
{
}

bool LabelOutOfFocusEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Switching to another window gives ActiveWindowFocusReason, and the selection is kept for the
    // user's return.
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
        if (auto* label = qobject_cast<QLabel*>(watched)) {
            const Qt::TextInteractionFlags flags = label->textInteractionFlags();
            // Without interaction flags QLabel discards the text control that holds the selection.
            // The flags saved above then bring back a fresh control with nothing selected.
            label->setTextInteractionFlags(Qt::NoTextInteraction);
            label->setTextInteractionFlags(flags);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool LabelHasPixmap(const QLabel* label)
{
    // Returned by value, a missing picture is a null pixmap, so there is no pointer to test.
    return !label->pixmap(Qt::ReturnByValue).isNull();
}

QImage LabelImage(const QLabel* label)
{
    if (!LabelHasPixmap(label)) return {};
    return label->pixmap(Qt::ReturnByValue).toImage();
}

void AddAssetChoice(QComboBox* box, const CAsset& asset)
{
    const QString id = QString::fromStdString(asset.GetHex());
    box->addItem(AssetShortName(asset), id);
    // addItem stores the id under Qt::UserRole, so the tool tip needs its own call; the appended
    // item is at count - 1.
    box->setItemData(box->count() - 1, id, Qt::ToolTipRole);
}

namespace {

void ApplyCurrentItemWidth(QComboBox* box, int least)
{
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.currentText = box->currentText();
    opt.currentIcon = box->itemIcon(box->currentIndex());
    opt.iconSize = box->iconSize();
    const QFontMetrics& fm = box->fontMetrics();
    QSize text(fm.horizontalAdvance(box->currentText()), fm.height());
    if (!opt.currentIcon.isNull()) text.rwidth() += box->iconSize().width() + 4;
    // The style adds its frame and arrow to the bare text size, so the width fits whichever style
    // is in use.
    const int width = box->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, box).width();
    box->setMinimumWidth(std::max(least, width));
    box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0));
}

} // namespace

void FitComboToCurrentItem(QComboBox* box, int least)
{
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Together with the policy above, this stops the longest item from setting the box's size
    // hint; the minimum width computed later decides instead.
    box->setMinimumContentsLength(1);
    const char* const key = "fitsCurrentItem";
    // The property marks a box that is already connected: calling again measures anew without
    // stacking a second connection.
    if (!box->property(key).toBool()) {
        box->setProperty(key, true);
        QObject::connect(box, qOverload<int>(&QComboBox::currentIndexChanged), box, [box, least] { ApplyCurrentItemWidth(box, least); });
    }
    ApplyCurrentItemWidth(box, least);
}

namespace {

/** Counts the layout requests the application delivers while installed. */
class LayoutRequestCounter : public QObject
{
public:
    int count{0};

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) ++count;
        // False lets the request travel on to its widget; the counter just watches.
        return false;
    }
};

} // namespace

void SettleLayouts()
{
    LayoutRequestCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    for (int round = 0; round < 64; ++round) {
        // Counting restarts with each round: if two rounds deliver requests and the third delivers
        // none, the third ends the loop.
        counter.count = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (counter.count == 0) break;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
}

} // namespace GUIUtil
