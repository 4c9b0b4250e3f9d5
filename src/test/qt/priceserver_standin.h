// What the price-server launch tests share: a stand-in helper script in a
// folder of the test's own, the program's settings pointed at that folder,
// the helper's port moved to a free one, the per-user data folder (where
// the helper's config goes) inside the test's folder, and the browser
// opens captured instead of made. All of it is put back at the test's end.
#ifndef KORVANE_TEST_QT_PRICESERVER_STANDIN_H
#define KORVANE_TEST_QT_PRICESERVER_STANDIN_H

#include <qt/platformstyle.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/url_catcher.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <utility>

/** True when something accepts connections on the helper's port now. */
bool PriceServerPortAnswers();

class PriceServerStandInTest : public GuiChainTest
{
protected:
    /** script_folder: the stand-in's folder, a name below the test's
     *  temporary folder. */
    explicit PriceServerStandInTest(QString script_folder) : m_script_folder(std::move(script_folder)) {}

    void SetUp() override;
    void TearDown() override;

    /** Writes content as the whole file at path (a failure if it cannot). */
    void WriteFile(const QString& path, const QByteArray& content);
    /** Where the program keeps the helper's config. */
    QString ConfigPath() const;

    const QString m_script_folder;
    QTemporaryDir m_dir;
    QString m_script_dir;
    QByteArray m_saved_path;
    QByteArray m_saved_data_home;
    quint16 m_port{0};
    UrlCatcher m_catcher;
    std::unique_ptr<const PlatformStyle> m_style{PlatformStyle::Instantiate(QStringLiteral("other"))};
};

#endif // KORVANE_TEST_QT_PRICESERVER_STANDIN_H
