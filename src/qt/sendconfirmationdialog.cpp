#include <qt/sendconfirmationdialog.h>

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>

SendConfirmationDialog::SendConfirmationDialog(const QString& title, const QString& text, const QString& informative_text,
                                               const QString& detailed_text, int seconds, bool enable_send,
                                               bool always_show_unsigned, QWidget* parent)
    : QMessageBox(parent), m_seconds_left(seconds), m_send_text(tr("Send")), m_send_enabled(enable_send),
      m_unsigned_text(tr("Create Unsigned"))
{
    setIcon(QMessageBox::Question);
    setWindowTitle(title);
    setText(text);
    setInformativeText(informative_text);
    setDetailedText(detailed_text);
    // Without signing, the unsigned transaction is the only way out.
    setStandardButtons((always_show_unsigned || !enable_send) ? QMessageBox::Yes | QMessageBox::Save | QMessageBox::Cancel
                                                              : QMessageBox::Yes | QMessageBox::Cancel);
    setDefaultButton(QMessageBox::Cancel);
    m_send_button = button(QMessageBox::Yes);
    if (m_send_text.isEmpty()) m_send_text = m_send_button->text();
    m_unsigned_button = button(QMessageBox::Save);
    updateButtons();
    connect(&m_timer, &QTimer::timeout, this, &SendConfirmationDialog::countDown);
}

bool SendConfirmationDialog::event(QEvent* event)
{
    const bool result = QMessageBox::event(event);
    if (m_widening || (event->type() != QEvent::LayoutRequest && event->type() != QEvent::Show)) return result;
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || !screen()) return result;
    // The longest word: the text laid out as narrow as its words allow.
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(option);
    if (Qt::mightBeRichText(label->text())) {
        doc.setHtml(label->text());
    } else {
        doc.setPlainText(label->text());
    }
    doc.setTextWidth(1);
    const int missing = static_cast<int>(std::ceil(doc.idealWidth())) - label->contentsRect().width();
    if (missing <= 0) return result;
    const int target = std::min(width() + missing, screen()->availableGeometry().width());
    if (target > width()) {
        m_widening = true;
        setFixedWidth(target);
        m_widening = false;
    }
    return result;
}

int SendConfirmationDialog::exec()
{
    updateButtons();
    m_timer.start(1000);
    return QMessageBox::exec();
}

void SendConfirmationDialog::countDown()
{
    --m_seconds_left;
    updateButtons();
    if (m_seconds_left <= 0) m_timer.stop();
}

void SendConfirmationDialog::updateButtons()
{
    if (m_seconds_left > 0) {
        m_send_button->setEnabled(false);
        m_send_button->setText(m_send_enabled ? m_send_text + " (" + QString::number(m_seconds_left) + ")" : m_send_text);
        if (m_unsigned_button) {
            m_unsigned_button->setEnabled(false);
            m_unsigned_button->setText(m_unsigned_text + " (" + QString::number(m_seconds_left) + ")");
        }
    } else {
        m_send_button->setEnabled(m_send_enabled);
        m_send_button->setText(m_send_text);
        if (m_unsigned_button) {
            m_unsigned_button->setEnabled(true);
            m_unsigned_button->setText(m_unsigned_text);
        }
    }
}
