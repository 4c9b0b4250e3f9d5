// The status bar's reference-currency choice: the fixed tickers first, the
// feed's tickers (any case, the parent coin's wrapped names folded) and a
// stored choice the feed lacks after them, sorted; one settings write per
// choice and none for a rebuild.
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/referencecurrencycontrol.h>
#include <test/qt/chain_fixture.h>

#include <referenceprices.h>

#include <QSettings>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

class ReferenceCurrencyTest : public GuiChainTest
{
protected:
    std::unique_ptr<const PlatformStyle> m_style{PlatformStyle::Instantiate("other")};
    void SetUp() override
    {
        GuiChainTest::SetUp();
        SetFeed({});
        QSettings().remove("strReferenceCurrency");
    }
    void TearDown() override
    {
        SetFeed({});
        QSettings().remove("strReferenceCurrency");
        GuiChainTest::TearDown();
    }
    static void SetFeed(const ReferencePriceMap& prices)
    {
        std::lock_guard lock(g_reference_prices_mutex);
        g_reference_prices = prices;
    }
    static QStringList Items(const QComboBox& box)
    {
        QStringList items;
        for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
        return items;
    }
};

} // namespace

TEST_F(ReferenceCurrencyTest, ListsByFeedAndStoredChoice)
{
    const struct {
        ReferencePriceMap feed;
        const char* stored; // nullptr: no setting
        QStringList items;
        const char* selected;
    } cases[] = {
        {{{"wdrx", 1}, {"eur", 2}, {"usd", 3}}, nullptr, {"DRX", "USD", "KRV", "EUR"}, "USD"},
        {{}, "JPY", {"DRX", "USD", "KRV", "JPY"}, "JPY"},
        {{}, "", {"DRX", "USD", "KRV"}, "USD"},
        {{{"tdrx", 1}, {"Chf", 1}, {"AUD", 1}, {"chf", 1}, {"krv", 1}}, "EUR", {"DRX", "USD", "KRV", "AUD", "CHF", "EUR"}, "EUR"},
        // The comparison is exact: a stored lower-case ticker stands apart.
        {{{"eur", 1}}, "eur", {"DRX", "USD", "KRV", "EUR", "eur"}, "eur"},
    };
    for (const auto& c : cases) {
        SetFeed(c.feed);
        if (c.stored) {
            QSettings().setValue("strReferenceCurrency", c.stored);
        } else {
            QSettings().remove("strReferenceCurrency");
        }
        OptionsModel options;
        ReferenceCurrencyStatusBarControl control(m_style.get());
        EXPECT_EQ(Items(control), QStringList{"USD"}); // before a model
        control.setOptionsModel(&options);
        EXPECT_EQ(Items(control), c.items) << c.selected;
        EXPECT_EQ(control.currentText().toStdString(), c.selected);
        EXPECT_EQ(control.toolTip().toStdString(), "Reference currency for the ≈ valuation.");
        // A null model leaves everything as it is.
        control.setOptionsModel(nullptr);
        EXPECT_EQ(Items(control), c.items);
    }
}

TEST_F(ReferenceCurrencyTest, OneWritePerChoiceAndNoneForARebuild)
{
    SetFeed({{"eur", 1.1}, {"gbp", 1.3}});
    OptionsModel options;
    ReferenceCurrencyStatusBarControl control(m_style.get());
    control.setOptionsModel(&options);
    QSignalSpy changed(&options, &OptionsModel::referenceCurrencyChanged);

    // Rebuilding (as the pop-up does) writes nothing.
    control.refreshList();
    control.refreshList();
    EXPECT_EQ(changed.count(), 0);

    // The user picks EUR: stored once.
    const int eur = control.findText("EUR");
    ASSERT_GE(eur, 0);
    control.setCurrentIndex(eur);
    Q_EMIT control.activated(eur);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(QSettings().value("strReferenceCurrency").toString().toStdString(), "EUR");
    EXPECT_EQ(control.currentText().toStdString(), "EUR");

    // The setting changed elsewhere to a ticker the list lacks: rebuilt and
    // selected, without writing back.
    options.changeReferenceCurrency(QString("NZD"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(control.currentText().toStdString(), "NZD");
    EXPECT_TRUE(Items(control).contains("NZD"));
    EXPECT_EQ(changed.count(), 2);
}

// Thousands of long, odd feed tickers: the list builds, sorted, without
// duplicates.
TEST_F(ReferenceCurrencyTest, LargeFeeds)
{
    ReferencePriceMap feed;
    for (int i = 0; i < 3000; ++i) feed[(i % 2 ? "t" : "T") + std::to_string(i * 7919 % 3001) + std::string(i % 50, 'x')] = i;
    feed[std::string(5000, 'z')] = 1;
    feed[""] = 1;
    SetFeed(feed);
    OptionsModel options;
    ReferenceCurrencyStatusBarControl control(m_style.get());
    control.setOptionsModel(&options);
    const QStringList items = Items(control);
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items.mid(0, 3), (QStringList{"DRX", "USD", "KRV"}));
    QStringList extras = items.mid(3);
    QStringList sorted = extras;
    sorted.sort(Qt::CaseSensitive);
    EXPECT_EQ(extras, sorted);
    sorted.removeDuplicates();
    EXPECT_EQ(extras.size(), sorted.size());
    EXPECT_EQ(control.currentText().toStdString(), "USD");
}
