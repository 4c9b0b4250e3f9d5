#include <qt/notificator.h>

#include <QMessageBox>
#include <QSystemTrayIcon>

Notificator::Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent)
    : QObject(parent), m_parent(parent), m_program_name(programName), m_tray_icon(trayIcon)
{
    if (trayIcon && trayIcon->supportsMessages()) m_mode = QSystemTray;
}

void Notificator::notify(Class cls, const QString& title, const QString& text, const QIcon& /*icon*/, int millisTimeout)
{
    m_last = Notification{cls, title, text, m_mode == QSystemTray || cls == Critical};
    ++m_count;
    if (m_mode == QSystemTray) {
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
        switch (cls) {
        case Information: icon = QSystemTrayIcon::Information; break;
        case Warning: icon = QSystemTrayIcon::Warning; break;
        case Critical: icon = QSystemTrayIcon::Critical; break;
        }
        m_tray_icon->showMessage(title, text, icon, millisTimeout);
        return;
    }
    if (cls == Critical) QMessageBox::critical(m_parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}
