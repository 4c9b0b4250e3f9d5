// Writes chosen columns of an item model to a comma-separated file: a line
// of column titles, then one line per row, every field between double
// quotes with its own quotes doubled. The file is replaced only by a whole
// export: a failed write answers false and leaves the earlier file as it was.
#ifndef KORVANE_QT_CSVMODELWRITER_H
#define KORVANE_QT_CSVMODELWRITER_H

#include <QList>
#include <QObject>
#include <QString>

class QAbstractItemModel;

class CSVModelWriter : public QObject
{
    Q_OBJECT

public:
    explicit CSVModelWriter(const QString& filename, QObject* parent = nullptr);

    /** Not owned; null writes the header line alone. */
    void setModel(const QAbstractItemModel* model);
    void addColumn(const QString& title, int column, int role = Qt::EditRole);
    /** True when the file was written and closed without error. */
    bool write();

private:
    QString filename;
    const QAbstractItemModel* model{nullptr};

    struct Column {
        QString title;
        int column;
        int role;
    };
    QList<Column> columns;
};

#endif // KORVANE_QT_CSVMODELWRITER_H
