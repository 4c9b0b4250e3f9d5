// Small widgets and application-wide event filters the windows reuse:
// labels that show an icon in the platform style's colour (one clickable),
// a clickable progress bar, an item delegate that reports Escape, a filter
// that turns long plain tool tips into rich text (so they wrap) and a
// filter that clears a label's text selection when focus moves elsewhere
// in the window; whether a label shows a picture, and an asset entered in a
// chooser; and running the layouts widgets asked for. All live on the GUI
// thread and are ordinary Qt children of the parent they are given.
#ifndef KORVANE_QT_GUIUTIL_WIDGETS_H
#define KORVANE_QT_GUIUTIL_WIDGETS_H

#include <QImage>
#include <QItemDelegate>
#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QProgressBar>
#include <QString>

struct CAsset;
class PlatformStyle;
class QComboBox;
class QEvent;
class QMouseEvent;
class QWidget;

namespace GUIUtil {

/** A label showing one icon, recoloured by the platform style and redrawn
 *  on every palette change. The style is borrowed and must outlive the
 *  label; a null style stops the program. */
class ThemedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ThemedLabel(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    /** Stores the icon file and size and shows it. A missing file shows
     *  nothing. */
    void setIconPixmap(const QString& icon_file, int width, int height);
    /** Draws the stored icon again in the style's current colour. */
    void refreshIconPixmap();
    /** The icon file last stored; empty when none. */
    const QString& iconFile() const { return m_icon_file; }

protected:
    void changeEvent(QEvent* e) override;

private:
    const PlatformStyle* m_platform_style;
    QString m_icon_file;
    int m_icon_width{0};
    int m_icon_height{0};
};

/** A themed label that reports every mouse-button release over it. */
class ClickableLabel : public ThemedLabel
{
    Q_OBJECT

public:
    explicit ClickableLabel(const PlatformStyle* platform_style, QWidget* parent = nullptr);

Q_SIGNALS:
    /** The release position in the label's own coordinates. */
    void clicked(const QPoint& point);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

/** A progress bar that reports every mouse-button release over it. */
class ClickableProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

Q_SIGNALS:
    void clicked(const QPoint& point);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

/** An item delegate for data-widget mappers that reports Escape in an
 *  editor and still handles the key as the base delegate does. */
class ItemDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    using QItemDelegate::QItemDelegate;

Q_SIGNALS:
    void keyEscapePressed();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
};

/** Installed on the application: a plain tool tip longer than the
 *  threshold becomes "<qt>" + the escaped text + "</qt>", so it wraps. */
class ToolTipToRichTextFilter : public QObject
{
    Q_OBJECT

public:
    explicit ToolTipToRichTextFilter(int size_threshold, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* obj, QEvent* evt) override;

private:
    int m_size_threshold;
};

/** Installed on the application: a label losing focus to another widget
 *  (not to another window) drops its text selection and stays
 *  selectable. */
class LabelOutOfFocusEventFilter : public QObject
{
    Q_OBJECT

public:
    explicit LabelOutOfFocusEventFilter(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

/** Whether the label shows a picture. */
bool LabelHasPixmap(const QLabel* label);
/** The label's picture as an image; a null image when it shows none. */
QImage LabelImage(const QLabel* label);

/** Appends asset to the chooser as its short name (AssetShortName), with
 *  its hex id as the item's data and as its tool tip. */
void AddAssetChoice(QComboBox* box, const CAsset& asset);

/** Keeps the box as wide as the item it shows needs (at least `least`
 *  pixels), so that the chosen item reads whole, a long name (an inflation
 *  key's) included, while a short one leaves the row its room; the open
 *  list is as wide as its longest item. Follows the current item from now
 *  on; call again after the items were renamed. */
void FitComboToCurrentItem(QComboBox* box, int least);

/** Runs the layouts that widgets have asked for, as the next passes of the
 *  event loop would, and nothing else of what is queued. A layout that runs
 *  asks its parent's to run again, and a request made while the requests
 *  are sent waits for the next sending: so they are sent until a round
 *  finds none (at most 64 rounds, deeper than any window's widget tree). */
void SettleLayouts();

} // namespace GUIUtil

#endif // KORVANE_QT_GUIUTIL_WIDGETS_H
