// The address table over real wallets of the in-process regtest node: rows
// of every output type with kinds from their purposes, the roles the pages
// read, edits, removals and new entries asked of the wallet and seen once
// its notification arrives, a locked wallet's new receiving address, the
// key-hash-only table, notifications that do not fit, and a wallet whose
// store refuses the write of a re-pointed sending entry. Qt's model tester
// watches the table through every change.
#include <qt/addresstablemodel.h>
#include <qt/clientmodel.h>
#include <qt/guiutil_font.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <test/qt/address_fixture.h>
#include <test/qt/regtest_node.h>
#include <test/qt/wallet_node.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/wallet_fixture.h>

#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <wallet/wallet.h>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QSignalSpy>

#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <map>
#include <random>

#include <memory>
#include <string>
#include <vector>

using namespace addresstest;

namespace {

/** Collects Qt's warnings while it lives. */
class WarningLog
{
public:
    // The list is shared by all instances and emptied here, so each log starts fresh. A second log
    // created inside the life of another would wipe the lines of the first.
    WarningLog() { s_lines.clear(); m_previous = qInstallMessageHandler(&WarningLog::Handle); }
    // Puts back the handler that was found at construction, so logs have to end in the reverse
    // order of their creation.
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    static QStringList Lines() { return s_lines; }

private:
    // Static because Qt takes a plain function pointer and passes no object, which is also why the
    // lines are static. Messages of other types are dropped and not handed to the previous
    // handler.
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg) s_lines << text;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

} // namespace

// Needs no node or wallet, since the kind is worked out from the two arguments alone, and so it
// has no skip for a repeated run.
TEST(AddressTableKinds, PurposesAndOwnership)
{
    struct Case {
        const char* purpose;
        bool mine;
        AddressTableEntry::Kind kind;
    };
    // An explicit "send" or "receive" decides whatever the ownership. With "unknown" or an empty
    // purpose ownership decides, so an own address is Receiving and a foreign one Sending.
    // Anything else is Hidden, and the match is exact: a capital letter or a trailing space is
    // enough to miss.
    const Case cases[] = {
        {"send", false, AddressTableEntry::Sending},   {"send", true, AddressTableEntry::Sending},
        {"receive", false, AddressTableEntry::Receiving}, {"receive", true, AddressTableEntry::Receiving},
        {"unknown", true, AddressTableEntry::Receiving}, {"unknown", false, AddressTableEntry::Sending},
        {"", true, AddressTableEntry::Receiving},      {"", false, AddressTableEntry::Sending},
        {"Send", false, AddressTableEntry::Hidden},    {"refund", true, AddressTableEntry::Hidden},
        {"receive ", true, AddressTableEntry::Hidden},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressTableModel::kindForPurpose(QString::fromUtf8(c.purpose), c.mine), c.kind) << c.purpose << " " << c.mine;
    }
}

