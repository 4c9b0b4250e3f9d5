// Guarded slot connections: what a slot throws never reaches Qt. A button
// click whose slot fails a non-fatal check reaches the application's
// non-fatal handler with the check's text (and the next click runs the slot
// again); any other exception, or a thrown value that is no exception,
// reaches the runaway handler; the log names "<sender class>-><receiver
// class>"; a receiver on a worker thread waits until the GUI thread has
// handled it. test_qt's application records the handlers' arguments.
#include <qt/guiutil_connect.h>
#include <test/qt/test_application.h>
#include <util/check.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

/** A send page stand-in whose click slot fails in the chosen way. */
class SendCoinsDialog : public QObject
{
    Q_OBJECT

public:
    enum class Failure { None, NonFatal, Runtime, Int };
    Failure failure{Failure::None};
    std::atomic<int> calls{0};
    std::atomic<bool> after_handler_on_worker{false};

    void sendButtonClicked(bool checked)
    {
        Q_UNUSED(checked);
        ++calls;
        switch (failure) {
        case Failure::None:
            return;
        case Failure::NonFatal:
            CHECK_NONFATAL(calls < 0);
            return;
        case Failure::Runtime:
            throw std::runtime_error("balance cache torn");
        case Failure::Int:
            throw 7;
        }
    }
    void pollBalanceChanged() { sendButtonClicked(false); }
};

class GuardedConnectTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApplication::Instance().Clear(); }
    void TearDown() override { TestApplication::Instance().Clear(); }
};

} // namespace

TEST_F(GuardedConnectTest, ThrowingSlotsReachTheirHandlersByKind)
{
    TestApplication& app = TestApplication::Instance();
    QPushButton button(QStringLiteral("S&end"));
    SendCoinsDialog page;
    GUIUtil::ExceptionGuardedConnect(&button, &QPushButton::clicked, &page, &SendCoinsDialog::sendButtonClicked);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    // A slot that returns normally: no report, no handler.
    testing::internal::CaptureStderr();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(page.calls, 1);
    EXPECT_TRUE(app.non_fatal.isEmpty() && app.runaway.isEmpty());

    // A failed non-fatal check: reported, handed on once, the program goes
    // on, and the next click calls the slot again.
    page.failure = SendCoinsDialog::Failure::NonFatal;
    testing::internal::CaptureStderr();
    QTest::mouseClick(&button, Qt::LeftButton);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("QPushButton->SendCoinsDialog"), std::string::npos) << report;
    EXPECT_NE(report.find("NonFatalCheckError"), std::string::npos) << report;
    ASSERT_EQ(app.non_fatal.size(), 1);
    EXPECT_TRUE(app.non_fatal[0].startsWith(QStringLiteral("Internal bug detected: 'calls < 0'"))) << app.non_fatal[0].toStdString();
    EXPECT_TRUE(app.runaway.isEmpty());
    testing::internal::CaptureStderr();
    QTest::mouseClick(&button, Qt::LeftButton);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(page.calls, 3);
    EXPECT_EQ(app.non_fatal.size(), 2);

    struct Case {
        SendCoinsDialog::Failure failure;
        const char* handed_on;
        const char* reported;
    };
    const Case runaways[] = {
        {SendCoinsDialog::Failure::Runtime, "balance cache torn", "balance cache torn"},
        {SendCoinsDialog::Failure::Int, "Unknown failure occurred.", "UNKNOWN EXCEPTION"},
    };
    for (const Case& c : runaways) {
        SCOPED_TRACE(c.handed_on);
        app.Clear();
        page.failure = c.failure;
        testing::internal::CaptureStderr();
        QTest::mouseClick(&button, Qt::LeftButton);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_NE(text.find(c.reported), std::string::npos) << text;
        EXPECT_NE(text.find("QPushButton->SendCoinsDialog"), std::string::npos) << text;
        EXPECT_EQ(app.runaway, QStringList{QString::fromLatin1(c.handed_on)});
        EXPECT_TRUE(app.non_fatal.isEmpty());
    }
    EXPECT_EQ(app.calls_off_thread, 0);
}

TEST_F(GuardedConnectTest, SlotsTakeAsManyArgumentsAsTheyDeclare)
{
    // A signal with an argument into a slot without one.
    TestApplication& app = TestApplication::Instance();
    QPushButton button;
    SendCoinsDialog page;
    page.failure = SendCoinsDialog::Failure::Runtime;
    GUIUtil::ExceptionGuardedConnect(&button, &QPushButton::clicked, &page, &SendCoinsDialog::pollBalanceChanged);
    testing::internal::CaptureStderr();
    button.click();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(page.calls, 1);
    EXPECT_EQ(app.runaway.size(), 1);
}

TEST_F(GuardedConnectTest, WorkerThreadReceiverWaitsForTheGuiThreadsHandler)
{
    TestApplication& app = TestApplication::Instance();
    QThread worker;
    worker.start();
    QPushButton button;
    auto* page = new SendCoinsDialog;
    page->failure = SendCoinsDialog::Failure::NonFatal;
    page->moveToThread(&worker);
    GUIUtil::ExceptionGuardedConnect(&button, &QPushButton::clicked, page, &SendCoinsDialog::sendButtonClicked);
    // Queued after the guarded slot on the worker: runs once the guard is done.
    std::atomic<bool> worker_went_on{false};
    QObject::connect(&button, &QPushButton::clicked, page, [&] { worker_went_on = true; });
    // The handler looks at the worker while it runs.
    std::atomic<bool> worker_waited{false};
    app.on_handler = [&] { worker_waited = !worker_went_on.load(); };
    testing::internal::CaptureStderr();
    button.click();
    // The GUI thread runs its loop until the handler has been called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.non_fatal.size() == 1; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker_went_on.load(); }));
    testing::internal::GetCapturedStderr();
    app.on_handler = nullptr;
    EXPECT_TRUE(worker_waited);
    EXPECT_EQ(app.calls_off_thread, 0);
    EXPECT_EQ(page->calls, 1);
    QMetaObject::invokeMethod(page, [page] { delete page; }, Qt::BlockingQueuedConnection);
    worker.quit();
    ASSERT_TRUE(worker.wait());
}

TEST(GuardedConnectDeathTest, HandlerTheApplicationLacksStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GUIUtil::InvokeExceptionHandler("handleMissingException", QStringLiteral("x")), "qt/guiutil: Assertion `ok' failed");
}

#include "guiutil_connect_tests.moc"
