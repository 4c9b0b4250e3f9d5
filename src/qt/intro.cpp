#include <qt/intro.h>

#include <qt/forms/ui_intro.h>

#include <chainparams.h>
#include <common/args.h>
#include <fs.h>
#include <qt/chaintexts.h>
#include <qt/guiutil_window.h>
#include <qt/windowplacement.h>
#include <util/fs_helpers.h>

#include <QDir>
#include <QLabel>
#include <QFileDialog>
#include <QScreen>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSettings>

#include <cmath>
#include <limits>

namespace {
const QString PACKAGE_NAME = QStringLiteral("Korvane Raze");
constexpr uint64_t GB_BYTES{1000000000};
constexpr int64_t MIB_BYTES{1024 * 1024};
/** Height kept free for a window manager's title bar before the dialog is
 *  shown and its frame is known. */
constexpr int TITLE_BAR_ALLOWANCE{40};
/** The explanations' view is never shorter than this many lines. */
constexpr int MIN_EXPLANATION_LINES{4};
} // namespace

QString NetworkDisplayName()
{
    const std::string& id = Params().NetworkIDString();
    if (id == "korvane") return QStringLiteral("Korvane");
    if (id == "test") return QStringLiteral("Korvane testnet");
    return QString::fromStdString(id);
}

QString FormatStorageSize(double bytes)
{
    if (bytes >= 1e12) return QObject::tr("%1 TB").arg(bytes / 1e12, 0, 'f', 1);
    return QObject::tr("%1 GB").arg(static_cast<qlonglong>(std::llround(bytes / 1e9)));
}

FreespaceChecker::FreespaceChecker(Intro* intro) : m_intro(intro) {}

void FreespaceChecker::check()
{
    const QString dataDirStr = m_intro->takePathToCheck();
    fs::path dataDir = GUIUtil::QStringToPath(dataDirStr);
    uint64_t freeBytesAvailable = 0;
    int replyStatus = ST_OK;
    QString replyMessage = tr("A new data directory will be created.");

    // The nearest ancestor that exists: its volume holds the new directory.
    fs::path parentDir = dataDir;
    fs::path parentDirOld = fs::path();
    std::error_code ec;
    while (parentDir.has_parent_path() && !fs::exists(parentDir, ec)) {
        parentDir = parentDir.parent_path();
        if (parentDirOld == parentDir) break;
        parentDirOld = parentDir;
    }

    try {
        freeBytesAvailable = fs::space(parentDir).available;
        if (fs::exists(dataDir)) {
            if (fs::is_directory(dataDir)) {
                const QString separator = "<code>" + QDir::toNativeSeparators("/") + tr("name") + "</code>";
                replyStatus = ST_OK;
                replyMessage = tr("Directory already exists. Add %1 if you intend to create a new directory here.").arg(separator);
            } else {
                replyStatus = ST_ERROR;
                replyMessage = tr("Path already exists, and is not a directory.");
            }
        }
    } catch (const fs::filesystem_error&) {
        replyStatus = ST_ERROR;
        replyMessage = tr("Cannot create data directory here.");
    }
    Q_EMIT reply(replyStatus, replyMessage, freeBytesAvailable);
}

int Intro::PruneGBFromOption(int64_t prune_mib)
{
    if (prune_mib <= 1) return 2;
    // Saturates as the node's own reading of -prune does: a huge value is
    // the largest target, never a wrapped-around small one.
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    if (prune_mib > (max - 999999999) / MIB_BYTES) return std::numeric_limits<int>::max();
    const int64_t gb = (prune_mib * MIB_BYTES + 999999999) / static_cast<int64_t>(GB_BYTES);
    return gb > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(gb);
}