// One long run over a single node, since a process can start only one. Later parts rely on rows
// that earlier ones left behind, such as the legacy, segwit and shop entries.
TEST(AddressTableOnRegtestNode, RowsEditsAndNotificationsFollowTheWallet)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    // The smallest key pool lets the locked wallet near the end run out of keys within a few
    // requests.
    WalletRegtestNode node({"-keypool=1"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    CreateWallet(node, "book");
    const QString legacy = NewAddress(node, "book", "old key", "legacy");
    const QString nested = NewAddress(node, "book", "nested", "p2sh-segwit");
    const QString segwit = NewAddress(node, "book", "", "bech32");
    const QString taproot = NewAddress(node, "book", "tap", "bech32m");
    const QString friend_address = OutsideAddress(0x11);
    Command(node, "book", "setlabel", Args({friend_address.toStdString(), "friend"}));

    std::unique_ptr<interfaces::Wallet> wallet = TakeWallet(node.Node(), "book");
    ASSERT_TRUE(wallet);
    AddressBookModels book(node.Node(), std::move(wallet));
    AddressTableModel* const table = book.table;
    ASSERT_TRUE(table);

    // Headers, rows of every type, kinds and labels as the user sees them.
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Label");
    EXPECT_EQ(table->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Address");
    EXPECT_FALSE(table->headerData(2, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(table->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    // Four receiving addresses made by the wallet and one outside address labelled by command.
    EXPECT_EQ(table->rowCount(), 5);
    for (const QString& own : {legacy, nested, segwit, taproot}) {
        const auto row = RowOf(*table, own);
        ASSERT_TRUE(row) << own.toStdString();
        EXPECT_EQ(row->type.toString(), "R");
    }
    EXPECT_EQ(RowOf(*table, legacy)->display_label, "old key");
    // The placeholder belongs to the display role only. If the edit role returned it too, opening
    // and saving an unlabelled row would store "(no label)" as a real label.
    EXPECT_EQ(RowOf(*table, segwit)->display_label, "(no label)");
    EXPECT_EQ(RowOf(*table, segwit)->edit_label, "");
    EXPECT_EQ(RowOf(*table, friend_address)->type.toString(), "S");
    EXPECT_EQ(RowOf(*table, friend_address)->edit_label, "friend");
    // Sorted by address text.
    for (int row = 1; row < table->rowCount(); ++row) {
        // Strictly less, so the loop rules out duplicate addresses as well as wrong order.
        EXPECT_LT(table->index(row - 1, 1).data().toString(), table->index(row, 1).data().toString());
    }
    // Fonts, flags, roles outside the table.
    const int friend_row = table->rowOfAddress(friend_address);
    // Row numbers hold until a row is inserted or removed. The label edits below can go on using
    // them because the order depends on the address alone.
    const int legacy_row = table->rowOfAddress(legacy);
    EXPECT_EQ(table->index(friend_row, 1).data(Qt::FontRole).value<QFont>(), GUIUtil::MonospaceFont(false));
    EXPECT_EQ(table->index(friend_row, 0).data(Qt::FontRole).value<QFont>(), QFont());
    EXPECT_FALSE(table->index(friend_row, 0).data(Qt::ToolTipRole).isValid());
    // A sending row can be edited in both columns. A receiving row allows the label only, as its
    // address comes from the wallet's own keys.
    EXPECT_TRUE(table->flags(table->index(friend_row, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(table->flags(table->index(legacy_row, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(table->flags(table->index(legacy_row, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(table->flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_FALSE(table->index(table->rowCount(), 0).isValid());
    EXPECT_EQ(table->labelOfAddress(friend_address), "friend");
    EXPECT_EQ(table->purposeOfAddress(friend_address), "send");
    EXPECT_EQ(table->purposeOfAddress(legacy), "receive");
    EXPECT_EQ(table->labelOfAddress(OutsideAddress(0x77)), "");
    // Text that does not decode gives the same empty answer as a valid address that is not in the
    // book.
    EXPECT_EQ(table->labelOfAddress("not an address"), "");
    EXPECT_EQ(table->rowOfAddress(OutsideAddress(0x77)), -1);

    // A label: the same one changes nothing; a new one arrives with the
    // wallet's notification, not before.
    EXPECT_FALSE(table->setData(table->index(friend_row, 0), "friend", Qt::EditRole));
    EXPECT_EQ(table->editStatus(), AddressTableModel::EditNoChange);
    EXPECT_FALSE(table->setData(table->index(friend_row, 0), "pal", Qt::DisplayRole));
    EXPECT_FALSE(table->setData(QModelIndex(), "pal", Qt::EditRole));
    EXPECT_TRUE(table->setData(table->index(friend_row, 0), "pal", Qt::EditRole));
    EXPECT_EQ(table->editStatus(), AddressTableModel::EditOk);
    // True means that the wallet took the edit, while the cached row still has the old label. This
    // has to be checked before events are processed, because the next line lets the notification
    // in.
    EXPECT_EQ(RowOf(*table, friend_address)->edit_label, "friend");
    ASSERT_TRUE(ProcessEventsUntil([&] { return RowOf(*table, friend_address)->edit_label == "pal"; }));
    EXPECT_TRUE(table->setData(table->index(legacy_row, 0), "renamed", Qt::EditRole));
    ASSERT_TRUE(ProcessEventsUntil([&] { return RowOf(*table, legacy)->edit_label == "renamed"; }));
    EXPECT_EQ(RowOf(*table, legacy)->type.toString(), "R");

    // The address of a sending row: refusals by status, then a re-point
    // that keeps the label.
    struct Refusal {
        QString text;
        AddressTableModel::EditStatus status;
    };
    // The upper-case form decodes to the same destination, so it counts as no change even though
    // the text differs. The text of 10000 characters shows that overlong input is refused like any
    // other invalid address.
    const Refusal refusals[] = {
        {"not an address", AddressTableModel::EditInvalidAddress},
        {QString(10000, 'q'), AddressTableModel::EditInvalidAddress},
        {friend_address, AddressTableModel::EditNoChange},
        {legacy, AddressTableModel::EditDuplicateAddress},
        {taproot, AddressTableModel::EditDuplicateAddress},
        {friend_address.toUpper(), AddressTableModel::EditNoChange},
    };
    for (const Refusal& r : refusals) {
        // Looked up afresh for each case, so the edit is aimed at the friend's row and not at a
        // remembered position.
        const int row = table->rowOfAddress(friend_address);
        EXPECT_FALSE(table->setData(table->index(row, 1), r.text, Qt::EditRole)) << r.text.left(40).toStdString();
        EXPECT_EQ(table->editStatus(), r.status) << r.text.left(40).toStdString();
    }
    const QString moved = OutsideAddress(0x22);
    EXPECT_TRUE(table->setData(table->index(table->rowOfAddress(friend_address), 1), moved, Qt::EditRole));
    // The old address is removed and the new one added, so both have to be seen before the row is
    // read.
    ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(friend_address) < 0 && table->rowOfAddress(moved) >= 0; }));
    EXPECT_EQ(RowOf(*table, moved)->edit_label, "pal");
    EXPECT_EQ(RowOf(*table, moved)->type.toString(), "S");
    // A receiving row's address is not changed.
    EXPECT_TRUE(table->setData(table->index(table->rowOfAddress(legacy), 1), OutsideAddress(0x33), Qt::EditRole));
    EXPECT_EQ(table->rowOfAddress(OutsideAddress(0x33)), -1);

    // Removal: receiving rows and bad counts refused; a sending row goes
    // when the wallet says so.
    EXPECT_FALSE(table->removeRows(table->rowOfAddress(legacy), 1));
    EXPECT_FALSE(table->removeRows(table->rowOfAddress(moved), 2));
    EXPECT_FALSE(table->removeRows(table->rowCount(), 1));
    EXPECT_TRUE(table->removeRows(table->rowOfAddress(moved), 1));
    ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(moved) < 0; }));
    // Five rows at the start; the re-point swapped one for another, and the removal took that one
    // away.
    EXPECT_EQ(table->rowCount(), 4);

    // New sending entries.
    const QString shop = OutsideLegacyAddress(0x44);
    // A failed call returns an empty string and leaves the reason in editStatus.
    EXPECT_EQ(table->addEntry(AddressTableModel::SendTag, "shop", "bogus", OutputType::BECH32), "");
    EXPECT_EQ(table->editStatus(), AddressTableModel::EditInvalidAddress);
    EXPECT_EQ(table->addEntry(AddressTableModel::SendTag, "mine", taproot, OutputType::BECH32), "");
    EXPECT_EQ(table->editStatus(), AddressTableModel::EditDuplicateAddress);
    // The refused entry carried the label "mine", and it must not have overwritten the label of
    // the own address.
    EXPECT_EQ(RowOf(*table, taproot)->edit_label, "tap");
    // An unknown type tag gives an empty string while the status stays EditOk. The returned
    // address, not the status, is what tells whether an entry was made.
    EXPECT_EQ(table->addEntry("X", "odd", shop, OutputType::BECH32), "");
    EXPECT_EQ(table->editStatus(), AddressTableModel::EditOk);
    // A legacy address is used here because the key-hash-only table and the confidential form
    // further down both need a key-hash destination.
    EXPECT_EQ(table->addEntry(AddressTableModel::SendTag, "shop", shop, OutputType::BECH32), shop);
    EXPECT_EQ(table->editStatus(), AddressTableModel::EditOk);
    ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(shop) >= 0; }));
    EXPECT_EQ(RowOf(*table, shop)->type.toString(), "S");

    // A new receiving address of each type.
    for (const OutputType type : {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32, OutputType::BECH32M}) {
        // The address argument is empty because the wallet picks the address, and the return value
        // is the only way to learn which one it was.
        const QString fresh = table->addEntry(AddressTableModel::ReceiveTag, "fresh", "", type);
        ASSERT_FALSE(fresh.isEmpty());
        EXPECT_EQ(table->editStatus(), AddressTableModel::EditOk);
        ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(fresh) >= 0; }));
        EXPECT_EQ(RowOf(*table, fresh)->type.toString(), "R");
        EXPECT_EQ(RowOf(*table, fresh)->edit_label, "fresh");
    }
    EXPECT_EQ(table->defaultAddressType(), book.model->wallet().getDefaultAddressType());

    // A purpose no book lists: a row that counts and is found, with no kind
    // tag and no editing.
    const QString refund = OutsideAddress(0x55);
    const int rows_before_refund = table->rowCount();
    // Written straight through the wallet interface, because the table's own calls take a type tag
    // and cannot set such a purpose.
    book.model->wallet().setAddressBook(DecodeDestination(refund.toStdString()), "refund", "refund");
    ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(refund) >= 0; }));
    EXPECT_EQ(table->rowCount(), rows_before_refund + 1);
    EXPECT_FALSE(RowOf(*table, refund)->type.isValid());
    EXPECT_FALSE(table->flags(table->index(table->rowOfAddress(refund), 0)) & Qt::ItemIsEditable);

    // Notifications that do not fit the cache: a warning each, no change.
    {
        // Lives just for this block, so the exact comparison below sees no warnings from
        // elsewhere.
        WarningLog log;
        const int rows = table->rowCount();
        table->updateEntry(shop, "again", false, "send", wallet::CT_NEW);
        table->updateEntry(OutsideAddress(0x66), "x", false, "send", wallet::CT_UPDATED);
        table->updateEntry(OutsideAddress(0x66), "x", false, "send", wallet::CT_DELETED);
        // A status that is none of the known ones is ignored without a warning, so four calls
        // leave three lines in the log.
        table->updateEntry(shop, "x", false, "send", 7);
        EXPECT_EQ(table->rowCount(), rows);
        EXPECT_EQ(RowOf(*table, shop)->edit_label, "shop");
        EXPECT_EQ(WarningLog::Lines(), (QStringList{
                                           "AddressTablePriv::updateEntry: Warning: Got CT_NEW, but entry is already in model",
                                           "AddressTablePriv::updateEntry: Warning: Got CT_UPDATED, but entry is not in model",
                                           "AddressTablePriv::updateEntry: Warning: Got CT_DELETED, but entry is not in model",
                                       }));
    }
    // Texts that differ in case are distinct rows, in code-unit order.
    table->updateEntry("zzCase", "lower", false, "send", wallet::CT_NEW);
    // Code units put "Z" (90) before "z" (122). A comparison that ignored case would take the two
    // texts for one entry and refuse the second. The strings are no addresses at all, which shows
    // that updateEntry does not parse what it is given.
    table->updateEntry("ZZCASE", "upper", false, "send", wallet::CT_NEW);
    EXPECT_LT(table->rowOfAddress("ZZCASE"), table->rowOfAddress("zzCase"));
    // The update goes to the exact text only, so this row turns into a receiving one while its
    // lower-case twin keeps its label.
    table->updateEntry("ZZCASE", "", false, "receive", wallet::CT_UPDATED);
    EXPECT_EQ(RowOf(*table, "ZZCASE")->type.toString(), "R");
    EXPECT_EQ(RowOf(*table, "zzCase")->edit_label, "lower");
    table->updateEntry("zzCase", "", false, "send", wallet::CT_DELETED);
    // The row is a receiving one by now, yet a delete with the purpose "send" removes it: the
    // address alone finds the entry. Both rows go because the wallet never had them.
    table->updateEntry("ZZCASE", "", false, "send", wallet::CT_DELETED);
    EXPECT_EQ(table->rowOfAddress("zzCase"), -1);

    // The key-hash-only table: legacy destinations only, but later
    // notifications of every kind are inserted.
    {
        // A second table over the same wallet model, filtered when it is loaded. The two have
        // separate rows, so the direct update below does not touch the main table.
        AddressTableModel pk_only(book.model.get(), true);
        // Declared after the table, so it is destroyed first. In fatal mode an inconsistent row
        // change ends the process at the place where it happens.
        QAbstractItemModelTester pk_tester(&pk_only, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (int row = 0; row < pk_only.rowCount(); ++row) {
            const CTxDestination dest = DecodeDestination(pk_only.index(row, 1).data().toString().toStdString());
            EXPECT_TRUE(std::holds_alternative<PKHash>(dest)) << pk_only.index(row, 1).data().toString().toStdString();
        }
        // These two lookups also show that the loop above had rows to look at, since it would pass
        // on an empty table.
        EXPECT_GE(pk_only.rowOfAddress(legacy), 0);
        EXPECT_GE(pk_only.rowOfAddress(shop), 0);
        EXPECT_EQ(pk_only.rowOfAddress(segwit), -1);
        // The filter is not applied to updates, so a segwit address that was left out at load is
        // now accepted.
        pk_only.updateEntry(segwit, "", true, "receive", wallet::CT_NEW);
        EXPECT_GE(pk_only.rowOfAddress(segwit), 0);
        // The wallet model's own table keeps listing every kind.
        EXPECT_GE(table->rowOfAddress(taproot), 0);
    }

    // Confidential forms: a new receiving address with a blinding key is
    // listed in its longer confidential form; a sending row re-pointed to
    // the confidential form of its own destination is no change.
    {
        const QString plain_fresh = table->addEntry(AddressTableModel::ReceiveTag, "plain", "", OutputType::BECH32, false);
        // The last argument asks for a blinding key. Both calls use the same output type, so the
        // difference in length comes from the confidential form and not from the kind of address.
        const QString confidential = table->addEntry(AddressTableModel::ReceiveTag, "blinded", "", OutputType::BECH32, true);
        ASSERT_FALSE(confidential.isEmpty());
        EXPECT_GT(confidential.size(), plain_fresh.size());
        ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(confidential) >= 0; }));
        EXPECT_EQ(RowOf(*table, confidential)->edit_label, "blinded");
        CTxDestination blinded = DecodeDestination(shop.toStdString());
        // Only the blinding key is added and the key hash stays as it was, so the address text
        // changes but the destination behind it does not. The get would throw if shop were not a
        // key-hash address.
        std::get<PKHash>(blinded).blinding_pubkey = CPubKey(ParseHexBytes("02f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9"));
        const QString shop_confidential = QString::fromStdString(EncodeDestination(blinded));
        ASSERT_NE(shop_confidential, shop);
        EXPECT_FALSE(table->setData(table->index(table->rowOfAddress(shop), 1), shop_confidential, Qt::EditRole));
        EXPECT_EQ(table->editStatus(), AddressTableModel::EditNoChange);
    }

    // Random notifications into a table of its own (it gets none from the
    // wallet): the rows always equal a sorted reference, and the model
    // tester sees every change.
    {
        // Tables share no rows, so thousands of made-up entries stay out of the main one.
        AddressTableModel fuzz(book.model.get(), true);
        QAbstractItemModelTester fuzz_tester(&fuzz, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // A map of QString sorts by code units, the order the table promises, so the two can be
        // compared row by row at the end.
        std::map<QString, std::pair<QString, QVariant>> reference;
        for (int row = 0; row < fuzz.rowCount(); ++row) {
            // The table is not empty at the start, as it loads the wallet's key-hash entries. The
            // reference has to begin with the same rows.
            reference[fuzz.index(row, 1).data().toString()] = {fuzz.index(row, 0).data(Qt::EditRole).toString(),
                                                               fuzz.index(row, 0).data(AddressTableModel::TypeRole)};
        }
        // Covers each branch of kindForPurpose, plus a non-ASCII text. The draw below takes the
        // remainder by seven, so that number has to change with this list.
        const QString purposes[] = {"send", "receive", "unknown", "", "refund", "Send", QString::fromUtf8("\xc3\xbc")};
        // The fixed seed gives the same sequence in each run, so a failure can be repeated.
        std::mt19937 rng(0x5eed);
        // Nine characters and lengths of one to three give 9 + 81 + 729 = 819 addresses for 3000
        // steps, so the same ones come up again and updates and deletes find rows. The upper and
        // lower case pairs and the wildcard characters would expose a lookup by pattern or without
        // regard to case.
        const QString alphabet = "aAbB1*?[\\";
        // Many steps do not fit the cache and would each print a warning. The lines are collected
        // only to keep them out of the output.
        WarningLog quiet;
        for (int step = 0; step < 3000; ++step) {
            QString address;
            const int length = 1 + int(rng() % 3);
            for (int i = 0; i < length; ++i) address += alphabet[int(rng() % alphabet.size())];
            const QString label = QString::number(rng() % 5);
            const bool mine = rng() % 2;
            const QString& purpose = purposes[rng() % 7];
            // Four values for three known states, so at least one of them has to be ignored by the
            // table.
            const int status = int(rng() % 4);
            fuzz.updateEntry(address, label, mine, purpose, status);
            // Taken before the reference changes, so at most one of the three conditions below
            // holds in a step. A new entry that exists and an update or delete of a missing one
            // leave the reference as it is, just as the table has to.
            const bool present = reference.count(address) > 0;
            const AddressTableEntry::Kind kind = AddressTableModel::kindForPurpose(purpose, mine);
            const QVariant tag = kind == AddressTableEntry::Sending ? QVariant(QString("S"))
                                 : kind == AddressTableEntry::Receiving ? QVariant(QString("R")) : QVariant();
            if (status == wallet::CT_NEW && !present) reference[address] = {label, tag};
            if (status == wallet::CT_UPDATED && present) reference[address] = {label, tag};
            if (status == wallet::CT_DELETED && present) reference.erase(address);
        }
        // Stops on a mismatch, because the loop below reads one table row for each reference
        // entry.
        ASSERT_EQ(fuzz.rowCount(), int(reference.size()));
        int row = 0;
        for (const auto& [address, entry] : reference) {
            EXPECT_EQ(fuzz.index(row, 1).data().toString(), address);
            EXPECT_EQ(fuzz.index(row, 0).data(Qt::EditRole).toString(), entry.first);
            EXPECT_EQ(fuzz.index(row, 0).data(AddressTableModel::TypeRole), entry.second);
            ++row;
        }
    }

    // A locked (legacy) wallet with its key pool used up: the new receiving
    // address asks for an unlock; a refusal gives EditUnlockFailed, an
    // unlock gives the address and the wallet is locked again after.
    CreateWallet(node, "old", /*descriptors=*/false);
    // Encrypting leaves the wallet locked, which the check on the encryption state below confirms
    // before anything depends on it.
    Command(node, "old", "encryptwallet", Args({"hunter2"}));
    std::unique_ptr<interfaces::Wallet> old_wallet = TakeWallet(node.Node(), "old");
    ASSERT_TRUE(old_wallet);
    // Shares the client model and the style with the book, so this model has to be destroyed
    // before the book's parts are.
    auto old_model = std::make_unique<WalletModel>(std::move(old_wallet), book.client, book.style.get());
    AddressTableModel* old_table = old_model->addressTableModel();
    QAbstractItemModelTester old_tester(old_table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(old_model->encryptionState(), WalletModel::Locked);
    int unlock_requests = 0;
    bool answer_unlock = false;
    // The lambda runs inside addEntry while the request is being made. Returning without unlocking
    // plays the user who refuses, and unlocking lets the same call carry on.
    QObject::connect(old_model.get(), &WalletModel::requireUnlock, [&] {
        ++unlock_requests;
        if (answer_unlock) old_model->setLocked(false, "hunter2");
    });
    QString locked_fresh;
    // Keys still in the pool are handed out without an unlock, so the number of successes is not
    // known beforehand. The loop ends at the first request, with five attempts as the limit.
    for (int attempt = 0; attempt < 5 && unlock_requests == 0; ++attempt) {
        locked_fresh = old_table->addEntry(AddressTableModel::ReceiveTag, "locked", "", OutputType::LEGACY);
    }
    ASSERT_EQ(unlock_requests, 1) << "the key pool did not run dry";
    // This is the result of the attempt that met the refusal, as the loop stopped right after it.
    EXPECT_EQ(locked_fresh, "");
    EXPECT_EQ(old_table->editStatus(), AddressTableModel::EditUnlockFailed);
    answer_unlock = true;
    locked_fresh = old_table->addEntry(AddressTableModel::ReceiveTag, "locked", "", OutputType::LEGACY);
    // Exactly one more request: the wallet does not ask again once it has been unlocked.
    EXPECT_EQ(unlock_requests, 2);
    EXPECT_FALSE(locked_fresh.isEmpty());
    EXPECT_EQ(old_table->editStatus(), AddressTableModel::EditOk);
    // The unlock lasts for the one call, so a user who gives the passphrase for an address does
    // not leave the wallet open.
    EXPECT_EQ(old_model->encryptionState(), WalletModel::Locked);
    ASSERT_TRUE(ProcessEventsUntil([&] { return old_table->rowOfAddress(locked_fresh) >= 0; }));
    EXPECT_EQ(RowOf(*old_table, locked_fresh)->edit_label, "locked");

    // The second model goes first because it uses the book's client and style, and the node stops
    // last, after both wallets have been let go.
    old_model.reset();
    book.model.reset();
    node.Shutdown();
}

// Uses a wallet built by hand on a store that fails on command, since an ordinary wallet of the
// node gives no way to refuse a chosen write.
TEST(AddressTableOnRegtestNode, RefusedStoreKeepsTheSendingEntry)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const testutil::TempDir dir("korvane_test_qt_addrfail");
    std::shared_ptr<wallet::CWallet> core = wallet_test::MakeDescriptorWallet(nullptr, dir.path(), "failing", /*failing=*/true);
    ASSERT_TRUE(core);
    // The cast is not checked and holds only because the wallet was made with the failing store.
    // The reference points into the database owned by core, so it must not outlive core.
    auto& plan = static_cast<wallet_test::FailingDatabase&>(core->GetDatabase()).plan;
    wallet::WalletContext* context = node.Node().walletLoader().context();
    ASSERT_TRUE(context);
    // The wallet was not loaded by the node, so it is wrapped by hand. Core is kept here as well,
    // which keeps the plan reachable through the whole test.
    AddressBookModels book(node.Node(), interfaces::MakeWallet(*context, core));
    AddressTableModel* const table = book.table;

    const QString old_address = OutsideAddress(0x01);
    // This first entry has to be stored normally, so the failure is set up only after its row has
    // arrived.
    ASSERT_EQ(table->addEntry(AddressTableModel::SendTag, "shop", old_address, OutputType::BECH32), old_address);
    ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(old_address) >= 0; }));

    // The next write is refused: the re-point answers false and the old
    // entry stays, in the wallet and in the table.
    plan.fail_write_at = plan.writes + 1;
    // The plan counts writes from one: with 4 done so far, number 5 would be refused, which is the
    // first one the re-point makes.
    const QString refused_address = OutsideAddress(0x02);
    EXPECT_FALSE(table->setData(table->index(table->rowOfAddress(old_address), 1), refused_address, Qt::EditRole));
    // The refused write was reached, and no further write was tried after it. Without this check a
    // re-point that never got to the store would pass as well.
    EXPECT_EQ(plan.writes, plan.fail_write_at);
    // A change announced in spite of the refusal would be queued by now, and it has to reach the
    // table before the checks below mean anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(table->labelOfAddress(old_address), "shop");
    EXPECT_EQ(table->purposeOfAddress(old_address), "send");
    EXPECT_GE(table->rowOfAddress(old_address), 0);

    // With the store writing again an edit goes through.
    plan.fail_write_at = 0;
    // A third address, so that this edit cannot be confused with anything the refused one might
    // have left behind.
    const QString new_address = OutsideAddress(0x03);
    EXPECT_TRUE(table->setData(table->index(table->rowOfAddress(old_address), 1), new_address, Qt::EditRole));
    ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(new_address) >= 0 && table->rowOfAddress(old_address) < 0; }));
    EXPECT_EQ(table->labelOfAddress(new_address), "shop");

    // First the model that uses the wallet, then the test's own hold on it, and the node last. The
    // plan reference is dead once core has been released.
    book.model.reset();
    core.reset();
    node.Shutdown();
}
