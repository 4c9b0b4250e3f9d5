/*
 * Gives each price-server test surroundings of its own and undoes them afterwards. SetUp runs the
 * base fixture first, then saves the environment values before it redirects the data folder,
 * browser opens, script setting and port. TearDown puts these back and leaves the base fixture
 * until last. The script and config paths both lie below the temporary folder.
 */
#include <test/qt/priceserver_standin.h>

#include <qt/priceserverpage.h>
#include <test/util/http/loopback_http_server.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QSettings>
#include <QTcpSocket>

#include <gtest/gtest.h>

bool PriceServerPortAnswers()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), GUIUtil::PriceServerPort());
    return socket.waitForConnected(200);
}

void PriceServerStandInTest::SetUp()
{
    GuiChainTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    m_script_dir = m_dir.path() + "/" + m_script_folder;
    QDir().mkpath(m_script_dir);
    // Saved although SetUp leaves it alone, because a test may replace PATH to hide the Python
    // interpreter.
    m_saved_path = qgetenv("PATH");
    m_saved_data_home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toLocal8Bit());
    QDesktopServices::setUrlHandler("http", &m_catcher, "open");
    QSettings().setValue("strPriceServerDir", m_script_dir);
    m_port = LoopbackHttpServer::UnusedPort();
    GUIUtil::SetPriceServerPortForTests(m_port);
}

void PriceServerStandInTest::TearDown()
{
    QDesktopServices::unsetUrlHandler("http");
    qputenv("PATH", m_saved_path);
    // qgetenv gives a null array for an unset variable, so null is restored by unsetting, not by
    // an empty value.
    if (m_saved_data_home.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", m_saved_data_home);
    }
    QSettings().remove("strPriceServerDir");
    GUIUtil::SetPriceServerPortForTests(0);
    GuiChainTest::TearDown();
}

void PriceServerStandInTest::WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QString PriceServerStandInTest::ConfigPath() const
{
    return m_dir.path() + "/data/" + QCoreApplication::organizationName() + "/" + QCoreApplication::applicationName() + "/price-server.json";
}
