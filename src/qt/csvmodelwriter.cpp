#include <qt/csvmodelwriter.h>

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QMetaType>
#include <QSaveFile>
#include <QTextStream>

namespace {

/** Appends the field between double quotes, its own quotes doubled, in
 *  one pass over the text. */
void AppendValue(QString& line, const QString& value)
{
    line += QChar('"');
    int from = 0;
    for (int quote = value.indexOf(QChar('"')); quote >= 0; quote = value.indexOf(QChar('"'), from)) {
        line.append(value.constData() + from, quote - from + 1);
        line += QChar('"');
        from = quote + 1;
    }
    line.append(value.constData() + from, value.size() - from);
    line += QChar('"');
}

} // namespace

CSVModelWriter::CSVModelWriter(const QString& filename_in, QObject* parent) : QObject(parent), filename(filename_in) {}

void CSVModelWriter::setModel(const QAbstractItemModel* model_in)
{
    model = model_in;
}

void CSVModelWriter::addColumn(const QString& title, int column, int role)
{
    columns.append({title, column, role});
}

bool CSVModelWriter::write()
{
    // The rows go to a temporary file beside the target, which replaces the
    // target only once every byte is written: a failed export leaves the
    // earlier file as it was. A target that exists and is not a regular file
    // (a device, a pipe) is not replaced.
    const QFileInfo target(filename);
    if (target.exists() && !target.isFile()) return false;
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    QTextStream out(&file);

    // Lines are gathered into blocks of about 64 kB, each written to the
    // stream at once.
    constexpr int BLOCK_CHARS = 1 << 15;
    QString block;
    block.reserve(BLOCK_CHARS + 1024);
    for (int i = 0; i < columns.size(); ++i) {
        if (i != 0) block += QChar(',');
        AppendValue(block, columns[i].title);
    }
    block += QChar('\n');

    const int rows = model ? model->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i != 0) block += QChar(',');
            const QVariant data = model->index(row, columns[i].column).data(columns[i].role);
            // Text is read in place; anything else is converted.
            if (data.userType() == QMetaType::QString) {
                AppendValue(block, *static_cast<const QString*>(data.constData()));
            } else {
                AppendValue(block, data.toString());
            }
        }
        block += QChar('\n');
        if (block.size() >= BLOCK_CHARS) {
            // Written as a view, the stream copies the characters and the
            // block keeps its buffer.
            out << QStringView(block);
            block.resize(0);
        }
    }
    out << QStringView(block);

    out.flush();
    if (out.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}
