// The per-chain identity of the graphical program: the application name
// under which the GUI settings are kept (each chain family its own), the
// program icon recoloured per chain, the same icon at tray and window size,
// and the suffix shown after window titles. Start-up makes one after the
// chain is selected; the main window and the splash screen read it. The
// values are fixed after construction. GUI thread only (it paints pixmaps).
#ifndef KORVANE_QT_NETWORKSTYLE_H
#define KORVANE_QT_NETWORKSTYLE_H

#include <QIcon>
#include <QImage>
#include <QString>

#include <string>

class NetworkStyle
{
public:
    /** A new style owned by the caller for the chain name (never null):
     *  the table's row, or the regtest row's name and colours with the
     *  untranslated suffix "[<name>]" for a chain without a row. */
    static const NetworkStyle* forNetwork(const std::string& networkId);

    /** title_suffix is translated in the "SplashScreen" context. */
    NetworkStyle(const QString& appName, int iconColorHueShift, int iconColorSaturationReduction, const char* titleAddText);

    const QString& getAppName() const { return appName; }
    const QIcon& getAppIcon() const { return appIcon; }
    const QIcon& getTrayAndWindowIcon() const { return trayAndWindowIcon; }
    const QString& getTitleAddText() const { return titleAddText; }

    /** The icon recolouring: hue + shift (modulo 360), saturation less the
     *  reduction when it is larger than the reduction, lightness and alpha
     *  kept; the image unchanged when either value is 0. */
    static QImage Recolour(const QImage& image, int hueShift, int saturationReduction);

private:
    QString appName;
    QIcon appIcon;
    QIcon trayAndWindowIcon;
    QString titleAddText;
};

#endif // KORVANE_QT_NETWORKSTYLE_H
