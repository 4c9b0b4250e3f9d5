// The options model over test_qt's own settings store and the process's
// argument manager: the first start's keys and node options, options given
// elsewhere winning (and listed), migrations, the reset with its backup,
// the restart flag, rows and roles, proxy addresses (IPv6 bracketed) and
// loads over stores holding values of the wrong type or range.
#include <qt/optionsmodel.h>
#include <test/primitives/robustness.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/settings_fixture.h>
#include <test/util/temp_dir.h>

#include <common/args.h>
#include <util/fs_helpers.h>

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Checks a settings model through the two places it touches: the persistent QSettings store and
// the global g_args. Most tests follow one path: clear the arguments with NewStart, put values in
// the store or force arguments, construct an OptionsModel, then read the outcome back from the
// store, g_args and the model's rows. Construction does the work under test, so stored values and
// forced arguments have to be in place before it. NewStart leaves the store alone, so a test that
// loops over cases clears the store itself, or values from the previous case would leak in.
class OptionsModelTest : public GuiSettingsTest
{
protected:
    OptionsModelTest() : GuiSettingsTest("korvane_test_qt_options") {}

    /** Clears the arguments but the data directory, as a new start does. */
    void NewStart()
    {
        // ClearArgs also drops the chain and data directory, so both are forced again before a
        // model is built; otherwise paths would not resolve inside the test's temporary directory.
        // The path cache goes last, so that no path worked out from the earlier arguments is
        // handed out again.
        g_args.ClearArgs();
        g_args.ForceSetArg("-chain", "regtest");
        g_args.ForceSetArg("-datadir", PathToUtf8String(m_dir.path()));
        g_args.ClearPathCache();
    }
    // Reads through EditRole because that is the role under which the model returns its values;
    // DisplayRole yields an invalid QVariant, as the rows test checks.
    static QVariant Row(const OptionsModel& model, int row) { return model.data(model.index(row), Qt::EditRole); }
};

TEST_F(OptionsModelTest, FirstStartWritesEveryKeyAndHandsTheNodeItsOptions)
{
    NewStart();
    OptionsModel model;
    QSettings settings;
    // The list holds keys the constructor has to create by itself: nothing was stored beforehand,
    // so each key found here was written during construction.
    for (const char* key : {"fHideTrayIcon", "fMinimizeToTray", "fMinimizeOnClose", "nDisplayUnit", "strReferenceCurrency", "strThirdPartyTxUrls",
                            "fCoinControlFeatures", "enable_psbt_controls", "bPrune", "nPruneSize", "nDatabaseCache", "nThreadsScriptVerif",
                            "strDataDir", "bSpendZeroConfChange", "external_signer_path", "SubFeeFromAmount", "fUseUPnP", "fUseNatpmp",
                            "fListen", "server", "fUseProxy", "addrProxy", "fUseSeparateProxyTor", "addrSeparateProxyTor", "language",
                            "UseEmbeddedMonospacedFont"}) {
        EXPECT_TRUE(settings.contains(key)) << key;
    }
    EXPECT_EQ(settings.value("nSettingsVersion").toInt(), 250207);
    EXPECT_FALSE(settings.value("fRestartRequired").toBool());
    EXPECT_EQ(settings.value("addrProxy").toString(), "127.0.0.1:9050");
    EXPECT_EQ(settings.value("strReferenceCurrency").toString(), "USD");
    const struct {
        const char* option;
        const char* value;
    } options[] = {
        {"-dbcache", "450"}, {"-par", "0"}, {"-spendzeroconfchange", "1"}, {"-signer", ""}, {"-upnp", "0"},
        {"-natpmp", "0"}, {"-listen", "1"}, {"-server", "0"}, {"-lang", ""}, {"-prune", "0"},
    };
    for (const auto& o : options) {
        // Two checks per option because some values are empty: IsArgSet tells an option set to ""
        // from one not set at all, and the "unset" fallback does the same for the value
        // comparison.
        EXPECT_TRUE(g_args.IsArgSet(o.option)) << o.option;
        EXPECT_EQ(g_args.GetArg(o.option, "unset"), o.value) << o.option;
    }
    EXPECT_FALSE(g_args.IsArgSet("-proxy"));
    EXPECT_FALSE(g_args.IsArgSet("-listenonion"));
    EXPECT_EQ(model.overriddenByCommandLine(), "");
    EXPECT_EQ(model.rowCount(), 28);
    EXPECT_TRUE(model.showTrayIcon());
    EXPECT_TRUE(model.useEmbeddedMonospacedFont());
    EXPECT_EQ(model.referenceCurrency(), "USD");
    // Start at login does not exist here: reads false, switching on fails.
    EXPECT_FALSE(Row(model, OptionsModel::StartAtLogin).toBool());
    EXPECT_FALSE(model.setData(model.index(OptionsModel::StartAtLogin), true));
}

