// Answers a run of modal message boxes one after another, as a user who
// reads each and presses a button: ModalBoxAnswerer answers one box, while
// an action such as the passphrase dialog's OK opens a question and then a
// result box from inside its own slot. Made before the action; each box
// seen is recorded with the button pressed (Escape for a missing one).
#ifndef KORVANE_TEST_QT_BOXSEQUENCE_H
#define KORVANE_TEST_QT_BOXSEQUENCE_H

#include <test/qt/modalbox.h>

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class BoxSequence
{
public:
    explicit BoxSequence(QStringList presses);
    /** The boxes answered so far, in order. */
    const QList<ModalBox>& Boxes() const { return m_boxes; }

private:
    void Poll();
    QStringList m_presses;
    QList<ModalBox> m_boxes;
    QPointer<QWidget> m_last;
    QPointer<QWidget> m_before;
    QTimer m_timer;
};

#endif // KORVANE_TEST_QT_BOXSEQUENCE_H
