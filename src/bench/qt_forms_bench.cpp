// Forms under the program's dark theme against the same forms under plain
// Fusion: each side builds the form on a fresh window (setupUi), shows it
// and lays it out once; the "ratio" counter is themed ÷ plain. The theme's
// style sheet, palette and larger font are set, or removed, between the
// sides outside the timed part, and the window of the previous side is
// deleted there too. One offscreen application serves every run, made on
// first use. ThemedNodeWindow: the node window. ThemedSendPage: the wallet's
// send page with three recipient rows.
#include <bench/interleaved.h>

#include <qt/forms/ui_rpcconsole.h>
#include <qt/forms/ui_sendcoinsdialog.h>
#include <qt/forms/ui_sendcoinsentry.h>
#include <qt/korvanetheme.h>
#include <qt/resources.h>

#include <chainparams.h>

#include <QApplication>
#include <QDialog>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QLayout>
#include <QPalette>
#include <QStackedWidget>
#include <QStyle>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

/** The application and both looks it switches between. */
struct Looks {
    QApplication* app{nullptr};
    QString sheet;
    QFont themed_font, plain_font;
    QPalette themed_palette, plain_palette;
};

Looks& SharedLooks()
{
    static Looks looks = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_korvane";
        static char* argv[] = {name, nullptr};
        Looks l;
        l.app = new QApplication(argc, argv); // lives until the process ends
        InitKorvaneResources();
        l.plain_font = QApplication::font();
        KorvaneTheme::Apply(*l.app); // once: each call enlarges the font again
        l.sheet = l.app->styleSheet();
        l.themed_font = QApplication::font();
        l.themed_palette = QApplication::palette();
        l.plain_palette = QApplication::style()->standardPalette(); // Fusion's own
        return l;
    }();
    return looks;
}

void UseLook(const Looks& looks, bool themed)
{
    QApplication::setFont(themed ? looks.themed_font : looks.plain_font);
    QApplication::setPalette(themed ? looks.themed_palette : looks.plain_palette);
    looks.app->setStyleSheet(themed ? looks.sheet : QString());
    QCoreApplication::processEvents();
}

/** setupUi on a fresh window, shown and laid out once. */
std::unique_ptr<QWidget> BuildNodeWindow()
{
    auto window = std::make_unique<QWidget>();
    Ui_RPCConsole ui;
    ui.setupUi(window.get());
    window->show();
    window->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return window;
}

void ThemedNodeWindow(benchmark::State& state)
{
    const Looks& looks = SharedLooks();
    if (looks.sheet.isEmpty()) {
        state.SkipWithError("the theme's style sheet did not load");
        return;
    }
    std::unique_ptr<QWidget> window;
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            window.reset();
            UseLook(looks, true);
        },
        [&] { window = BuildNodeWindow(); },
        [&] {
            window.reset();
            UseLook(looks, false);
        },
        [&] { window = BuildNodeWindow(); });
    window.reset();
    UseLook(looks, true);
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(ThemedNodeWindow)->Unit(benchmark::kMillisecond);

/** The send page form with three recipient rows, shown and laid out once. */
std::unique_ptr<QWidget> BuildSendPage()
{
    auto page = std::make_unique<QDialog>();
    Ui_SendCoinsDialog ui;
    ui.setupUi(page.get());
    for (int i = 0; i < 3; ++i) {
        auto* row = new QStackedWidget(ui.scrollAreaWidgetContents);
        Ui_SendCoinsEntry entry;
        entry.setupUi(row);
        ui.entries->addWidget(row);
    }
    page->show();
    page->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return page;
}

void ThemedSendPage(benchmark::State& state)
{
    SelectParams("regtest"); // the amount fields' pegged asset and money limit
    const Looks& looks = SharedLooks();
    if (looks.sheet.isEmpty()) {
        state.SkipWithError("the theme's style sheet did not load");
        return;
    }
    std::unique_ptr<QWidget> page;
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            page.reset();
            UseLook(looks, true);
        },
        [&] { page = BuildSendPage(); },
        [&] {
            page.reset();
            UseLook(looks, false);
        },
        [&] { page = BuildSendPage(); });
    page.reset();
    UseLook(looks, true);
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(ThemedSendPage)->Unit(benchmark::kMillisecond);

} // namespace
