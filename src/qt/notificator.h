// The main window's non-blocking notifications, as balloon messages of the
// tray icon. Where the tray cannot show them, only critical notifications
// reach the user, as a blocking message box; the others are dropped.
// GUI thread only.
#ifndef KORVANE_QT_NOTIFICATOR_H
#define KORVANE_QT_NOTIFICATOR_H

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QWidget;

class Notificator : public QObject
{
    Q_OBJECT

public:
    enum Class {
        Information,
        Warning,
        Critical,
    };
    enum Mode {
        None = 0,
        QSystemTray = 2,
    };

    /** The tray mode when a tray icon is given and the platform's tray shows
     *  messages; else none. */
    Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent);

    Mode mode() const { return m_mode; }

    /** The last notification handed to notify, whether shown or dropped. */
    struct Notification {
        Class cls{Information};
        QString title;
        QString text;
        bool shown{false};
    };
    const Notification& lastNotification() const { return m_last; }
    int notificationCount() const { return m_count; }

public Q_SLOTS:
    /** The icon is not used. */
    void notify(Class cls, const QString& title, const QString& text, const QIcon& icon = QIcon(),
                int millisTimeout = 10000);

private:
    QWidget* m_parent;
    QString m_program_name;
    Mode m_mode{None};
    QSystemTrayIcon* m_tray_icon;
    Notification m_last;
    int m_count{0};
};

#endif // KORVANE_QT_NOTIFICATOR_H