int Intro::PruneDays(int64_t prune_gb, uint32_t max_block_weight, int64_t spacing)
{
    const uint64_t block_bytes = max_block_weight == 0 ? 2250000 : (uint64_t{max_block_weight} * 9) / 16;
    const uint64_t per_day = spacing <= 0 ? 0 : block_bytes * 86400 / static_cast<uint64_t>(spacing);
    if (per_day == 0) return std::numeric_limits<int>::max();
    const double days = prune_gb * 1e9 / static_cast<double>(per_day);
    if (!(days < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
    return days < 0 ? 0 : static_cast<int>(static_cast<uint64_t>(days));
}

double Intro::YearlyFullBytes(uint32_t max_block_weight, int64_t spacing)
{
    const double block_bytes = max_block_weight == 0 ? 1000000.0 : max_block_weight * 0.25;
    // A spacing of zero would mean no figure at all; one block a second is
    // the ceiling the text can still show.
    const double seconds = spacing <= 0 ? 1.0 : static_cast<double>(spacing);
    return 31557600.0 / seconds * block_bytes;
}

Intro::Intro(QWidget* parent, int64_t blockchain_size_gb, int64_t chain_state_size_gb)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ui(new Ui::Intro),
      m_chain_gb(blockchain_size_gb),
      m_state_gb(chain_state_size_gb)
{
    const int64_t prune_option = g_args.GetIntArg("-prune", 0);
    m_prune_gb = PruneGBFromOption(prune_option);
    m_ui->setupUi(this);
    placeExplanationsInView();
    m_ui->welcomeLabel->setText(m_ui->welcomeLabel->text().arg(PACKAGE_NAME));
    m_ui->storageLabel->setText(m_ui->storageLabel->text().arg(PACKAGE_NAME));

    const std::string& network = Params().NetworkIDString();
    QString explanation = m_ui->lblExplanation1->text().arg(PACKAGE_NAME).arg(NetworkDisplayName()).arg(m_chain_gb);
    if (network == "korvane" || network == "test") {
        explanation += " " + tr("%1 is an independent Rudezu sidechain with its own block chain: this is not a download of the Rudezu block chain.").arg(NetworkDisplayName());
    }
    m_ui->lblExplanation1->setText(explanation);

    const int64_t spacing = GUIUtil::TargetSpacing();
    const double yearly = YearlyFullBytes(Params().GetConsensus().max_block_weight, spacing);
    m_ui->lblExplanation1b->setText(m_ui->lblExplanation1b->text()
                                        .arg(static_cast<qlonglong>(spacing))
                                        .arg(FormatStorageSize(yearly))
                                        .arg(FormatStorageSize(0.45 * yearly)));
    m_ui->lblExplanation2->setText(m_ui->lblExplanation2->text().arg(PACKAGE_NAME));
    m_ui->lblExplanation3->setText(m_ui->lblExplanation3->text().arg(PACKAGE_NAME));

    m_ui->pruneGB->setRange(1, std::numeric_limits<int>::max());
    if (prune_option > 1) {
        m_ui->prune->setChecked(true);
        m_ui->prune->setEnabled(false);
    }
    m_ui->pruneGB->setValue(static_cast<int>(m_prune_gb));
    m_ui->pruneGB->setToolTip(m_ui->prune->toolTip());
    m_ui->lblPruneSuffix->setToolTip(m_ui->prune->toolTip());
    refreshStorageTexts(m_ui->prune->isChecked());
    connect(m_ui->prune, &QCheckBox::toggled, [this](bool prune_checked) {
        refreshStorageTexts(prune_checked);
        refreshFreeSpaceText();
    });
    connect(m_ui->pruneGB, qOverload<int>(&QSpinBox::valueChanged), [this](int prune_GB) {
        m_prune_gb = prune_GB;
        refreshStorageTexts(m_ui->prune->isChecked());
        refreshFreeSpaceText();
    });

    startCheckerThread();
}

Intro::~Intro()
{
    delete m_ui;
    m_checker_thread->quit();
    m_checker_thread->wait();
}

QString Intro::chosenDataDirectory() const
{
    return m_ui->dataDirectory->text();
}

void Intro::presetDataDirectory(const QString& dataDir)
{
    m_ui->dataDirectory->setText(dataDir);
    if (dataDir == GUIUtil::GetDefaultDataDirectory()) {
        m_ui->dataDirDefault->setChecked(true);
        m_ui->dataDirectory->setEnabled(false);
        m_ui->ellipsisButton->setEnabled(false);
    } else {
        m_ui->dataDirCustom->setChecked(true);
        m_ui->dataDirectory->setEnabled(true);
        m_ui->ellipsisButton->setEnabled(true);
    }
}

int64_t Intro::chosenPruneMiB() const
{
    if (!m_ui->prune->isChecked()) return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(m_prune_gb) * GB_BYTES / static_cast<uint64_t>(MIB_BYTES));
}

bool Intro::pickDataDirectory(bool& did_show_intro, int64_t& prune_MiB)
{
    did_show_intro = false;
    QSettings settings;
    if (!g_args.GetArg("-datadir", "").empty()) return true;

    QString dataDir = settings.value("strDataDir", GUIUtil::GetDefaultDataDirectory()).toString();
    if (!fs::exists(GUIUtil::QStringToPath(dataDir)) || g_args.GetBoolArg("-choosedatadir", false) ||
        settings.value("fReset", false).toBool() || g_args.GetBoolArg("-resetguisettings", false)) {
        try {
            SelectParams(g_args.GetChainName());
        } catch (const std::exception&) {
            return false;
        }
        Intro intro(nullptr, static_cast<int64_t>(Params().AssumedBlockchainSize()), static_cast<int64_t>(Params().AssumedChainStateSize()));
        intro.presetDataDirectory(dataDir);
        intro.setWindowIcon(QIcon(":icons/rudezu"));
        did_show_intro = true;

        while (true) {
            if (!intro.exec()) return false;
            dataDir = intro.chosenDataDirectory();
            try {
                if (TryCreateDirectories(GUIUtil::QStringToPath(dataDir))) {
                    TryCreateDirectories(GUIUtil::QStringToPath(dataDir) / "wallets");
                }
                break;
            } catch (const fs::filesystem_error&) {
                QMessageBox::critical(nullptr, PACKAGE_NAME,
                                      tr("Error: Specified data directory \"%1\" cannot be created.").arg(dataDir));
            }
        }
        prune_MiB = intro.chosenPruneMiB();
        settings.setValue("strDataDir", dataDir);
        settings.setValue("fReset", false);
    }
    if (dataDir != GUIUtil::GetDefaultDataDirectory()) {
        g_args.SoftSetArg("-datadir", PathToUtf8String(GUIUtil::QStringToPath(dataDir)));
    }
    return true;
}

void Intro::setStatus(int status, const QString& message, quint64 bytesAvailable)
{
    switch (status) {
    case FreespaceChecker::ST_OK:
        m_ui->errorMessage->setText(message);
        m_ui->errorMessage->setStyleSheet("");
        break;
    case FreespaceChecker::ST_ERROR:
        m_ui->errorMessage->setText(tr("Error") + ": " + message);
        m_ui->errorMessage->setStyleSheet("QLabel { color: #800000 }");
        break;
    }
    if (status == FreespaceChecker::ST_ERROR) {
        m_ui->freeSpace->setText("");
    } else {
        m_free_bytes = bytesAvailable;
        if (m_ui->prune->isEnabled()) {
            m_ui->prune->setChecked(m_free_bytes < static_cast<uint64_t>(m_chain_gb + m_state_gb + 10) * GB_BYTES);
        }
        refreshFreeSpaceText();
    }
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(status != FreespaceChecker::ST_ERROR);
    fitToScreen();
}

void Intro::refreshStorageTexts(bool prune_checked)
{
    m_needed_gb = m_chain_gb + m_state_gb;
    QString storageRequiresMsg = tr("At least %1 GB of data will be stored in this directory, and it will grow over time.");
    if (prune_checked && m_prune_gb <= m_chain_gb) {
        m_needed_gb = m_prune_gb + m_state_gb;
        storageRequiresMsg = tr("Approximately %1 GB of data will be stored in this directory.");
    }
    m_ui->lblExplanation3->setVisible(prune_checked);
    m_ui->pruneGB->setEnabled(prune_checked);
    const int days = PruneDays(m_prune_gb, Params().GetConsensus().max_block_weight, GUIUtil::TargetSpacing());
    m_ui->lblPruneSuffix->setText(tr("(sufficient to restore backups %n day(s) old)", "", days));
    m_ui->sizeWarningLabel->setText(tr("%1 will download and store a copy of the %2 block chain.").arg(PACKAGE_NAME).arg(NetworkDisplayName()) +
                                    " " + storageRequiresMsg.arg(m_needed_gb) + " " +
                                    tr("The wallet will also be stored in this directory."));
    fitToScreen();
}

void Intro::placeExplanationsInView()
{
    // The four explanations, in their order, on a page of their own at the
    // place the first of them had.
    QVBoxLayout* dialog_layout = m_ui->verticalLayout;
    const int place = dialog_layout->indexOf(m_ui->lblExplanation1);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("explanationsPage"));
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    for (QLabel* label : {m_ui->lblExplanation1, m_ui->lblExplanation1b, m_ui->lblExplanation2, m_ui->lblExplanation3}) {
        dialog_layout->removeWidget(label);
        page_layout->addWidget(label);
    }
    m_explanations = new QScrollArea(this);
    m_explanations->setObjectName(QStringLiteral("explanationsView"));
    m_explanations->setFrameShape(QFrame::NoFrame);
    m_explanations->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_explanations->setWidgetResizable(true);
    m_explanations->setWidget(page);
    dialog_layout->insertWidget(place, m_explanations);
}