TEST_F(OptionsModelTest, OptionsGivenElsewhereWinAndAreListed)
{
    NewStart();
    // Stored values may go in after NewStart since it clears arguments only. The forced arguments
    // below must come after it, or it would wipe them before the model sees them.
    QSettings().setValue("fListen", false);
    QSettings().setValue("fUseProxy", false);
    g_args.ForceSetArg("-dbcache", "1000");
    g_args.ForceSetArg("-proxy", "10.1.1.1:9050");
    OptionsModel model;
    // Each entry is name=value followed by a space, including the last. -proxy is listed although
    // fUseProxy is false in the store, and -listen is not listed because its value came from the
    // store.
    EXPECT_EQ(model.overriddenByCommandLine(), "-dbcache=1000 -proxy=10.1.1.1:9050 ");
    // The overriding 1000 is not copied into the store, which receives the default 450. A later
    // start without the argument would therefore not inherit it.
    EXPECT_EQ(QSettings().value("nDatabaseCache").toLongLong(), 450);
    EXPECT_EQ(g_args.GetArg("-dbcache", ""), "1000");
    // fListen false: -listenonion goes off with -listen.
    EXPECT_EQ(g_args.GetArg("-listen", ""), "0");
    EXPECT_EQ(g_args.GetArg("-listenonion", ""), "0");

    // -listen given elsewhere: -listenonion is left alone.
    NewStart();
    // fListen is still false in the store here, so the forced -listen is the one difference from
    // the first half, and it alone keeps -listenonion unset.
    g_args.ForceSetArg("-listen", "1");
    OptionsModel again;
    EXPECT_EQ(again.overriddenByCommandLine(), "-listen=1 ");
    EXPECT_FALSE(g_args.IsArgSet("-listenonion"));
}

TEST_F(OptionsModelTest, MigratesOlderStores)
{
    // A cache of 100 is raised to 450 for version 120000 or no version, but kept from 200000 on. A
    // cache of 200 in an old store stays, so only the former value is replaced and not a user's
    // choice. The last case shows that a store with a higher version, 300000, keeps its number and
    // is not lowered to 250207.
    const struct {
        QVariant version; // invalid: no version stored
        qint64 cache_before;
        qint64 cache_after;
        int version_after;
    } cases[] = {
        {120000, 100, 450, 250207},
        {QVariant(), 100, 450, 250207},
        {120000, 200, 200, 250207},
        {200000, 100, 100, 250207},
        {250206, 100, 100, 250207},
        {250207, 100, 100, 250207},
        {300000, 100, 100, 300000},
    };
    for (const auto& c : cases) {
        QSettings().clear();
        NewStart();
        {
            QSettings settings;
            if (c.version.isValid()) settings.setValue("nSettingsVersion", c.version);
            settings.setValue("nDatabaseCache", c.cache_before);
            settings.setValue("addrProxy", "127.0.0.2:%2");
            settings.setValue("addrSeparateProxyTor", "10.0.0.1:9150");
        }
        OptionsModel model;
        QSettings settings;
        EXPECT_EQ(settings.value("nDatabaseCache").toLongLong(), c.cache_after) << c.version.toInt();
        EXPECT_EQ(settings.value("nSettingsVersion").toInt(), c.version_after) << c.version.toInt();
        EXPECT_EQ(settings.value("addrProxy").toString(), "127.0.0.1:9050");
        EXPECT_EQ(settings.value("addrSeparateProxyTor").toString(), "10.0.0.1:9150");
        EXPECT_EQ(Row(model, OptionsModel::ProxyHost).toString(), "127.0.0.1");
        EXPECT_EQ(Row(model, OptionsModel::ProxyPort).toString(), "9050");
    }
}

