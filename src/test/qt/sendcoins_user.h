// Driving the send page as a user does, for the send page's tests: typing
// a recipient into an entry, and answering the message boxes the page opens
// one after another (the confirmation's count-down waited out before its
// button is pressed), with what each box showed.
#ifndef KORVANE_TEST_QT_SENDCOINS_USER_H
#define KORVANE_TEST_QT_SENDCOINS_USER_H

#include <qt/forms/ui_sendcoinsdialog.h>
#include <qt/forms/ui_sendcoinsentry.h>
#include <qt/rudezuamountfield.h>
#include <qt/sendcoinsdialog.h>
#include <qt/sendcoinsentry.h>
#include <test/qt/modalbox.h>
#include <test/qt/screenshot.h>
#include <test/qt/rpc_args.h>

#include <univalue.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <initializer_list>
#include <utility>
#include <vector>

namespace sendpage {

/** What a message box showed, the detailed text included. */
struct SeenBox {
    QString title;
    QString text;
    QString informative;
    QString detailed;
    QStringList buttons;
};

/** A user answering the message boxes the page opens, one after another:
 *  each box is photographed once, then the button with the wanted text is
 *  pressed as soon as it is enabled (the confirmation counts down first).
 *  An empty press answers with Escape. */
class UserAnswers
{
public:
    struct Press {
        QString button;
        QString screenshot;
    };
    UserAnswers(std::initializer_list<Press> presses) : UserAnswers(std::vector<Press>(presses), 0) {}
    UserAnswers(std::vector<Press> presses, int) : m_presses(std::move(presses))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    UserAnswers(const UserAnswers&) = delete;
    UserAnswers& operator=(const UserAnswers&) = delete;
    const std::vector<SeenBox>& Boxes() const { return m_boxes; }

private:
    void Poll()
    {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* candidate = qobject_cast<QMessageBox*>(w);
            if (candidate && candidate->isVisible() && !m_done.contains(candidate)) box = candidate;
        }
        if (!box || m_presses.empty()) return;
        if (m_current != box) {
            m_current = box;
            SeenBox seen{box->windowTitle(), box->text(), box->informativeText(), box->detailedText(), {}};
            for (QAbstractButton* b : box->buttons()) seen.buttons << PlainButtonText(b->text());
            m_boxes.push_back(seen);
            if (!m_presses.front().screenshot.isEmpty()) (void)SaveScreenshot(*box, m_presses.front().screenshot);
        }
        const Press press = m_presses.front();
        if (press.button.isEmpty()) {
            m_presses.erase(m_presses.begin());
            m_done << box;
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons()) {
            if (PlainButtonText(b->text()) == press.button && b->isEnabled()) {
                m_presses.erase(m_presses.begin());
                m_done << box;
                b->click();
                return;
            }
        }
    }
    std::vector<Press> m_presses;
    std::vector<SeenBox> m_boxes;
    QList<QPointer<QMessageBox>> m_done;
    QPointer<QMessageBox> m_current;
    QTimer m_timer;
};

/** Types the name into the next Qt file dialog and presses Return; an
 *  empty name cancels it. */
struct Message {
    QString title;
    QString text;
    unsigned int style;
};

/** A real wallet whose external signer answers as the test says. */
inline SendCoinsEntry* EntryAt(SendCoinsDialog& page, int index)
{
    QLayoutItem* item = page.form()->entries->itemAt(index);
    return item ? qobject_cast<SendCoinsEntry*>(item->widget()) : nullptr;
}

/** Types into the entry's fields as a user does. */
inline void TypeRecipient(SendCoinsEntry& entry, const QString& address, const QString& amount, const QString& label = QString())
{
    Ui::SendCoinsEntry& form = *entry.entryForm();
    form.payTo->clear();
    QTest::keyClicks(form.payTo, address);
    if (!label.isEmpty()) {
        form.addAsLabel->clear();
        QTest::keyClicks(form.addAsLabel, label);
    }
    auto* box = form.payAmount->findChild<QAbstractSpinBox*>();
    box->clear();
    QTest::keyClicks(box, amount);
}

inline void ClearPageSettings()
{
    QSettings settings;
    for (const char* key : {"fFeeSectionMinimized", "nFeeRadio", "nTransactionFee", "nConfTarget", "nSmartFeeSliderPosition"}) settings.remove(key);
}

} // namespace sendpage

#endif // KORVANE_TEST_QT_SENDCOINS_USER_H
