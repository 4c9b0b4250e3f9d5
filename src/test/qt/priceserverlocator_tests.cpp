// The price-server search on temporary folder trees: the user's folder
// wins, the walk up and one level down with the searched folders listed
// (each once, the way up apart from the folders below it), a
// folder of more than 200 subfolders not looked into, and (the guard
// against planted scripts) places that another user could write to or that
// belong to another user refused and listed as searched; the interpreter
// tests; the config file created empty and 0600 or left as it was; the Qt
// information lines.
#include <qt/priceserverlocator.h>

#include <test/qt/chain_fixture.h>
#include <test/qt/url_catcher.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QDesktopServices>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

const QString SCRIPT = QStringLiteral("price_server.py");

/** A temporary tree; paths are relative to its root. */
class Tree
{
public:
    Tree() { EXPECT_TRUE(m_dir.isValid()); }
    QString Path(const QString& relative) const { return QDir(m_dir.path()).absoluteFilePath(relative); }
    QString Folder(const QString& relative) const
    {
        EXPECT_TRUE(QDir().mkpath(Path(relative)));
        return Path(relative);
    }
    QString File(const QString& relative, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) const
    {
        Folder(QFileInfo(relative).path());
        QFile file(Path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# price server\n");
        file.close();
        EXPECT_TRUE(file.setPermissions(permissions));
        return QFileInfo(file).absoluteFilePath();
    }
    void Mode(const QString& relative, unsigned mode) const { EXPECT_EQ(::chmod(Path(relative).toLocal8Bit().constData(), mode), 0); }

private:
    QTemporaryDir m_dir;
};

class PriceServerTest : public GuiChainTest
{
protected:
    void SetUp() override
    {
        GuiChainTest::SetUp();
        QSettings().remove(QStringLiteral("strPriceServerDir"));
    }
    void TearDown() override
    {
        QSettings().remove(QStringLiteral("strPriceServerDir"));
        GuiChainTest::TearDown();
    }
};

/** Another user (running as root, the test can give files away). */
bool CanGiveAway()
{
    return ::getuid() == 0;
}
constexpr uid_t OTHER_USER = 65534;

} // namespace

TEST_F(PriceServerTest, TheUsersFolderWinsThenTheWalkFindsTheNearest)
{
    Tree tree;
    const QString app = tree.Folder("opt/korvane/bin");
    const QString beside_ancestor = tree.File("opt/price-server/price_server.py");
    QStringList searched;
    EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(app, SCRIPT, &searched), beside_ancestor);
    EXPECT_EQ(searched, (QStringList{tree.Path("opt/korvane/bin"), tree.Path("opt/korvane")}));

    // contrib/price-server too, and the walk's nearest place wins.
    const QString contrib = tree.File("opt/korvane/contrib/price-server/price_server.py");
    EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(app, SCRIPT), contrib);

    // The user's folder wins over any copy beside the program and is not
    // listed; a folder that lost the script is passed over.
    const QString picked = tree.File("home/me/scripts/price_server.py");
    QSettings().setValue(QStringLiteral("strPriceServerDir"), tree.Path("home/me/scripts"));
    searched.clear();
    EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(app, SCRIPT, &searched), picked);
    EXPECT_TRUE(searched.isEmpty());
    QSettings().setValue(QStringLiteral("strPriceServerDir"), tree.Path("home/me/gone"));
    searched.clear();
    EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(app, SCRIPT, &searched), contrib);
    EXPECT_FALSE(searched.contains(tree.Path("home/me/gone")));
    // A file named as the folder: passed over too.
    QSettings().setValue(QStringLiteral("strPriceServerDir"), picked);
    EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(app, SCRIPT), contrib);
}

TEST_F(PriceServerTest, OneLevelDownSkipsCrowdedFolders)
{
    Tree tree;
    const QString app = tree.Folder("x/app");
    // Found one level down from an ancestor.
    const QString below = tree.File("x/tools/price-server/price_server.py");
    QStringList searched;
    EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(app, SCRIPT, &searched), below);
    EXPECT_TRUE(searched.contains(tree.Path("x/app")));

    // 201 subfolders: that level is skipped, while the folder's own places
    // are still tried on the walk up.
    Tree crowded;
    const QString start = crowded.Folder("c/app");
    for (int i = 0; i < 200; ++i) crowded.Folder(QStringLiteral("c/sub%1").arg(i));
    crowded.File("c/sub7/price-server/price_server.py");
    ASSERT_EQ(QDir(crowded.Path("c")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 201);
    searched.clear();
    EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(start, SCRIPT, &searched), QString());
    EXPECT_FALSE(searched.contains(crowded.Path("c/sub7")));
    const QString own = crowded.File("c/price-server/price_server.py");
    EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(start, SCRIPT), own);
}

