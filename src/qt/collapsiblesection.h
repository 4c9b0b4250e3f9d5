// Turns a QGroupBox into a section the user folds and unfolds by clicking
// its title, remembered per section in the settings under
// "CollapsibleSection/<key>" (true = unfolded; an empty key remembers
// nothing). It is no widget: a QObject child of the box (the box deletes
// it) that moves the box's layout into an inner widget it shows or hides,
// writes the title with an arrow and, while folded, a one-line summary,
// sets the box's dynamic property "collapsed" for style sheets, and watches
// the box's mouse releases. GUI thread only.
#ifndef KORVANE_QT_COLLAPSIBLESECTION_H
#define KORVANE_QT_COLLAPSIBLESECTION_H

#include <QObject>
#include <QString>

class QEvent;
class QGroupBox;
class QWidget;

class CollapsibleSection : public QObject
{
    Q_OBJECT

public:
    /** A new section owned by box; its state from the settings, else
     *  default_expanded. A null box gives a section that does nothing. */
    static CollapsibleSection* create(QGroupBox* box, const QString& settings_key, bool default_expanded);
    CollapsibleSection(QGroupBox* box, const QString& settings_key, bool default_expanded);

    /** Shows or hides the contents, restyles the box, rewrites the title and
     *  remembers the state (with a key). */
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    /** The text after the title while folded; an equal text changes
     *  nothing. */
    void setSummary(const QString& summary);
    /** The clickable title band's height: the font's height plus the
     *  style's top layout margin; 0 without a box. */
    int titleBandHeight() const;

    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void rewriteTitle();

    QGroupBox* m_box;
    QWidget* m_content{nullptr};
    QString m_settings_key;
    QString m_title;
    QString m_summary;
    bool m_expanded{false};
};

#endif // KORVANE_QT_COLLAPSIBLESECTION_H
