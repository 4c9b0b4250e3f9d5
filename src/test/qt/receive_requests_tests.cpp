// The stored payment requests: the record format (every field round trips,
// the 2106 cut, bytes cut at every field, bad length prefixes, trailing
// bytes, random bytes), and the model on real wallets of the in-process
// regtest node: ids, a malformed and an id-0 record among good ones, the
// largest id, sorting, renaming, removal and the records read back after
// the wallet is reopened; refused writes through a wallet whose store
// refuses the nth write or erase. Qt's model tester watches every change.
#include <qt/recentrequeststablemodel.h>
#include <test/qt/receive_wallets.h>

#include <test/primitives/robustness.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/failing_batch.h>
#include <test/util/wallet/wallet_fixture.h>

#include <outputtype.h>
#include <script/destination_io.h>
#include <serialize.h>
#include <streams.h>
#include <wallet/context.h>
#include <wallet/wallet.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace {

RequestRecord SampleRecord()
{
    RequestRecord record;
    record.version = 7;
    record.id = 42;
    record.date = QDateTime::fromSecsSinceEpoch(1700000000);
    record.recipient.address = "rgt1qexampleaddress";
    record.recipient.label = QString::fromUtf8("Läbel \"quoted\"");
    record.recipient.amount = 123456789;
    record.recipient.message = "a message";
    record.recipient.payment_request = std::string("\x00\x01\xff raw", 7);
    record.recipient.authenticated_merchant = "merchant";
    record.recipient.version = 3;
    record.recipient.subtract_fee_from_amount = true;
    return record;
}

std::string Compact(uint64_t n)
{
    CDataStream s(SER_STORAGE, 250207);
    WriteCompactSize(s, n);
    return s.str();
}

void ExpectSameRecord(const RequestRecord& a, const RequestRecord& b)
{
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.date.toSecsSinceEpoch(), b.date.toSecsSinceEpoch());
    EXPECT_EQ(a.recipient.address, b.recipient.address);
    EXPECT_EQ(a.recipient.label, b.recipient.label);
    EXPECT_EQ(a.recipient.amount, b.recipient.amount);
    EXPECT_EQ(a.recipient.message, b.recipient.message);
    EXPECT_EQ(a.recipient.payment_request, b.recipient.payment_request);
    EXPECT_EQ(a.recipient.authenticated_merchant, b.recipient.authenticated_merchant);
    EXPECT_EQ(a.recipient.version, b.recipient.version);
}

CTxDestination NewDestination(interfaces::Wallet& wallet, const std::string& label, OutputType type = OutputType::BECH32)
{
    CTxDestination dest;
    EXPECT_TRUE(wallet.getNewDestination(type, label, dest, false));
    return dest;
}

RequestRecord RecordFor(const CTxDestination& dest, int64_t id, const QString& label, int64_t seconds)
{
    RequestRecord record;
    record.id = id;
    record.date = QDateTime::fromSecsSinceEpoch(seconds);
    record.recipient.address = QString::fromStdString(EncodeDestination(dest));
    record.recipient.label = label;
    return record;
}

} // namespace

