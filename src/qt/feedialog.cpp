/*
 * Builds the shared frame and turns edits into assessments. The order is Begin, the dialog's own
 * rows, Finish, then StartDebounce. A change that calls Restart is assessed once the timer runs
 * out, while a figure typed into the middle column goes through TakeTypedFee, which settles the
 * rate and assesses at once. WriteFigures puts results into the same cells the user types in, so
 * m_updating, m_edited_cell and the typing watcher keep the two apart.
 */
#include <qt/feedialog.h>

#include <assets/asset_directory.h>
#include <assets/asset_info.h>
#include <chainparams_globals.h>
#include <interfaces/node.h>
#include <pos/policy_asset.h>
#include <qt/feefigures.h>
#include <qt/guiutil_widgets.h>
#include <qt/optionsmodel.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace feedialog {

namespace {

//! A word-wrapped label named name, added to the layout.
QLabel* AddWrapped(QDialog* dialog, QVBoxLayout* layout, const QString& name, const QString& style = QString())
{
    auto* label = new QLabel(dialog);
    label->setObjectName(name);
    label->setWordWrap(true);
    if (!style.isEmpty()) label->setStyleSheet(style);
    layout->addWidget(label);
    return label;
}

} // namespace

Frame::~Frame()
{
    // The callback handed to m_typing in Finish captures this frame, so it must not run once the
    // frame is gone. The pointer is null when Finish never ran.
    if (m_typing) m_typing->Stop();
}

QVBoxLayout* Frame::Begin(QDialog* dialog, const QString& content_name, const QString& intro_text)
{
    m_outer = new QVBoxLayout(dialog);
    m_content = MakeScrolledContent(dialog, m_outer, &m_scroll, content_name);
    intro = new QLabel(intro_text, dialog);
    intro->setWordWrap(true);
    m_content->addWidget(intro);
    summary = AddWrapped(dialog, m_content, QStringLiteral("summary"), QStringLiteral("color:#aaa;"));
    return m_content;
}

void Frame::Finish(QDialog* dialog, const QString (&headers)[3], const QString (&names)[3], const QString& verdict_name)
{
    table = MakeFeeTable(dialog, headers, names);
    m_content->addLayout(table.grid);
    m_verdict = AddWrapped(dialog, m_content, verdict_name);
    m_notes = AddWrapped(dialog, m_content, QStringLiteral("notes"), GREY);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(m_buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(m_buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    m_outer->addWidget(m_buttons);
    // The typed cell shows the fee in force once its typing ends.
    m_typing = new FeeTyping(dialog, [this] {
        if (m_assess) m_assess();
    });
    for (QLineEdit* cell : table.cells[1]) m_typing->Watch(cell);
}

void Frame::StartDebounce(QDialog* dialog, std::function<void()> assess)
{
    m_debounce = new QTimer(dialog);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(250);
    // Must not be empty: unlike the callback in Finish, the timeout calls it unchecked.
    m_assess = std::move(assess);
    QObject::connect(m_debounce, &QTimer::timeout, dialog, [this] { m_assess(); });
}

void Frame::Restart()
{
    // Starting a running timer sets it back to the full interval: changes at 0, 100 and 200 ms
    // give one assessment, at 450 ms.
    if (m_debounce) m_debounce->start();
}

void Frame::FitOnFirstShow(QDialog* dialog)
{
    if (m_fitted) return;
    m_fitted = true;
    FitScrolledContent(dialog, m_scroll);
}

// Valid only after Finish, which creates the button box.
QPushButton* Frame::Ok() const { return m_buttons->button(QDialogButtonBox::Ok); }

void Frame::TakeTypedFee(QLineEdit* cell, interfaces::Node& node, const CAsset& fee_asset, int64_t vsize, CAmount& rate,
                         const std::function<void()>& assess)
{
    if (m_updating) return;
    QLineEdit* const* column = table.cells[1];
    const auto row = std::find(column, column + FEE_ROWS, cell);
    if (!cell || row == column + FEE_ROWS) return;
    // What is in force is the figure the cell shows; a figure no fee can be
    // is refused, saying so, and brings back the fee the cell had before
    // the typing began (none of its first digits stays in force).
    const CAmount before = m_typing->Begin(cell, rate);
    bool out_of_range = false;
    const std::optional<CAmount> typed = RateOfFeeCell(int(row - column), cell->text(), node.getAssetInfo(fee_asset), vsize, &out_of_range);
    SetFeeCellNote(table.cell_note, out_of_range ? cell->text() : QString());
    // Say the rate was 2000 when the typing began. A 5 sets the rate that 5 names; 5e is no number
    // yet and leaves that standing; 5e30, if out of range, brings back 2000 and not the rate of 5.
    if (typed) {
        rate = *typed;
    } else if (out_of_range) {
        rate = before;
    }
    // Set only around this call, so that WriteFigures spares the cell and FromCell answers true.
    // Both are cleared before Restart: the debounced assessment that follows runs as an ordinary
    // one.
    m_edited_cell = cell;
    m_fee_from_cell = true;
    assess();
    m_fee_from_cell = false;
    m_edited_cell = nullptr;
    Restart();
}

void Frame::WriteFigures(const QString (&figures)[3][FEE_ROWS], const bool (&enable)[FEE_ROWS])
{
    // A change signal set off by setText below may lead back to TakeTypedFee, which returns at
    // once while this is set; otherwise a computed figure would be taken for a typed fee.
    m_updating = true;
    for (int r = 0; r < FEE_ROWS; ++r) {
        for (int c = 0; c < 3; ++c) {
            QLineEdit* cell = table.cells[c][r];
            // The first test covers the assessment a keystroke runs, the second a later one, such
            // as the debounced one, while the typing still lasts. Writing here would replace a
            // half-typed figure and move the cursor.
            if (cell != m_edited_cell && cell != m_typing->Field()) cell->setText(figures[c][r]);
        }
    }
    for (int r = 0; r < FEE_ROWS; ++r) {
        table.cells[1][r]->setEnabled(enable[r]);
        table.cells[1][r]->setStyleSheet(enable[r] ? EDITABLE : QString());
    }
    m_updating = false;
}

void Frame::SetVerdict(const QString& style, const QString& text)
{
    m_verdict->setStyleSheet(style);
    m_verdict->setText(text);
}

void Frame::SetNotes(const QStringList& notes)
{
    m_notes->setText(notes.join(QLatin1Char('\n')));
    m_notes->setVisible(!notes.isEmpty());
}

CAsset AssetOfItem(const QComboBox* box)
{
    const CAsset a = ParseAssetLabelOrId(box->currentData().toString().toStdString());
    return a.IsNull() ? g_policy_asset : a;
}

void AddFeeAssetChoices(QComboBox* box, WalletModel& wallet_model, const CAsset& skip)
{
    if (!g_con_any_asset_fees) {
        // The box is not cleared, so entries it already has stay, and AssetOfItem still reads the
        // current one while the box is disabled.
        box->setEnabled(false);
        return;
    }
    for (const CAsset& a : wallet_model.assetTypesWithoutTokens()) {
        if (a == skip) continue;
        GUIUtil::AddAssetChoice(box, a);
    }
}

int DisplayUnit(WalletModel& wallet_model) { return wallet_model.options() ? wallet_model.options()->displayUnit() : RudezuUnits::Whole; }

} // namespace feedialog
