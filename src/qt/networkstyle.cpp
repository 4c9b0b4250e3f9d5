#include <qt/networkstyle.h>

#include <qt/guiassert.h>
#include <tinyformat.h>

#include <QApplication>
#include <QColor>
#include <QPixmap>

#include <iterator>

namespace {

struct NetworkStyleRow {
    const char* networkId;
    const char* appName;
    int hueShift;
    int saturationReduction;
};

// Searched in this order; the first exact match wins.
constexpr NetworkStyleRow NETWORK_STYLES[] = {
    {"main", "Korvane", 0, 0},
    {"test", "Korvane-testnet", 0, 0},
    {"korvane", "Korvane", 0, 0},
    {"zizovova1", "Korvane", 0, 0},
    {"redoredarevuza", "Korvane", 80, 80},
    {"signet", "Korvane-signet", 35, 15},
    {"regtest", "Korvane-regtest", 160, 30},
};

const NetworkStyleRow* FindRow(const std::string& networkId)
{
    for (const NetworkStyleRow& row : NETWORK_STYLES) {
        if (networkId == row.networkId) return &row;
    }
    return nullptr;
}

} // namespace

QImage NetworkStyle::Recolour(const QImage& source, int hueShift, int saturationReduction)
{
    if (hueShift == 0 || saturationReduction == 0) return source;
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    // A pixel like the one before it (runs of background and of flat
    // colour) takes that one's result.
    bool have_last = false;
    QRgb last_in = 0, last_out = 0;
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (have_last && line[x] == last_in) {
                line[x] = last_out;
                continue;
            }
            have_last = true;
            last_in = line[x];
            const int alpha = qAlpha(line[x]);
            const QColor color = QColor::fromRgb(line[x]);
            int h = 0, s = 0, l = 0, a = 0;
            color.getHsl(&h, &s, &l, &a);
            h += hueShift;
            if (s > saturationReduction) s -= saturationReduction;
            QColor out;
            out.setHsl(((h % 360) + 360) % 360, s, l, alpha);
            line[x] = out.rgba();
            last_out = line[x];
        }
    }
    return img;
}

NetworkStyle::NetworkStyle(const QString& _appName, int iconColorHueShift, int iconColorSaturationReduction, const char* _titleAddText)
    : appName(_appName),
      titleAddText(qApp ? qApp->translate("SplashScreen", _titleAddText) : QString::fromUtf8(_titleAddText))
{
    QPixmap pixmap(QStringLiteral(":/icons/rudezu"));
    if (iconColorHueShift != 0 && iconColorSaturationReduction != 0) {
        pixmap = QPixmap::fromImage(Recolour(pixmap.toImage(), iconColorHueShift, iconColorSaturationReduction));
    }
    appIcon = QIcon(pixmap);
    trayAndWindowIcon = QIcon(pixmap.scaled(QSize(256, 256), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

const NetworkStyle* NetworkStyle::forNetwork(const std::string& networkId)
{
    const std::string suffix = networkId == "zizovova1" ? std::string() : tinyformat::format("[%s]", networkId);
    if (const NetworkStyleRow* row = FindRow(networkId)) {
        return new NetworkStyle(QString::fromUtf8(row->appName), row->hueShift, row->saturationReduction, suffix.c_str());
    }
    // A chain without its own row (a custom chain) looks like regtest but
    // names itself in the title, untranslated.
    GUI_ASSERT(networkId != "regtest", "NetworkStyle::forNetwork");
    const NetworkStyleRow* regtest = FindRow("regtest");
    NetworkStyle* style = new NetworkStyle(QString::fromUtf8(regtest->appName), regtest->hueShift, regtest->saturationReduction, "[regtest]");
    style->titleAddText = QString::fromStdString(suffix);
    return style;
}