TEST(RequestRecordFormat, FieldsRoundTripAndTheLayoutIsFixed)
{
    const RequestRecord record = SampleRecord();
    const std::string bytes = SerializeRequestRecord(record);
    const std::optional<RequestRecord> back = ParseRequestRecord(bytes);
    ASSERT_TRUE(back);
    ExpectSameRecord(record, *back);
    EXPECT_FALSE(back->recipient.subtract_fee_from_amount) << "the in-memory flag is not stored";

    // version 4, id 8, date 4, recipient version 4, then the texts.
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x07\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(4, 8), std::string("\x2a\x00\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(bytes.substr(12, 4), std::string("\x00\xf1\x53\x65", 4)); // 1700000000
    EXPECT_EQ(bytes.substr(16, 4), std::string("\x03\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(20, 1), std::string(1, char(19)));

    // Trailing bytes are ignored.
    const std::optional<RequestRecord> trailing = ParseRequestRecord(bytes + "extra");
    ASSERT_TRUE(trailing);
    ExpectSameRecord(record, *trailing);

    // The date keeps its low 32 bits: 2106-02-07 06:28:16 UTC reads back
    // 2^32 seconds earlier.
    RequestRecord late = record;
    late.date = QDateTime::fromSecsSinceEpoch(4294967296LL + 5);
    EXPECT_EQ(ParseRequestRecord(SerializeRequestRecord(late))->date.toSecsSinceEpoch(), 5);
    late.date = QDateTime::fromSecsSinceEpoch(4294967295LL);
    EXPECT_EQ(ParseRequestRecord(SerializeRequestRecord(late))->date.toSecsSinceEpoch(), 4294967295LL);

    // Non-UTF-8 texts load (as replacement characters), never fail.
    std::string raw = bytes;
    raw[21] = '\xff';
    EXPECT_TRUE(ParseRequestRecord(raw));
}

TEST(RequestRecordFormat, MalformedBytesFailCleanly)
{
    const std::string bytes = SerializeRequestRecord(SampleRecord());
    // Cut anywhere before the last byte of the merchant text: no record.
    for (size_t length = 0; length < bytes.size(); ++length) {
        std::string error;
        EXPECT_FALSE(ParseRequestRecord(bytes.substr(0, length), &error)) << length;
        EXPECT_FALSE(error.empty());
    }
    const std::string head = bytes.substr(0, 20);
    struct Case {
        std::string prefix;
        std::string error;
    };
    const std::vector<Case> cases{
        {std::string("\xfd\x10\x00", 3), "non-canonical ReadCompactSize()"},
        {std::string("\xfe\x10\x00\x00\x00", 5), "non-canonical ReadCompactSize()"},
        {Compact(33554432 + 1), "ReadCompactSize(): size too large"},
        {Compact(33554432), "CDataStream::read(): end of data"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseRequestRecord(head + c.prefix + "abc", &error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // Random and mutated bytes parse or fail, nothing else.
    robustness::ExerciseWith(std::vector<unsigned char>(bytes.begin(), bytes.end()), [](const std::vector<unsigned char>& b) {
        const std::string text(b.begin(), b.end());
        const std::optional<RequestRecord> parsed = ParseRequestRecord(text);
        if (parsed) (void)SerializeRequestRecord(*parsed);
    });
}

TEST(RecentRequestsOnRegtestWallet, StoredRecordsIdsSortingRenameRemoveAndReopen)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ReceiveWallets wallets;
    ASSERT_TRUE(wallets.Start());
    const std::string name = "requests";
    std::vector<CTxDestination> dests;
    {
        std::unique_ptr<interfaces::Wallet> handle = wallets.CreateHandle(name);
        ASSERT_TRUE(handle);
        for (int i = 0; i < 5; ++i) dests.push_back(NewDestination(*handle, "book " + std::to_string(i)));
        // Ids 3, 9 and 5; one record with id 0; one malformed record; all
        // stored through the wallet itself, which keeps any bytes.
        ASSERT_TRUE(handle->setAddressReceiveRequest(dests[0], "3", SerializeRequestRecord(RecordFor(dests[0], 3, "Zeta", 1000))));
        ASSERT_TRUE(handle->setAddressReceiveRequest(dests[1], "9", SerializeRequestRecord(RecordFor(dests[1], 9, "alpha", 3000))));
        ASSERT_TRUE(handle->setAddressReceiveRequest(dests[2], "5", SerializeRequestRecord(RecordFor(dests[2], 5, "", 2000))));
        ASSERT_TRUE(handle->setAddressReceiveRequest(dests[3], "0", SerializeRequestRecord(RecordFor(dests[3], 0, "zero", 4000))));
        const std::string good = SerializeRequestRecord(RecordFor(dests[4], 77, "cut", 5000));
        ASSERT_TRUE(handle->setAddressReceiveRequest(dests[4], "77", good.substr(0, good.size() - 3)));
    }
    wallets.Node().Rpc("unloadwallet", Args({name}));
    std::unique_ptr<WalletModel> model = wallets.Model(wallets.LoadHandle(name));
    RecentRequestsTableModel* requests = model->recentRequestsTableModel();
    ASSERT_TRUE(requests);
    QAbstractItemModelTester tester(requests, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(requests->rowCount(), 3) << "the malformed and the id-0 record are left out";
    EXPECT_EQ(requests->highestId(), 9);
    EXPECT_NE(wallets.Node().Base().DebugLogText().find("1 stored payment request(s) could not be read"), std::string::npos);

    // Columns, roles and headers.
    EXPECT_EQ(requests->columnCount(), 3);
    EXPECT_EQ(requests->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Date");
    EXPECT_EQ(requests->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Label");
    EXPECT_EQ(requests->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Address");
    EXPECT_FALSE(requests->headerData(3, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(requests->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(requests->data(requests->index(0, 3), Qt::DisplayRole).isValid());
    EXPECT_FALSE(requests->data(requests->index(0, 1), Qt::ToolTipRole).isValid());
    EXPECT_TRUE(requests->flags(requests->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(requests->flags(requests->index(0, 0)) & Qt::ItemIsEditable);

    // Sort orders: the label in code-unit order ("Zeta" before "alpha").
    const auto labels = [&] {
        QStringList out;
        for (int row = 0; row < requests->rowCount(); ++row) out << requests->data(requests->index(row, 1), Qt::EditRole).toString();
        return out;
    };
    requests->sort(RecentRequestsTableModel::Label, Qt::AscendingOrder);
    EXPECT_EQ(labels(), (QStringList{"", "Zeta", "alpha"}));
    requests->sort(RecentRequestsTableModel::Label, Qt::DescendingOrder);
    EXPECT_EQ(labels(), (QStringList{"alpha", "Zeta", ""}));
    requests->sort(RecentRequestsTableModel::Date, Qt::DescendingOrder);
    EXPECT_EQ(labels(), (QStringList{"alpha", "", "Zeta"}));
    requests->sort(7, Qt::AscendingOrder);
    EXPECT_EQ(requests->requestAt(0).id, 3);
    EXPECT_EQ(requests->requestAt(2).id, 9);
    // An empty label shows "(no label)" but edits as empty.
    requests->sort(RecentRequestsTableModel::Date, Qt::DescendingOrder);
    EXPECT_EQ(requests->data(requests->index(1, 1), Qt::DisplayRole).toString(), "(no label)");
    EXPECT_EQ(requests->data(requests->index(1, 1), Qt::EditRole).toString(), "");

    // A new request takes id 10 and shows at row 0 with every field.
    SendCoinsRecipient fresh;
    fresh.address = QString::fromStdString(EncodeDestination(NewDestination(model->wallet(), "fresh")));
    fresh.label = "fresh";
    fresh.amount = 5000;
    fresh.message = "pay me";
    fresh.payment_request = std::string("\x01\x02", 2);
    fresh.authenticated_merchant = "shop";
    QSignalSpy inserted(requests, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(requests->storeNewRequest(fresh));
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(requests->rowCount(), 4);
    EXPECT_EQ(requests->requestAt(0).id, 10);
    EXPECT_EQ(requests->requestAt(0).recipient.message, "pay me");

    // Renaming: trimmed; the same label again writes nothing and is true.
    const QModelIndex label_cell = requests->index(0, RecentRequestsTableModel::Label);
    ASSERT_TRUE(requests->setData(label_cell, "  renamed \t", Qt::EditRole));
    EXPECT_EQ(requests->data(label_cell, Qt::EditRole).toString(), "renamed");
    std::string book_label;
    ASSERT_TRUE(model->wallet().getAddress(DecodeDestination(fresh.address.toStdString()), &book_label, nullptr, nullptr));
    EXPECT_EQ(book_label, "renamed");
    EXPECT_TRUE(requests->setData(label_cell, "renamed", Qt::EditRole));
    EXPECT_FALSE(requests->setData(requests->index(0, 0), "x", Qt::EditRole));
    EXPECT_FALSE(requests->setData(label_cell, "x", Qt::DisplayRole));

    // Removal of the row with id 5 erases its record.
    int row_of_5 = -1;
    for (int row = 0; row < requests->rowCount(); ++row) {
        if (requests->requestAt(row).id == 5) row_of_5 = row;
    }
    ASSERT_GE(row_of_5, 0);
    EXPECT_FALSE(requests->removeRows(0, 0));
    EXPECT_FALSE(requests->removeRows(3, 2));
    ASSERT_TRUE(requests->removeRows(row_of_5, 1));
    EXPECT_EQ(requests->rowCount(), 3);

    // Reopened: the same requests, every field as stored.
    const RequestRecord stored_fresh = requests->requestAt(0);
    model.reset();
    wallets.Node().Rpc("unloadwallet", Args({name}));
    model = wallets.Model(wallets.LoadHandle(name));
    requests = model->recentRequestsTableModel();
    ASSERT_EQ(requests->rowCount(), 3);
    EXPECT_EQ(requests->highestId(), 10);
    const RequestRecord* reread = nullptr;
    for (int row = 0; row < requests->rowCount(); ++row) {
        if (requests->requestAt(row).id == 10) reread = &requests->requestAt(row);
    }
    ASSERT_TRUE(reread);
    ExpectSameRecord(stored_fresh, *reread);
    EXPECT_EQ(reread->recipient.label, "renamed");

    // A record at the largest id loads; a new request then is refused.
    ASSERT_TRUE(model->wallet().setAddressReceiveRequest(dests[4], std::to_string(std::numeric_limits<int64_t>::max()),
                                                         SerializeRequestRecord(RecordFor(dests[4], std::numeric_limits<int64_t>::max(), "max", 6000))));
    model.reset();
    wallets.Node().Rpc("unloadwallet", Args({name}));
    model = wallets.Model(wallets.LoadHandle(name));
    requests = model->recentRequestsTableModel();
    EXPECT_EQ(requests->rowCount(), 4);
    EXPECT_EQ(requests->highestId(), std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(requests->storeNewRequest(fresh));
    EXPECT_EQ(requests->rowCount(), 4);

    model.reset();
    wallets.Node().Rpc("unloadwallet", Args({name}));
}

TEST(RecentRequestsOnRegtestWallet, RefusedWritesChangeNothingTheyShouldNot)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ReceiveWallets wallets;
    ASSERT_TRUE(wallets.Start());
    // Held before the wallet, so that the folder goes after it.
    const testutil::TempDir folder("korvane_test_qt_requests_refused");
    const fs::path& dir = folder.path();
    std::shared_ptr<wallet::CWallet> core = wallet_test::MakeDescriptorWallet(nullptr, dir, "refusing", /*failing=*/true);
    ASSERT_TRUE(core);
    auto& plan = static_cast<wallet_test::FailingDatabase&>(core->GetDatabase()).plan;
    wallet::WalletContext& context = *wallets.Node().Node().walletLoader().context();
    std::unique_ptr<WalletModel> model = wallets.Model(interfaces::MakeWallet(context, core));
    RecentRequestsTableModel* requests = model->recentRequestsTableModel();
    QAbstractItemModelTester tester(requests, QAbstractItemModelTester::FailureReportingMode::Fatal);

    std::vector<SendCoinsRecipient> recipients;
    for (int i = 0; i < 4; ++i) {
        SendCoinsRecipient r;
        r.address = QString::fromStdString(EncodeDestination(NewDestination(model->wallet(), "r" + std::to_string(i))));
        r.label = QString("label %1").arg(i);
        recipients.push_back(r);
    }
    // A refused store shows nothing and still uses its id.
    plan.fail_write_at = plan.writes + 1;
    EXPECT_FALSE(requests->storeNewRequest(recipients[0]));
    EXPECT_EQ(requests->rowCount(), 0);
    EXPECT_EQ(requests->highestId(), 1);
    for (int i = 1; i < 4; ++i) ASSERT_TRUE(requests->storeNewRequest(recipients[i]));
    EXPECT_EQ(requests->requestAt(2).id, 2);
    EXPECT_EQ(requests->requestAt(0).id, 4);

    // A destination without an address-book entry counts as a refusal.
    SendCoinsRecipient outside;
    outside.address = QString::fromStdString(EncodeDestination(PKHash()));
    EXPECT_FALSE(requests->storeNewRequest(outside));
    EXPECT_EQ(requests->rowCount(), 3);

    // A rename whose record write is refused keeps the old label.
    const QModelIndex cell = requests->index(0, RecentRequestsTableModel::Label);
    plan.fail_write_at = plan.writes + 1;
    EXPECT_FALSE(requests->setData(cell, "new name", Qt::EditRole));
    EXPECT_EQ(requests->data(cell, Qt::EditRole).toString(), "label 3");
    // A rename whose address-book write is refused keeps it too.
    plan.fail_write_at = plan.writes + 2;
    EXPECT_FALSE(requests->setData(cell, "new name", Qt::EditRole));
    EXPECT_EQ(requests->data(cell, Qt::EditRole).toString(), "label 3");
    plan.fail_write_at = 0;

    // Removing rows 0..2 with the second erasure refused: row 0 goes (its
    // record is erased), the others stay.
    plan.fail_erase_at = plan.erases + 2;
    EXPECT_FALSE(requests->removeRows(0, 3));
    ASSERT_EQ(requests->rowCount(), 2);
    EXPECT_EQ(requests->requestAt(0).id, 3);
    EXPECT_EQ(requests->requestAt(1).id, 2);
    plan.fail_erase_at = 0;
    EXPECT_TRUE(requests->removeRows(0, 2));
    EXPECT_EQ(requests->rowCount(), 0);
    model.reset();
}