TEST_F(OptionsModelTest, ResetBacksUpAndKeepsTheDataDirectory)
{
    NewStart();
    {
        OptionsModel model;
        ASSERT_TRUE(model.setData(model.index(OptionsModel::DatabaseCache), qint64(1200)));
        QSettings().setValue("strDataDir", "/some/where");
        QSettings().setValue("somethingElse", "kept in the backup");
    }
    // The key list is taken before the reset, because the reset empties the store and the backup
    // is compared with what was there.
    const QStringList before = QSettings().allKeys();
    // The first model left its options in g_args. Without clearing them, the second model would
    // take them for options given elsewhere.
    NewStart();
    OptionsModel model(nullptr, /*reset=*/true);
    // The backup lands in the chain's subdirectory of the data directory, so its place depends on
    // the -chain and -datadir values NewStart sets.
    const fs::path backup = m_dir.path() / "regtest" / "guisettings.ini.bak";
    ASSERT_TRUE(fs::exists(backup));
    QSettings ini(QString::fromStdString(PathToUtf8String(backup)), QSettings::IniFormat);
    for (const QString& key : before) EXPECT_TRUE(ini.contains(key)) << key.toStdString();
    EXPECT_EQ(ini.value("nDatabaseCache").toLongLong(), 1200);
    EXPECT_EQ(ini.value("somethingElse").toString(), "kept in the backup");
    QSettings settings;
    EXPECT_EQ(settings.value("strDataDir").toString(), "/some/where");
    EXPECT_TRUE(settings.value("fReset").toBool());
    EXPECT_FALSE(settings.contains("somethingElse"));
    EXPECT_EQ(settings.value("nDatabaseCache").toLongLong(), 450);
}

TEST_F(OptionsModelTest, RowsRolesAndTheRestartFlag)
{
    NewStart();
    QSettings().setValue("fCoinControlFeatures", true);
    QSettings().setValue("fHideTrayIcon", true);
    QSettings().setValue("fMinimizeToTray", true);
    OptionsModel model;
    // Coin control starts off; a hidden tray icon forces minimise-to-tray off.
    EXPECT_FALSE(Row(model, OptionsModel::CoinControlFeatures).toBool());
    EXPECT_FALSE(model.minimizeToTray());
    // Only the model's own value is forced off; the stored preference stays true.
    EXPECT_TRUE(QSettings().value("fMinimizeToTray").toBool());
    EXPECT_FALSE(model.restartRequired());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The same value: nothing written, no restart.
    EXPECT_TRUE(model.setData(model.index(OptionsModel::DatabaseCache), Row(model, OptionsModel::DatabaseCache)));
    EXPECT_FALSE(model.restartRequired());
    EXPECT_TRUE(model.setData(model.index(OptionsModel::ProxyHost), QString("127.0.0.1")));
    EXPECT_FALSE(model.restartRequired()) << "the default address is not present, so it is written";
    QSettings().setValue("fRestartRequired", false);
    EXPECT_TRUE(model.setData(model.index(OptionsModel::ProxyHost), QString("127.0.0.1")));
    EXPECT_FALSE(model.restartRequired());
    // Another value: restart.
    EXPECT_TRUE(model.setData(model.index(OptionsModel::DatabaseCache), qint64(600)));
    EXPECT_TRUE(model.restartRequired());
    EXPECT_EQ(Row(model, OptionsModel::DatabaseCache).toLongLong(), 600);
    // Another role, another row: nothing stored, still reported.
    EXPECT_TRUE(model.setData(model.index(OptionsModel::DatabaseCache), qint64(700), Qt::DisplayRole));
    EXPECT_EQ(Row(model, OptionsModel::DatabaseCache).toLongLong(), 600);
    // Row 40 lies beyond the 28 rows, so the index is invalid. setData must accept it without
    // storing anything.
    EXPECT_TRUE(model.setData(model.index(40), 1));
    EXPECT_GE(changed.count(), 5);
    EXPECT_FALSE(model.data(model.index(OptionsModel::DatabaseCache), Qt::DisplayRole).isValid());

    // Display unit and reference currency with their signals.
    QSignalSpy unit(&model, &OptionsModel::displayUnitChanged);
    EXPECT_TRUE(model.setData(model.index(OptionsModel::DisplayUnit), 2));
    ASSERT_EQ(unit.count(), 1);
    EXPECT_EQ(model.displayUnit(), 2);
    // An empty variant and an unknown unit are both ignored: the unit stays 2 and no second signal
    // is sent.
    model.changeDisplayUnit(QVariant());
    model.changeDisplayUnit(17); // no unit
    EXPECT_EQ(model.displayUnit(), 2);
    EXPECT_EQ(unit.count(), 1);
    QSignalSpy currency(&model, &OptionsModel::referenceCurrencyChanged);
    model.changeReferenceCurrency(QString("EUR"));
    ASSERT_EQ(currency.count(), 1);
    EXPECT_EQ(QSettings().value("strReferenceCurrency").toString(), "EUR");

    // Pruning: 2 GB is 1907 MiB; 0 with force turns it off, size kept.
    QSettings().setValue("nPruneSize", 2);
    model.applyPruning(true, /*force=*/true);
    EXPECT_EQ(g_args.GetArg("-prune", ""), "1907");
    model.setPruneSizeGB(10, true);
    EXPECT_EQ(g_args.GetArg("-prune", ""), "9536");
    model.setPruneSizeGB(0, true);
    EXPECT_EQ(QSettings().value("nPruneSize").toInt(), 10);
    EXPECT_FALSE(QSettings().value("bPrune").toBool());
    EXPECT_EQ(g_args.GetArg("-prune", ""), "0");
}

