// The CSV writer: fields quoted with their quotes doubled, the header and
// rows in column order, no model and no columns, replacing a file, and
// targets that cannot be written (nothing else touched). A small reader in
// the test reads the files back into cells.
#include <qt/csvmodelwriter.h>
#include <test/util/file_size_limit.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<QString>>;

/** Reads quoted CSV text back into rows of cells; false on text no
 *  quoted-field writer produces. */
bool ReadCsv(const QString& text, Rows& rows)
{
    rows.clear();
    int i = 0;
    const int n = text.size();
    while (i < n) {
        std::vector<QString> row;
        if (text[i] == '\n') {
            rows.push_back(row);
            ++i;
            continue;
        }
        while (true) {
            if (i >= n || text[i] != '"') return false;
            ++i;
            QString cell;
            while (true) {
                if (i >= n) return false;
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += text[i++];
            }
            row.push_back(cell);
            if (i < n && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < n && text[i] == '\n') {
                ++i;
                break;
            }
            return false;
        }
        rows.push_back(row);
    }
    return true;
}

QString ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // The QByteArray overload would stop at a NUL byte.
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

class CsvModelWriterTest : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
    QStandardItemModel m_model;

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    void AddRow(const QList<QString>& cells)
    {
        QList<QStandardItem*> items;
        for (const QString& cell : cells) items << new QStandardItem(cell);
        m_model.appendRow(items);
    }
};

TEST_F(CsvModelWriterTest, CellsComeBackAsWritten)
{
    ASSERT_TRUE(m_dir.isValid());
    const QString nul = QString(QChar(0)) + "after";
    const QString megabyte(1 << 20, QChar('x'));
    AddRow({"plain", "with \"quotes\"", "a,b"});
    AddRow({"line\r\nbreak", "=SUM(A1)", nul});
    AddRow({"", QString::fromUtf8("\xc3\xa9\xe2\x80\x89"), megabyte});
    m_model.setData(m_model.index(0, 0), "edit role", Qt::EditRole);
    m_model.setData(m_model.index(0, 0), QVariant(), Qt::UserRole);

    CSVModelWriter writer(Path("out.csv"));
    writer.setModel(&m_model);
    writer.addColumn("Third", 2);
    writer.addColumn("First \"one\"", 0);
    writer.addColumn("Missing", 7);
    writer.addColumn("User role", 0, Qt::UserRole);
    ASSERT_TRUE(writer.write());

    const QString text = ReadFile(Path("out.csv"));
    EXPECT_TRUE(text.startsWith("\"Third\",\"First \"\"one\"\"\",\"Missing\",\"User role\"\n")) << text.left(80).toStdString();
    Rows rows;
    ASSERT_TRUE(ReadCsv(text, rows)) << text.left(200).toStdString();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], (std::vector<QString>{"a,b", "edit role", "", ""}));
    EXPECT_EQ(rows[2], (std::vector<QString>{nul, "line\r\nbreak", "", ""}));
    EXPECT_EQ(rows[3], (std::vector<QString>{megabyte, "", "", ""}));
}

TEST_F(CsvModelWriterTest, NoModelNoColumnsAndReplacing)
{
    ASSERT_TRUE(m_dir.isValid());
    CSVModelWriter header_only(Path("header.csv"));
    header_only.addColumn("A", 0);
    header_only.addColumn("B", 1);
    ASSERT_TRUE(header_only.write());
    EXPECT_EQ(ReadFile(Path("header.csv")), "\"A\",\"B\"\n");

    AddRow({"1"});
    AddRow({"2"});
    CSVModelWriter no_columns(Path("header.csv"));
    no_columns.setModel(&m_model);
    ASSERT_TRUE(no_columns.write());
    EXPECT_EQ(ReadFile(Path("header.csv")), "\n\n\n");
    EXPECT_EQ(QString(no_columns.metaObject()->className()), "CSVModelWriter");
}

TEST_F(CsvModelWriterTest, UnwritableTargets)
{
    ASSERT_TRUE(m_dir.isValid());
    AddRow({"1"});
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    QFile locked(Path("locked.csv"));
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.write("keep");
    locked.close();
    ASSERT_EQ(::chmod(Path("locked.csv").toLocal8Bit().constData(), 0400), 0);

    const bool root = ::geteuid() == 0;
    for (const QString& target : {Path("folder"), Path("missing/out.csv"), Path("locked.csv")}) {
        if (root && target.endsWith("locked.csv")) continue; // root writes read-only files
        CSVModelWriter writer(target);
        writer.setModel(&m_model);
        writer.addColumn("A", 0);
        EXPECT_FALSE(writer.write()) << target.toStdString();
    }
    // A device that takes no bytes: the write fails at the flush.
    CSVModelWriter full("/dev/full");
    full.setModel(&m_model);
    full.addColumn("A", 0);
    EXPECT_FALSE(full.write());

    EXPECT_TRUE(QFileInfo(Path("folder")).isDir());
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));
    EXPECT_EQ(ReadFile(Path("locked.csv")), "keep");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
}

TEST_F(CsvModelWriterTest, AFailedExportLeavesTheEarlierFile)
{
    // The disk fills up part-way (a file-size limit, in a child process):
    // the export fails and the file of an earlier export is as it was, with
    // nothing left beside it.
    ASSERT_TRUE(m_dir.isValid());
    for (int i = 0; i < 200; ++i) AddRow({QString("row %1").arg(i), QString(40, 'x')});
    const QString path = Path("history.csv");
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("\"earlier\"\n");
    }
    const bool written = testutil::RunWithFileSizeLimit(4096, [&] {
        CSVModelWriter writer(path);
        writer.setModel(&m_model);
        writer.addColumn("Label", 0);
        writer.addColumn("Text", 1);
        return writer.write();
    });
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(path), "\"earlier\"\n");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"history.csv"});
    // Without the limit the same export replaces it whole.
    CSVModelWriter writer(path);
    writer.setModel(&m_model);
    writer.addColumn("Label", 0);
    ASSERT_TRUE(writer.write());
    EXPECT_TRUE(ReadFile(path).startsWith("\"Label\"\n\"row 0\"\n"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"history.csv"});
}

} // namespace