void Intro::fitToScreen()
{
    // Measured with the theme applied; no wider than most of the screen.
    // Everything but the explanations takes the height it needs at that
    // width; the explanations take the rest of the screen, as much as
    // their wrapped paragraphs need, and scroll when that is not enough,
    // so the storage limit and OK/Cancel stay on the screen.
    ensurePolished();
    QScreen* shown_on = screen();
    QWidget* page = m_explanations->widget();
    const QMargins margins = layout()->contentsMargins();
    const int sides = margins.left() + margins.right();
    int width = std::max(sizeHint().width(), page->sizeHint().width() + sides);
    if (shown_on) width = std::min(width, shown_on->availableGeometry().width() * 9 / 10);
    width = std::max(width, minimumSizeHint().width());

    QLayout* page_layout = page->layout();
    const int page_height = page_layout->hasHeightForWidth() ? page_layout->totalHeightForWidth(width - sides) : page->sizeHint().height();
    m_explanations->setFixedHeight(0);
    const int rest = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalSizeHint().height();
    int view = page_height;
    if (shown_on) {
        const QRect area = shown_on->availableGeometry();
        const int frame = isVisible() ? frameGeometry().height() - geometry().height() : 0;
        const int room = area.height() - std::max(frame, TITLE_BAR_ALLOWANCE) - rest;
        view = std::max(std::min(page_height, room), MIN_EXPLANATION_LINES * fontMetrics().lineSpacing());
    }
    m_explanations->setFixedHeight(view);
    resize(width, rest + view);

    // A dialog that grew while shown stays on the screen.
    if (isVisible()) GUIUtil::KeepOnScreen(this, /*opening=*/false);
}