TEST_F(PriceServerTest, EachFolderIsSearchedOnceAndTheWayUpIsNamedApart)
{
    // Nothing found: the folders on the way up are children of the next
    // ones up, and are looked in (and listed) once, not again one level down.
    Tree tree;
    const QString app = tree.Folder("opt/korvane/bin");
    tree.Folder("opt/korvane/share");
    tree.Folder("opt/other");
    QStringList searched;
    ASSERT_EQ(GUIUtil::LocatePriceServerScriptFrom(app, SCRIPT, &searched), QString());
    for (const QString& folder : searched) EXPECT_EQ(searched.count(folder), 1) << folder.toStdString();
    for (const char* below : {"opt/korvane/share", "opt/other"}) EXPECT_TRUE(searched.contains(tree.Path(below))) << below;

    // As the message names them: the program's folder and its ancestors, in
    // the order walked; everything else below them, in search order.
    const GUIUtil::PriceServerSearchSplit split = GUIUtil::SplitPriceServerSearch(searched, app);
    ASSERT_GE(split.named.size(), 3);
    EXPECT_EQ(split.named.mid(0, 3), (QStringList{app, tree.Path("opt/korvane"), tree.Path("opt")}));
    EXPECT_EQ(split.named.size() + split.below.size(), searched.size());
    for (const QString& folder : split.below) EXPECT_FALSE(split.named.contains(folder)) << folder.toStdString();
    EXPECT_TRUE(split.below.contains(tree.Path("opt/korvane/share")));
    EXPECT_LT(split.named.size(), 8);
}

TEST_F(PriceServerTest, PlacesOthersCouldPlantInAreRefused)
{
    Tree tree;
    const QString app = tree.Folder("usr/bin");
    // A shared temporary folder one level down from an ancestor, as /tmp
    // is below the root.
    tree.Folder("tmp");
    tree.Mode("tmp", 01777);
    tree.File("tmp/price-server/price_server.py");
    QStringList searched;
    EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(app, SCRIPT, &searched), QString());
    EXPECT_TRUE(searched.contains(tree.Path("tmp"))) << searched.join(',').toStdString();

    struct Case {
        const char* what;
        const char* folder;  // below the tree, searched one level down from usr
        unsigned folder_mode;
        unsigned script_mode;
        bool give_away_folder;
        bool give_away_group;
        bool taken;
    };
    const Case cases[] = {
        {"guarded", "usr/a", 0755, 0644, false, false, true},
        {"world-writable script", "usr/b", 0755, 0666, false, false, false},
        {"world-writable price-server folder", "usr/c", 0755, 0644, false, false, false},
        {"group-writable, own group", "usr/d", 0775, 0644, false, false, true},
        {"group-writable, another group", "usr/e", 0775, 0644, false, true, false},
        {"another owner", "usr/f", 0755, 0644, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.give_away_folder || c.give_away_group) && !CanGiveAway()) continue;
        Tree own;
        const QString start = own.Folder("usr/bin");
        const QString folder = QString::fromLatin1(c.folder);
        const QString script = own.File(folder + QStringLiteral("/price-server/price_server.py"));
        own.Mode(folder, c.folder_mode);
        own.Mode(folder + QStringLiteral("/price-server/price_server.py"), c.script_mode);
        if (std::string(c.what) == "world-writable price-server folder") {
            own.Mode(folder + QStringLiteral("/price-server"), 0777);
        }
        const QByteArray path = own.Path(folder).toLocal8Bit();
        if (c.give_away_folder) {
            ASSERT_EQ(::chown(path.constData(), OTHER_USER, OTHER_USER), 0);
        }
        if (c.give_away_group) {
            ASSERT_EQ(::chown(path.constData(), ::getuid(), OTHER_USER), 0);
        }
        searched.clear();
        EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(start, SCRIPT, &searched), c.taken ? script : QString());
        if (!c.taken) {
            EXPECT_TRUE(searched.contains(own.Path(folder)));
        }
    }

    // The user's own folder stays as chosen, however it is guarded.
    const QString picked = tree.File("tmp/mine/price_server.py", QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther);
    QSettings().setValue(QStringLiteral("strPriceServerDir"), tree.Path("tmp/mine"));
    EXPECT_EQ(GUIUtil::LocatePriceServerScriptFrom(app, SCRIPT), picked);
}

