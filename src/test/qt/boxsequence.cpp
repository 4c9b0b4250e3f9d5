/*
 * Polls the top-level widgets every 10 ms and answers one new message box per tick, recording what
 * it showed before pressing anything. The timer also fires inside a modal box's own event loop, so
 * boxes are answered while the code that opened them is still blocked.
 */
#include <test/qt/boxsequence.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

BoxSequence::BoxSequence(QStringList presses) : m_presses(std::move(presses)), m_before(QApplication::activeModalWidget())
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
}

void BoxSequence::Poll()
{
    // Any open box, not only the active modal widget: a busy dialog shown
    // after the box may be the active one.
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* candidate = qobject_cast<QMessageBox*>(widget);
        if (candidate && candidate->isVisible() && candidate != m_before && candidate != m_last) box = candidate;
    }
    if (!box) return;
    // Marked before the press, so a later tick skips this box even if it is still visible.
    m_last = box;
    ModalBox seen;
    seen.class_name = "QMessageBox";
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.informative_text = box->informativeText();
    seen.icon = box->icon();
    // Each box uses up one press, matched or not, which keeps later presses aligned with their
    // boxes.
    const QString press = m_presses.isEmpty() ? QString() : m_presses.takeFirst();
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        QString text = button->text();
        // Drops mnemonic markers, so "&Yes" matches "Yes".
        text.remove('&');
        seen.buttons << text;
        if (!chosen && text == press) chosen = button;
    }
    m_boxes << seen;
    if (chosen) {
        chosen->click();
    } else {
        QTest::keyClick(box, Qt::Key_Escape);
    }
}
