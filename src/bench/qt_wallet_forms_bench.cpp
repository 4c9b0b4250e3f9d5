// The wallet send page under the program's dark theme against the same page
// under plain Fusion, timed interleaved and reported as "ratio" (themed ÷
// plain): setupUi of the send page form with three recipient rows, show and
// the first layout. Both sides keep the theme's font; between them, outside
// the timed part, the application's style sheet and palette are swapped and
// the previous page is destroyed. Runs on the offscreen platform unless the
// caller chose one.
#include <bench/interleaved.h>

#include <qt/forms/ui_sendcoinsdialog.h>
#include <qt/forms/ui_sendcoinsentry.h>
#include <qt/korvanetheme.h>
#include <qt/resources.h>

#include <chainparams.h>

#include <QApplication>
#include <QDialog>
#include <QPalette>
#include <QStackedWidget>
#include <QStyle>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

/** The one application of the benchmark program, themed once (the theme
 *  enlarges the font on every call). It lives until the process ends. */
QApplication& ThemedApplication()
{
    static QApplication* app = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_korvane";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        InitKorvaneResources();
        KorvaneTheme::Apply(*made);
        return made;
    }();
    return *app;
}

std::unique_ptr<QDialog> ShownSendPage()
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return page;
}

void ThemedSendPage(benchmark::State& state)
{
    SelectParams("regtest"); // the amount fields' pegged asset and money limit
    QApplication& app = ThemedApplication();
    const QString sheet = app.styleSheet();
    const QPalette dark = KorvaneTheme::Palette();
    if (sheet.isEmpty()) {
        state.SkipWithError("the theme's style sheet did not load");
        return;
    }
    std::unique_ptr<QDialog> page;
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            page.reset();
            QApplication::setPalette(dark);
            app.setStyleSheet(sheet);
        },
        [&] { page = ShownSendPage(); },
        [&] {
            page.reset();
            app.setStyleSheet(QString());
            QApplication::setPalette(app.style()->standardPalette());
        },
        [&] { page = ShownSendPage(); });
    page.reset();
    QApplication::setPalette(dark);
    app.setStyleSheet(sheet);
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(ThemedSendPage)->Unit(benchmark::kMillisecond);

} // namespace
