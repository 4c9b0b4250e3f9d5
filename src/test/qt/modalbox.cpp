/*
 * Answers modal boxes from inside the nested event loop that exec() runs, by polling with a QTimer
 * on the test's thread. The poll that finds a new visible modal widget first records what it
 * shows, then clicks the matching button or sends Escape, which lets the blocked caller go on.
 * AnswerModalBox keeps the order this needs: the answerer first, then the action, then the wait.
 * EnabledButtonPress polls in the same way but keeps looking until its button is enabled.
 */
#include <test/qt/modalbox.h>

#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTest>

#include <algorithm>

QString PlainButtonText(const QString& text)
{
    QString plain;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // Of a doubled mark one is kept and the second skipped, so "a&&b" gives "a&b"; a lone
            // mark is dropped, also at the end of the text.
            if (i + 1 < text.size() && text[i + 1] == '&') {
                plain += '&';
                ++i;
            }
            continue;
        }
        plain += text[i];
    }
    return plain;
}

ModalBoxAnswerer::ModalBoxAnswerer(QString press) : m_press(std::move(press)), m_modal_before(QApplication::activeModalWidget())
{
    // Polled from every event loop of the test's thread, the one that the
    // box's exec() runs included.
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
}

ModalBoxAnswerer::~ModalBoxAnswerer() { m_timer.stop(); }

bool ModalBoxAnswerer::Wait()
{
    return ProcessEventsUntil([this] { return m_answered; });
}

void ModalBoxAnswerer::Poll()
{
    if (m_answered) return;
    QWidget* modal = QApplication::activeModalWidget();
    // A widget that was modal at construction is passed over, so an answerer made while a dialog
    // is open waits for the next one.
    if (!modal || modal == m_modal_before || !modal->isVisible()) return;

    m_box = ModalBox{};
    m_box.class_name = QString::fromLatin1(modal->metaObject()->className());
    m_box.title = modal->windowTitle();
    QList<QAbstractButton*> buttons;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_box.text = box->text();
        m_box.informative_text = box->informativeText();
        m_box.icon = box->icon();
        buttons = box->buttons();
    } else {
        QStringList texts;
        for (const QLabel* label : modal->findChildren<QLabel*>()) {
            if (label->isVisibleTo(modal) && !label->text().isEmpty()) texts << label->text();
        }
        m_box.text = texts.join('\n');
        buttons = modal->findChildren<QAbstractButton*>();
    }
    // In the order the user sees them: top to bottom, left to right.
    std::stable_sort(buttons.begin(), buttons.end(), [modal](const QAbstractButton* a, const QAbstractButton* b) {
        // Buttons may have different parents, so their positions are compared in the modal
        // widget's coordinates.
        const QPoint pa = a->mapTo(modal, QPoint(0, 0));
        const QPoint pb = b->mapTo(modal, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : buttons) {
        if (!button->isVisibleTo(modal)) continue;
        const QString text = PlainButtonText(button->text());
        m_box.buttons << text;
        // The first match in screen order wins, and an empty press matches no button, not even one
        // without text.
        if (!chosen && !m_press.isEmpty() && text == PlainButtonText(m_press)) chosen = button;
    }
    // Set before the click, which may run handlers that open another box: this answerer must not
    // answer that one too.
    m_answered = true;
    m_timer.stop();
    // A matching button that is disabled is not clicked; the box gets Escape and PressedButton()
    // stays false.
    if (chosen && chosen->isEnabled()) {
        m_pressed_button = true;
        chosen->click();
    } else {
        QTest::keyClick(modal, Qt::Key_Escape);
    }
}

ModalBox AnswerModalBox(const std::function<void()>& action, const QString& press)
{
    ModalBoxAnswerer answerer(press);
    action();
    answerer.Wait();
    return answerer.Answered() ? answerer.Box() : ModalBox{};
}

EnabledButtonPress::EnabledButtonPress(QMessageBox::StandardButton press, QString screenshot)
{
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this, press, screenshot] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || pressed || !box->isVisible()) return;
        title = box->windowTitle();
        text = box->text();
        // Read before the return below, so a test can see Yes still disabled while the box counts
        // down.
        if (QAbstractButton* send = box->button(QMessageBox::Yes)) send_enabled = send->isEnabled();
        QAbstractButton* button = box->button(press);
        if (!button) button = box->buttons().value(0);
        if (!button || !button->isEnabled()) return;
        if (!screenshot.isEmpty()) pictured = SaveScreenshot(*box, screenshot);
        // The timer keeps running, so this flag is what limits it to one press, even if the click
        // runs another event loop.
        pressed = true;
        button->click();
    });
    timer.start();
}
