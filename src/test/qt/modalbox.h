// The GUI tests' answer to a modal box. A box or dialog the code under test
// opens with exec() blocks the test's thread inside its own event loop;
// ModalBoxAnswerer, made before the action that opens it, waits for the
// next modal widget from inside that loop, reads what the user sees (title,
// text, icon, button texts with their mnemonic marks removed) and presses a
// button by its text, or Escape. EnabledButtonPress waits, as a user does,
// until the button it is to press can be pressed (a confirmation counts
// down first).
#ifndef KORVANE_TEST_QT_MODALBOX_H
#define KORVANE_TEST_QT_MODALBOX_H

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

/** What a modal widget showed. For a dialog other than a message box the
 *  text is its labels' texts joined by "\n" and the icon NoIcon. */
struct ModalBox {
    QString title;
    QString text;
    QString informative_text;
    QMessageBox::Icon icon{QMessageBox::NoIcon};
    /** Visible buttons in screen order (top to bottom, left to right). */
    QStringList buttons;
    /** The class name of the modal widget ("QMessageBox", "OptionsDialog", ...). */
    QString class_name;
};

class ModalBoxAnswerer
{
public:
    /** Watches for the next modal widget that is not modal now; press is a
     *  button's text ("&" marks ignored), empty for Escape. */
    explicit ModalBoxAnswerer(QString press = QString());
    ~ModalBoxAnswerer();
    ModalBoxAnswerer(const ModalBoxAnswerer&) = delete;
    ModalBoxAnswerer& operator=(const ModalBoxAnswerer&) = delete;

    /** Processes events until a box was answered (or about a minute passed);
     *  true when one was. */
    bool Wait();
    bool Answered() const { return m_answered; }
    /** The box as it showed; valid once answered. */
    const ModalBox& Box() const { return m_box; }
    /** True when the box had a button with the text asked for (false for
     *  an answer by Escape or a missing button, which is answered by Escape). */
    bool PressedButton() const { return m_pressed_button; }

private:
    void Poll();

    QString m_press;
    QPointer<QWidget> m_modal_before;
    QTimer m_timer;
    ModalBox m_box;
    bool m_answered{false};
    bool m_pressed_button{false};
};

/** Presses a standard button of the next modal message box once it is
 *  enabled (a box without that button: its first button), once. At each
 *  look before the press it reads the box's title and text and whether its
 *  Yes button is enabled; with a screenshot name, the box is pictured just
 *  before the press. */
struct EnabledButtonPress {
    explicit EnabledButtonPress(QMessageBox::StandardButton press, QString screenshot = {});
    EnabledButtonPress(const EnabledButtonPress&) = delete;
    EnabledButtonPress& operator=(const EnabledButtonPress&) = delete;

    QTimer timer;
    QString title;
    QString text;
    bool pressed{false};
    /** As it was at the last look; true for a box without Yes. */
    bool send_enabled{true};
    /** True once the picture was saved. */
    bool pictured{false};
};

/** Runs action (which opens a modal box), answers the box as
 *  ModalBoxAnswerer does and returns what it showed; an empty title and
 *  class name when no box appeared. */
ModalBox AnswerModalBox(const std::function<void()>& action, const QString& press = QString());

/** A button's text without mnemonic marks ("&&" stays one "&"). */
QString PlainButtonText(const QString& text);

#endif // KORVANE_TEST_QT_MODALBOX_H
