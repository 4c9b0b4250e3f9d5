// A horizontal header whose sections sized to their contents keep room for
// the sort indicator only on the section that shows it. Qt's own header
// widens every section by the indicator's room once sorting is on, so a
// column whose cells are narrower than its title (a status column of icons)
// takes an arrow's width it never draws, out of the column that stretches.
// When the user sorts by another column, the header sizes its contents'
// sections again (Qt does so on every change of the sorted section). GUI
// thread.
#ifndef KORVANE_QT_SORTEDHEADERVIEW_H
#define KORVANE_QT_SORTEDHEADERVIEW_H

#include <QHeaderView>

class SortedHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit SortedHeaderView(QWidget* parent = nullptr);

    /** The width the section's title takes, as the section would be sized
     *  to it (also for a hidden section). */
    int titleWidth(int logical_index) const { return sectionSizeFromContents(logical_index).width(); }
    /** Sizes the sections that follow their contents again, to their cells
     *  as they are now; the others keep their sizes. */
    void fitToContents() { resizeSections(); }

protected:
    /** The section's title with its padding; with the indicator's room
     *  only while the header sorts by this section. */
    QSize sectionSizeFromContents(int logical_index) const override;
};

#endif // KORVANE_QT_SORTEDHEADERVIEW_H