TEST_F(PriceServerTest, InterpreterBesideTheScriptOrOnThePath)
{
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    Tree tree;
    const QString scripts = tree.Folder("scripts");
    const QString app = tree.Folder("app");
    const QByteArray saved_path = qgetenv("PATH");
    const QString bin = tree.Folder("bin");
    qputenv("PATH", bin.toLocal8Bit());

    EXPECT_EQ(GUIUtil::FindPythonInterpreterFrom(scripts, app), QString());
    // On the search path: a "python" folder is refused, python3 is taken.
    tree.Folder("bin/python");
    const QString python3 = tree.File("bin/python3", executable);
    EXPECT_EQ(GUIUtil::FindPythonInterpreterFrom(scripts, app), python3);
    // Beside the program, then beside the script, first.
    const QString beside_app = tree.File("app/python/python.exe", executable);
    EXPECT_EQ(GUIUtil::FindPythonInterpreterFrom(scripts, app), beside_app);
    const QString beside_script = tree.File("scripts/python/python.exe", executable);
    EXPECT_EQ(GUIUtil::FindPythonInterpreterFrom(scripts, app), beside_script);
    // Not executable, or a folder of that name: refused.
    ASSERT_TRUE(QFile::setPermissions(beside_script, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(GUIUtil::FindPythonInterpreterFrom(scripts, app), beside_app);
    // A place others may write to, beside the program: refused.
    tree.Mode("app/python", 0777);
    EXPECT_EQ(GUIUtil::FindPythonInterpreterFrom(scripts, app), python3);
    // The store's shortcut folders, in any letter case.
    const QString store = tree.Folder("users/me/appdata/local/microsoft/windowsapps");
    tree.File("users/me/appdata/local/microsoft/windowsapps/python/python.exe", executable);
    EXPECT_EQ(GUIUtil::FindPythonInterpreterFrom(store, app), python3);
    qputenv("PATH", saved_path);
}

TEST_F(PriceServerTest, BrowsingRemembersTheFolderAndCancellingNothing)
{
    Tree tree;
    const QString script = tree.File("chosen/price_server.py");
    auto answer = [](const QString& typed) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, typed] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name == nullptr) return;
            timer->stop();
            timer->deleteLater();
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Locate price_server.py"));
            if (typed.isEmpty()) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                QTest::keyClicks(name, typed);
                QTest::keyClick(name, Qt::Key_Return);
            }
        });
        timer->start();
    };
    answer(QString());
    EXPECT_EQ(GUIUtil::BrowseForPriceServerScript(nullptr), QString());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("strPriceServerDir")));
    answer(script);
    EXPECT_EQ(GUIUtil::BrowseForPriceServerScript(nullptr), script);
    EXPECT_EQ(QSettings().value(QStringLiteral("strPriceServerDir")).toString(), tree.Path("chosen"));
}

TEST_F(PriceServerTest, ConfigFileIsCreatedPrivateOrLeftAsItIs)
{
    Tree tree;
    const QString datadir = tree.Folder("data");
    UseChain("regtest", {{"-datadir", datadir.toStdString()}});
    g_args.ClearPathCache();
    UrlCatcher desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");

    EXPECT_TRUE(GUIUtil::OpenConfigFile());
    const QString conf = tree.Path("data/quillon.conf");
    const QFileInfo created(conf);
    ASSERT_TRUE(created.exists());
    EXPECT_EQ(created.size(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(conf.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(conf));

    // An existing file keeps its mode and content.
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("rpcuser=alice\n");
    file.close();
    tree.Mode("data/quillon.conf", 0644);
    EXPECT_TRUE(GUIUtil::OpenConfigFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("rpcuser=alice\n"));
    ASSERT_EQ(::stat(conf.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    g_args.ClearPathCache();
}

TEST(QtInfo, OneLinePerScreenAndTheLinkageAsItIs)
{
    const std::vector<std::string> lines = GUIUtil::QtInfoLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind(std::string("Qt ") + qVersion() + " (dynamic), plugin=offscreen (dynamic)\n", 0), 0u) << lines[0];
    int screens = 0;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.back(), '\n');
        screens += line.rfind("Screen: ", 0) == 0;
    }
    EXPECT_EQ(screens, QGuiApplication::screens().size());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No static plugins.\n"), lines.end());
}

