// Real wallets of the in-process regtest node for the receive and coin
// tests: the node, a client model over it, and wallet models made straight
// from the loader (no wallet controller), each owning its wallet's handle.
// One node per process (see regtest_node.h): a test that finds one ran
// before skips itself.
#ifndef KORVANE_TEST_QT_RECEIVE_WALLETS_H
#define KORVANE_TEST_QT_RECEIVE_WALLETS_H

#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <test/qt/regtest_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/wallet_node.h>

#include <interfaces/wallet.h>
#include <key.h>
#include <script/destination_io.h>
#include <wallet/wallet.h>
#include <wallet/records.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ReceiveWallets
{
public:
    explicit ReceiveWallets(std::vector<std::string> options = {}) : m_node(WithDefaults(std::move(options))) {}
    ~ReceiveWallets()
    {
        m_client.reset();
        m_options.reset();
        m_node.Shutdown();
    }

    /** False (and a failure) when the node did not start. */
    bool Start()
    {
        std::string error;
        if (!m_node.Start(error)) {
            ADD_FAILURE() << error;
            return false;
        }
        m_style.reset(PlatformStyle::Instantiate(QStringLiteral("other")));
        m_options = std::make_unique<OptionsModel>();
        m_client = std::make_unique<ClientModel>(m_node.Node(), m_options.get());
        return true;
    }

    /** A new descriptor wallet's handle through the loader. */
    std::unique_ptr<interfaces::Wallet> CreateHandle(const std::string& name, uint64_t flags = wallet::WALLET_FLAG_DESCRIPTORS,
                                                     const SecureString& passphrase = SecureString())
    {
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        auto handle = m_node.Node().walletLoader().createWallet(name, passphrase, flags, error, warnings);
        EXPECT_TRUE(handle) << error.untranslated;
        return handle;
    }
    std::unique_ptr<interfaces::Wallet> LoadHandle(const std::string& name)
    {
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        auto handle = m_node.Node().walletLoader().loadWallet(name, error, warnings);
        EXPECT_TRUE(handle) << error.untranslated;
        return handle;
    }
    std::unique_ptr<WalletModel> Model(std::unique_ptr<interfaces::Wallet> handle)
    {
        return std::make_unique<WalletModel>(std::move(handle), *m_client, m_style.get());
    }

    /** A new bech32 address of the wallet with that label. */
    static std::string NewAddress(interfaces::Wallet& wallet, const std::string& label = "", OutputType type = OutputType::BECH32)
    {
        CTxDestination dest;
        EXPECT_TRUE(wallet.getNewDestination(type, label, dest, /*add_blinding_key=*/false));
        return EncodeDestination(dest);
    }
    /** Mines blocks paying address and waits until the wallet has seen the tip. */
    void Mine(interfaces::Wallet& wallet, int blocks, const std::string& address)
    {
        const UniValue hashes = m_node.Rpc("generatetoaddress", Args({blocks, address}));
        const uint256 tip = uint256S(hashes[hashes.size() - 1].get_str());
        ASSERT_TRUE(ProcessEventsUntil([&] { return wallet.wallet()->GetLastBlockHash() == tip; }));
    }

    WalletRegtestNode& Node() { return m_node; }
    ClientModel& Client() { return *m_client; }
    OptionsModel& Options() { return *m_options; }
    const PlatformStyle* Style() const { return m_style.get(); }

private:
    static std::vector<std::string> WithDefaults(std::vector<std::string> options)
    {
        options.emplace_back("-server=0");
        return options;
    }

    ECCVerifyHandle m_verify;
    WalletRegtestNode m_node;
    std::unique_ptr<const PlatformStyle> m_style;
    std::unique_ptr<OptionsModel> m_options;
    std::unique_ptr<ClientModel> m_client;
};

#endif // KORVANE_TEST_QT_RECEIVE_WALLETS_H