TEST_F(OptionsModelTest, ProxyAddressesRoundTripWithIpv6Bracketed)
{
    QSettings settings;
    const struct {
        const char* host;
        const char* port;
        const char* stored;
    } cases[] = {
        {"10.0.0.1", "9050", "10.0.0.1:9050"},
        {"::1", "9050", "[::1]:9050"},
        {"2001:db8::7", "1", "[2001:db8::7]:1"},
        {"proxy.example", "65535", "proxy.example:65535"},
    };
    for (const auto& c : cases) {
        // The endpoint holds the bare host; brackets exist only in the stored text, where they
        // separate the colons of an IPv6 address from the one before the port. Reading must strip
        // them again, so "::1" comes back as "::1". Ports 1 and 65535 are the ends of the accepted
        // range.
        WriteProxyEndpoint(settings, "addrProxy", ProxyEndpoint{true, c.host, c.port});
        EXPECT_EQ(settings.value("addrProxy").toString(), c.stored);
        const ProxyEndpoint back = ReadProxyEndpoint(settings, "addrProxy");
        EXPECT_TRUE(back.present) << c.stored;
        EXPECT_EQ(back.host, c.host);
        EXPECT_EQ(back.port, c.port);
    }
    // Unusable texts read as the default endpoint.
    for (const char* text : {"", "10.0.0.1", "a:b:c", "10.0.0.1:0", "10.0.0.1:65536", "10.0.0.1:port", "[::1]", "[::1]9050", "[]:9050", "[::1]:90:50", "[a:9050", "a]:9050", "[[::1]]:9050"}) {
        settings.setValue("addrProxy", text);
        const ProxyEndpoint back = ReadProxyEndpoint(settings, "addrProxy");
        EXPECT_FALSE(back.present) << text;
        EXPECT_EQ(back.host, "127.0.0.1");
        EXPECT_EQ(back.port, "9050");
    }
    settings.remove("addrProxy");
    EXPECT_FALSE(ReadProxyEndpoint(settings, "addrProxy").present);

    // Random texts: a present endpoint has a usable port and writes back to
    // a text that reads the same.
    robustness::Rng rng(0x70726f7879ULL);
    // The alphabet is mostly characters that addresses are made of, so that some random texts
    // parse and reach the write-back below.
    const QString alphabet = "0123456789:[].abf ";
    for (int round = 0; round < 5000; ++round) {
        QString text;
        const int length = int(rng.Below(24));
        for (int i = 0; i < length; ++i) text += alphabet[int(rng.Below(alphabet.size()))];
        settings.setValue("addrProxy", text);
        const ProxyEndpoint back = ReadProxyEndpoint(settings, "addrProxy");
        if (!back.present) continue;
        const int port = back.port.toInt();
        EXPECT_TRUE(port >= 1 && port <= 65535) << text.toStdString();
        // The comparison is between the two parsed endpoints, not the texts, so writing may change
        // the spelling as long as host and port stay the same.
        WriteProxyEndpoint(settings, "addrProxy", back);
        const ProxyEndpoint again = ReadProxyEndpoint(settings, "addrProxy");
        EXPECT_TRUE(again.present) << text.toStdString();
        EXPECT_EQ(again.host, back.host) << text.toStdString();
        EXPECT_EQ(again.port, back.port) << text.toStdString();
    }
}