void Intro::refreshFreeSpaceText()
{
    const uint64_t free_gb = m_free_bytes / GB_BYTES;
    QString freeString = tr("%1 GB of space available").arg(free_gb);
    if (m_free_bytes < static_cast<uint64_t>(m_needed_gb) * GB_BYTES) {
        freeString += " " + tr("(of %1 GB needed)").arg(m_needed_gb);
        m_ui->freeSpace->setStyleSheet("QLabel { color: #800000 }");
    } else if (static_cast<int64_t>(free_gb) - m_needed_gb > 9) {
        m_ui->freeSpace->setStyleSheet("");
    } else {
        freeString += " " + tr("(%1 GB needed for full chain)").arg(m_needed_gb);
        m_ui->freeSpace->setStyleSheet("QLabel { color: #999900 }");
    }
    m_ui->freeSpace->setText(freeString + ".");
}

void Intro::on_dataDirectory_textChanged(const QString& dataDirStr)
{
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    queueCheck(dataDirStr);
}

void Intro::on_ellipsisButton_clicked()
{
    const QString dir = QDir::toNativeSeparators(QFileDialog::getExistingDirectory(nullptr, "Choose data directory", m_ui->dataDirectory->text()));
    if (!dir.isEmpty()) m_ui->dataDirectory->setText(dir);
}

void Intro::on_dataDirDefault_clicked()
{
    presetDataDirectory(GUIUtil::GetDefaultDataDirectory());
}

void Intro::on_dataDirCustom_clicked()
{
    m_ui->dataDirectory->setEnabled(true);
    m_ui->ellipsisButton->setEnabled(true);
}

void Intro::startCheckerThread()
{
    m_checker_thread = new QThread(this);
    FreespaceChecker* checker = new FreespaceChecker(this);
    checker->moveToThread(m_checker_thread);
    connect(checker, &FreespaceChecker::reply, this, &Intro::setStatus);
    connect(this, &Intro::requestCheck, checker, &FreespaceChecker::check);
    connect(m_checker_thread, &QThread::finished, checker, &QObject::deleteLater);
    m_checker_thread->start();
}

void Intro::queueCheck(const QString& dir)
{
    QMutexLocker lock(&m_check_mutex);
    m_check_path = dir;
    if (!m_check_queued) {
        m_check_queued = true;
        Q_EMIT requestCheck();
    }
}

QString Intro::takePathToCheck()
{
    QMutexLocker lock(&m_check_mutex);
    m_check_queued = false;
    return m_check_path;
}
