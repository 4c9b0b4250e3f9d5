#include <qt/csvmodelwriter.h>

#include <QAbstractItemModel>
#include <QFile>
#include <QTextStream>

namespace {

void WriteValue(QTextStream& out, QString value)
{
    value.replace(QChar('"'), QLatin1String("\"\""));
    out << '"' << value << '"';
}

void WriteSeparator(QTextStream& out)
{
    out << ',';
}

void WriteNewline(QTextStream& out)
{
    out << '\n';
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
    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    QTextStream out(&file);

    for (int i = 0; i < columns.size(); ++i) {
        if (i != 0) WriteSeparator(out);
        WriteValue(out, columns[i].title);
    }
    WriteNewline(out);

    const int rows = model ? model->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i != 0) WriteSeparator(out);
            const QVariant data = model->index(row, columns[i].column).data(columns[i].role);
            WriteValue(out, data.toString());
        }
        WriteNewline(out);
    }

    out.flush();
    file.close();
    return file.error() == QFile::NoError && out.status() == QTextStream::Ok;
}