TEST_F(OptionsModelTest, UnusableStoredValuesLoadAsTheirDefaults)
{
    const struct {
        const char* key;
        QVariant value;
        const char* option; // the node option it feeds, or ""
        const char* option_value;
    } cases[] = {
        {"nDatabaseCache", "lots", "-dbcache", "450"},
        {"nDatabaseCache", qint64(100000), "-dbcache", "450"},
        {"nDatabaseCache", 3, "-dbcache", "450"},
        {"nThreadsScriptVerif", 99, "-par", "0"},
        {"nThreadsScriptVerif", "x", "-par", "0"},
        {"bSpendZeroConfChange", "maybe", "-spendzeroconfchange", "1"},
        {"fListen", 7, "-listen", "1"},
        {"server", QStringList{"a", "b"}, "-server", "0"},
        {"nDisplayUnit", 9, "", ""},
        {"nDisplayUnit", "Whole", "", ""},
    };
    for (const auto& c : cases) {
        QSettings().clear();
        NewStart();
        QSettings().setValue(c.key, c.value);
        OptionsModel model;
        // The display unit rows feed no node option and carry "", so only the displayUnit check
        // below applies to them.
        if (*c.option) {
            EXPECT_EQ(g_args.GetArg(c.option, "unset"), c.option_value) << c.key;
        }
        EXPECT_EQ(model.displayUnit(), 0) << c.key;
    }
    // A pruning size out of range with pruning on: the default 2 GB.
    QSettings().clear();
    NewStart();
    QSettings().setValue("bPrune", true);
    // The bad size is replaced but bPrune is honoured: pruning stays on with 2 GB, which is 1907
    // MiB, rather than being switched off.
    QSettings().setValue("nPruneSize", -5);
    {
        OptionsModel model;
        EXPECT_EQ(g_args.GetArg("-prune", ""), "1907");
        EXPECT_EQ(model.data(model.index(OptionsModel::PruneSizeGB), Qt::EditRole).toInt(), 2);
    }
    // A proxy address the node would refuse: the node gets the default.
    for (const char* text : {"a:b:c", "10.0.0.1:9050:9050", "10.0.0.1:70000", ":"}) {
        QSettings().clear();
        NewStart();
        QSettings().setValue("fUseProxy", true);
        QSettings().setValue("addrProxy", text);
        OptionsModel model;
        EXPECT_EQ(g_args.GetArg("-proxy", ""), "127.0.0.1:9050") << text;
    }
    // An IPv6 proxy reaches the node bracketed.
    QSettings().clear();
    NewStart();
    QSettings().setValue("fUseProxy", true);
    QSettings().setValue("addrProxy", "[::1]:9050");
    OptionsModel model;
    EXPECT_EQ(g_args.GetArg("-proxy", ""), "[::1]:9050");

    // Random store contents: every load completes.
    robustness::Rng rng(0x73746f7265ULL);
    const char* const keys[] = {"fHideTrayIcon", "nDisplayUnit", "nPruneSize", "nDatabaseCache", "nThreadsScriptVerif", "bPrune",
                                "addrProxy", "fUseProxy", "UseEmbeddedMonospacedFont", "nSettingsVersion", "language", "fListen"};
    for (int round = 0; round < 40; ++round) {
        QSettings().clear();
        NewStart();
        {
            QSettings settings;
            for (const char* key : keys) {
                // Each key gets a random integer, a number as text within 99999 of zero, up to
                // five copies of one printable character, or a boolean. The fifth outcome stores
                // nothing, so loads with missing keys are covered too. nSettingsVersion is among
                // the keys, so migration also runs on random versions.
                switch (rng.Below(5)) {
                case 0: settings.setValue(key, qint64(rng.Next())); break;
                case 1: settings.setValue(key, QString::number(int64_t(rng.Next()) % 100000)); break;
                case 2: settings.setValue(key, QString(int(rng.Below(6)), QChar(char(33 + rng.Below(90))))); break;
                case 3: settings.setValue(key, rng.Below(2) == 0); break;
                default: break;
                }
            }
        }
        OptionsModel loaded;
        EXPECT_TRUE(loaded.displayUnit() >= 0 && loaded.displayUnit() <= 3);
        bool ok = false;
        // The ok flag matters: a missing or non-numeric -dbcache would convert to 0 without it.
        // Whatever was stored, the node must receive a cache between 4 and 16384.
        const int64_t cache = QString::fromStdString(g_args.GetArg("-dbcache", "")).toLongLong(&ok);
        EXPECT_TRUE(ok && cache >= 4 && cache <= 16384);
        // No values are checked here; reading each row only has to finish without failing on the
        // odd store contents.
        for (int row = 0; row < loaded.rowCount(); ++row) (void)loaded.data(loaded.index(row), Qt::EditRole);
    }
}

} // namespace
