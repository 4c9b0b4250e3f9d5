// Notifications without a tray that shows messages: only a critical one
// reaches the user, as a blocking box with OK; the shortened forms use the
// 10-second timeout.
#include <qt/notificator.h>
#include <test/qt/modalbox.h>

#include <QApplication>
#include <QMetaMethod>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

TEST(Notificator, WithoutATrayOnlyCriticalShows)
{
    QWidget parent;
    Notificator none(QStringLiteral("Korvane-regtest"), nullptr, &parent);
    EXPECT_EQ(none.mode(), Notificator::None);
    // Dropped: the call returns at once, no box blocks it.
    none.notify(Notificator::Warning, "Korvane Raze", "low disk");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(none.lastNotification().shown);
    const ModalBox critical = AnswerModalBox([&] { none.notify(Notificator::Critical, "Korvane Raze - Error", "disk full"); }, "OK");
    EXPECT_EQ(critical.title.toStdString(), "Korvane Raze - Error");
    EXPECT_EQ(critical.text.toStdString(), "disk full");
    EXPECT_EQ(critical.icon, QMessageBox::Critical);
    EXPECT_EQ(critical.buttons, QStringList{"OK"});
    EXPECT_TRUE(none.lastNotification().shown);
    EXPECT_EQ(none.notificationCount(), 2);

    // A tray icon that cannot show messages (offscreen has no tray) gives
    // the same mode.
    QSystemTrayIcon tray;
    Notificator with_tray(QStringLiteral("Korvane-regtest"), &tray, &parent);
    EXPECT_EQ(with_tray.mode(), tray.supportsMessages() ? Notificator::QSystemTray : Notificator::None);
}

TEST(Notificator, MetaObjectListsTheThreeForms)
{
    const QMetaObject& meta = Notificator::staticMetaObject;
    EXPECT_STREQ(meta.className(), "Notificator");
    QStringList signatures;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) signatures << QString::fromLatin1(meta.method(i).methodSignature());
    EXPECT_EQ(signatures, (QStringList{"notify(Class,QString,QString,QIcon,int)", "notify(Class,QString,QString,QIcon)",
                                  "notify(Class,QString,QString)"}));
}
