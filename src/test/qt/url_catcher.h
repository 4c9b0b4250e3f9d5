// Stands in for the desktop's opener of web pages and files: installed by
// QDesktopServices::setUrlHandler(scheme, &catcher, "open"), it records
// each address the program asks the desktop to open, in order, and opens
// none of them.
#ifndef KORVANE_TEST_QT_URL_CATCHER_H
#define KORVANE_TEST_QT_URL_CATCHER_H

#include <QList>
#include <QObject>
#include <QUrl>

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url);
};

#endif // KORVANE_TEST_QT_URL_CATCHER_H
