// The data-directory dialog of the graphical program's start-up: whether
// the user must pick the data directory, the modal dialog (default or
// custom directory, the space the chain takes and the space free, the
// block-storage limit) and the creation of the chosen directory, as one
// static call, pickDataDirectory. A FreespaceChecker on its own thread
// examines each typed path; requests are coalesced so a busy checker only
// picks up the newest path. "GB" is 10^9 bytes, "MiB" 1,048,576 bytes.
#ifndef KORVANE_QT_INTRO_H
#define KORVANE_QT_INTRO_H

#include <QDialog>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <cstdint>

namespace Ui {
class Intro;
}

class Intro;
class QScrollArea;

/** Examines the dialog's most recent path on the checker thread. */
class FreespaceChecker : public QObject
{
    Q_OBJECT

public:
    explicit FreespaceChecker(Intro* intro);

    enum Status { ST_OK, ST_ERROR };

public Q_SLOTS:
    void check();

Q_SIGNALS:
    void reply(int status, const QString& message, quint64 available);

private:
    Intro* m_intro;
};

class Intro : public QDialog
{
    Q_OBJECT

public:
    explicit Intro(QWidget* parent = nullptr, int64_t blockchain_size_gb = 0, int64_t chain_state_size_gb = 0);
    ~Intro() override;

    QString chosenDataDirectory() const;
    void presetDataDirectory(const QString& dataDir);
    int64_t chosenPruneMiB() const;

    /** Asks for the data directory when needed (see the source); false
     *  when the user cancelled or the chain could not be selected. */
    static bool pickDataDirectory(bool& did_show_intro, int64_t& prune_MiB);

    // The figures behind the texts, on their own for tests.
    /** -prune's MiB rounded up to whole GB (2 GB for 0 and 1), saturating
     *  at the largest int. */
    static int PruneGBFromOption(int64_t prune_mib);
    /** The days of blocks prune_gb holds: per-block bytes (weight × 9 / 16,
     *  or 2,250,000 without a weight) over a day at the spacing; the largest
     *  int when a day's bytes come to 0. */
    static int PruneDays(int64_t prune_gb, uint32_t max_block_weight, int64_t spacing);
    /** The yearly growth in bytes if every block were full. */
    static double YearlyFullBytes(uint32_t max_block_weight, int64_t spacing);

Q_SIGNALS:
    void requestCheck();

public Q_SLOTS:
    void setStatus(int status, const QString& message, quint64 bytesAvailable);

private Q_SLOTS:
    void on_dataDirectory_textChanged(const QString& arg1);
    void on_ellipsisButton_clicked();
    void on_dataDirDefault_clicked();
    void on_dataDirCustom_clicked();

private:
    /** Moves the explanation paragraphs into a view that scrolls. */
    void placeExplanationsInView();
    /** Sizes the dialog to its wrapped texts within its screen; the
     *  explanations scroll when the screen is too short for them. */
    void fitToScreen();

    Ui::Intro* m_ui;
    QScrollArea* m_explanations{nullptr};
    QThread* m_checker_thread{nullptr};
    QMutex m_check_mutex;
    bool m_check_queued{false};
    QString m_check_path;
    const int64_t m_chain_gb;
    const int64_t m_state_gb;
    int64_t m_needed_gb{0};
    uint64_t m_free_bytes{0};
    int64_t m_prune_gb{0};

    void startCheckerThread();
    void queueCheck(const QString& path);
    QString takePathToCheck();
    void refreshStorageTexts(bool prune_checked);
    void refreshFreeSpaceText();

    friend class FreespaceChecker;
};

/** "Korvane" on korvane, "Korvane testnet" on test, else the network id. */
QString NetworkDisplayName();
/** "%1 TB" with one decimal from 10^12 bytes up, else "%1 GB" rounded. */
QString FormatStorageSize(double bytes);

#endif // KORVANE_QT_INTRO_H
