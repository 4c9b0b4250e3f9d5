#include <qt/sendconfirmationdialog.h>

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLayout>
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
    // Once shown, the box keeps the width it opened at. QMessageBox would
    // size itself anew on every layout request (the window becoming active,
    // a button's countdown): back to its own width limit, then widened here
    // again. Each size is a request to the window system, whose answers
    // come later, so for a while the box showed (and reported) the
    // narrower width, where its longest word does not fit.
    if (event->type() == QEvent::LayoutRequest && m_opened_width > 0 && isVisible()) {
        const bool result = QDialog::event(event);
        keepWidth();
        return result;
    }
    const bool result = QMessageBox::event(event);
    // Showing or hiding the details sizes the box at once, without a
    // layout request: back to the width it opened at.
    if (event->type() == QEvent::Resize && !event->spontaneous() && !m_widening && m_opened_width > 0 && isVisible() &&
        width() < m_opened_width) {
        keepWidth();
        return result;
    }
    if (m_widening || (event->type() != QEvent::LayoutRequest && event->type() != QEvent::Show)) return result;
    widenToLongestWord();
    if (event->type() == QEvent::Show) m_opened_width = width();
    return result;
}

void SendConfirmationDialog::widenToLongestWord()
{
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || !screen()) return;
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
    if (missing <= 0) return;
    const int target = std::min(width() + missing, screen()->availableGeometry().width());
    if (target > width()) {
        m_widening = true;
        setFixedWidth(target);
        m_widening = false;
    }
}

void SendConfirmationDialog::keepWidth()
{
    QLayout* box_layout = layout();
    if (!box_layout || !screen()) return;
    // Wider only where the buttons' row now needs it, never narrower.
    const int limit = screen()->availableGeometry().width();
    const int width = std::max(m_opened_width, std::min(box_layout->totalMinimumSize().width(), limit));
    const int height = box_layout->hasHeightForWidth() ? box_layout->totalHeightForWidth(width) : box_layout->totalMinimumSize().height();
    const QSize fixed(width, height);
    if (minimumSize() == fixed && maximumSize() == fixed) return;
    m_widening = true;
    setFixedSize(fixed);
    m_widening = false;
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
