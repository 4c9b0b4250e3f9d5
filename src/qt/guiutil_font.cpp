/*
 * Measures text and hands out fonts. LoadFontOnFirstUse leaves a file name in one function-local
 * static, and MonospaceFont(true) takes it from there and passes it to LoadFont before naming the
 * family.
 */
#include <qt/guiutil_font.h>

#include <qt/guiassert.h>

#include <QFontDatabase>

#include <utility>

namespace GUIUtil {

int TextWidth(const QFontMetrics& metrics, const QString& text)
{
    return metrics.horizontalAdvance(text);
}

qreal CalculateIdealFontSize(int width, const QString& text, QFont font, qreal min_point_size, qreal start_point_size)
{
    qreal size = start_point_size;
    while (size >= min_point_size) {
        font.setPointSizeF(size);
        if (TextWidth(QFontMetrics(font), text) < width) break;
        size -= 0.5;
    }
    // With the defaults, 4 is the last size tried; when the text is too wide even then, 3.5 is
    // returned.
    return size;
}

namespace {
//! The embedded monospace font's file while not yet registered.
QString& PendingEmbeddedFont()
{
    static QString file_name;
    return file_name;
}
} // namespace

QFont MonospaceFont(bool use_embedded)
{
    if (use_embedded) {
        QString& pending = PendingEmbeddedFont();
        if (!pending.isEmpty()) {
            // The name is cleared as it is taken, so later calls skip the registration.
            const QString file_name = std::exchange(pending, QString());
            LoadFont(file_name);
        }
        return QFont(QStringLiteral("Roboto Mono"));
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

void LoadFont(const QString& file_name)
{
    const int id = QFontDatabase::addApplicationFont(file_name);
    GUI_ASSERT(id != -1, "qt/guiutil");
}

void LoadFontOnFirstUse(const QString& file_name) { PendingEmbeddedFont() = file_name; }

} // namespace GUIUtil
