// The Marlith chains: the federated main network "zizovova1", its local
// test variant "rerarevi1vide" and the public test network
// "redoredarevuza". None runs proof of stake or anchoring.
//
// Their federation, peg-in, peg-out authorisation and signing keys are
// points chosen without a secret (each x is the first SHA-256 of
// "<label>:<n>", n counting from 0, that lies on the curve, with the even y):
// no one can sign for them, so these networks cannot produce blocks or
// release pegged coins from this tree. Seed names lie under the reserved
// .example domain and fixed seeds in the documentation range 2001:db8::/32.
#include <chainparams_chains.h>

#include <chainparams_globals.h>
#include <chainparams_internal.h>
#include <common/args.h>
#include <crypto/check.h>
#include <issuance.h>
#include <primitives/chainmode.h>
#include <tinyformat.h>
#include <util/strencodings.h>

namespace {

// Labels "zizovova1 federation key <i>", i from 1.
constexpr const char* FEDERATION_KEYS[] = {
    "023abd6643cb2a11d4659be1d9565f68174b0d5c9c9df0ffa8f4ec7549af1aae04",
    "02999a7a8baba4245c8ee21c65eb1f1e5cd9776eb6b8519fa5da11e93715a7d1f3",
    "02b9cdd2d7e6012397c26d823a754ce09bc254ad3a80418db748c08b16f1a17f1f",
    "02072c01f3f0d350e4c7e16aba94e290ba2a8705bc16e7225356baa08076a6df66",
    "024d91f01046402da20633f011934ceedd02ea2bdbb2aa57f451aeb9755ea06c5a",
    "023cb0848f40abbd9ea59eaf94052b2694ed399f31b75cdbdd23b90656013d610e",
    "02a2978f467bb27f765e7e5c48f8b335cbb87d269c7622ebfb0c33f86cd858516a",
    "02e449ad1dacbef4a4c1cc7c776332e5146b04d410f082a828592284e32225618a",
    "02617f92037267e54b9a08827019737e40713ae6fa13b1ac333740299856c6210b",
    "02c074d1d3146f21e31ec3a1ca5a95defaf5013db1ee4479db852a49709a773c26",
    "024c9ee14dc9f7b9581b8e0cb518cb4bf017455565afca074f38627ba448762254",
    "028027ac11b8732efd658e3148b0bba263e32f8fb2886bbd79f63b6932151fadf0",
    "021c5028ceea100404bdd1f04480068580db91f3608e64774857765812222cdc58",
    "02d7ed93d9daaa414f2fe282ceb6c198921b62864091ea92b0dfc6a90b59815b63",
    "0224a9e0f35fb25a8cf39a6a62ede4400fc0ca23e7d7647b4cef7f51acde3d8f65",
};
// Labels "zizovova1 emergency key <i>", i from 1.
constexpr const char* EMERGENCY_KEYS[] = {
    "0260ee519f9783bd90946a64d1142156c40f486092dd20aaac5718c8b91dd9a0c8",
    "02aa16a87ef90528c0a5a90a146eccb20c7cfa26d527c0e5bc36df575d7fae81eb",
    "02a23d35b609a9e17e8656a5ffe671cac3676c7a69933a7130f2cd55ab1cbbdfe2",
};
// Labels "zizovova1 pak online key <i>", i from 1.
constexpr const char* PAK_ONLINE_KEYS[] = {
    "02027238e755804b5e3105cd820a19d615a8e6056e9c4f73732e378a4f8f4896a7",
    "02b955c33fc8bf1a40f4b18ffe20a2c6c82e53df1122950ed294c578adb373d44f",
    "023dd7aacb7ef49a72eda8bec3455f22304388a593e82459bea231a89e8ddcd450",
    "02621ecbe0baa60eaf8d91b431dc05cfc3b51e0e3ffd2a8514f150073013642d3a",
    "02b5a31f035db1711e09c860a09af5346ede42cb4e312b351183241417941256af",
    "028754641898e990d4d60d90b1473912235f3e97376ec484c3eda1439575095ef4",
    "02abcabb274228e2d0fd175b18f5b2b75e52a86bb6e59482c8a570b657f2371cbf",
    "02a9961c8e6edda58e870704466f8ebd12f6deb79539a6b4e4aa9ecab440c3a224",
    "023e447a6f6a6d91717a66014192cc048c89f287083839776e9fd45362c60b5171",
    "027937c68fcb2298c3eb4df6cb6b9c592492b8b2688e774fc662023ce023348e2d",
    "0237b00923618f56d698ffe2a08ca7758874845e3616231203a52aa93e896373f8",
    "0210d686e295843a65d7b91435f04177d9c1f1ddf720d7ecbab7749365804e8c50",
    "023a24bdf3e830cff4d5c8a6bdac72968bfd0342580a8947c1344904e325257235",
    "021271ae8d545e02acbf8a5a040fda53994ed65b6fceeeb3702ca16fd6c959cca1",
    "0268af147db8aa407e1ba7318722b08b43107de7e81fb6ea551cd78b5d88ca0634",
    "02e81cc75303f27e74b108ac8fc094372e0e94334154e9e6d9b5943daa2c92f8bf",
    "025e5df80e70a5f4e921d713af88e0319a4783f80b0eaaddd75e36c6c444e69a14",
    "02fcac1c616d25ec00b254c5b4529192c3099fd99abef9b515b53d1a054fab0a77",
    "02f6bea4239c338f9dbaf6ef86847e59e12f13dcc7d84f6692088d9e3d5dd81e55",
    "028a84dfedb3b38867c4d50fb8dd53546eec6f93d17f8be2bb817e8fd0e6e3c8bf",
    "02bed5df54d23f47055a6eba7a7e96f01c267a873d2e7a3ebd56b028393a5c2832",
    "02713781c28d79ccb79ea0bbc62a0b83e11022c901f51ec31eb64bd5e8da5bb846",
    "02e669d1441a42035232155de0f1443509fa1f0955d29ccad01eafd2bb7ec1e02e",
    "022b524904ca44dbf08a6b28f591c1df9cf81443f68c2c96a912abdf2a8e2718fe",
    "026fca2b963142f55e4aa21cc36db4bfe6f77c121b01b0889cf85e543e2a2e4713",
    "02658d393fcdf3574ddbd339d62430d0405769b85bcc3500da6bdf31497c06bb5d",
    "02917df4c0ef414c406ff345248bb9ee2b36c7928c70ae8030ef61f5f10804da34",
    "0244492393ea232c08e84b360ebb6b8dd8319b472a4ea28166125c6c71012e7791",
    "0229342ca9ddb7976402b4820f9d53caf1d835fcd5b5ea05e945f11aad176ef23c",
    "029bab0f9d608798f864eb451fabe3a713ffec8648ca37352a31b5def033a14f2f",
    "02e459aee75d180f4c984ed91dafb91f9c2730b7cb33efdfdc82fd6912cbaad2e2",
    "02153bb161d21b25d3a8bbcfbc4de582713f85d6ac34f94ff37aa4cc3f7c9d6069",
    "0231559445e6277dc2b550cb2bf77becd76a9046a1610ade3f4daeace6a07c4c85",
    "02c065ec0697609c592683cd47d80475039ddaa6853acca2a7fd170f2b0fec7afd",
    "024f3095beec8a66bcc640e83571af199a24aa24b658bef7933cd48e313d697e3e",
    "0286915bd4aff6ed50470dcbdb9f83502bf838de0b0ef2446a5a030eb709e02b75",
    "0200253b291871243584cd0ca340a95794fa3dfa2887f55eca8915387db0b8a642",
    "02e0af6c3ed0e6ab42591c418e0adba6226cb18db84c3427fc7c1eb26cd47976a7",
    "02aeb95712d285a4053005ad8b4ec36e13b81e6f6e45335b65e79a05c30d21410e",
    "02b97f97fad1ee3fa7e738f7ae376e5d1a75afb6eb6fe213732dae88e1ff0418e4",
};
// Labels "zizovova1 pak offline key <i>", i from 1.
constexpr const char* PAK_OFFLINE_KEYS[] = {
    "0216d3138150e9d720299a42f573a6f98b59a39352475a18a99ecc8150cb55da0d",
    "02cd7d896e3551a271448557233ea85155e72972228e8089b763c2bb755dfd1904",
    "02c063d8a51d35543bf38ed024e26712a5fe9fe9e8f317a4d9b516bcd410e6dd43",
    "025b3471be83a229e7f99137138536fb259dbb9d1a60a11a8cd40f2f229380bcd9",
    "020cbc9580d4dc0e79dfb4b3d5866d1f01d24bddb5b5e4565f9f15cefec79b302c",
    "02787f0793c5ebc47c5c1164f9936b40f666163278e3c3bfafee925dd10697ce16",
    "0292e58f09b1a939a8c4a9813e3c57fd5b800a3cb6e0c2f493b0f08979b14e533a",
    "02fb9a8afd45599cd47f3043f113b137d44c4ae344e4367f119e1505eeeb1d759d",
    "02996979ab094e4d618d1e8dc3d58f8d5913f83ca9fc4dcd45b01068814c066b71",
    "02f3ce6cc9a2074adef09c0a8482429788d2d2b67e6111d47ad68bc00a359299de",
    "02552c2f61f7e143487558a449e7c57a75f25dca4e24b4f6e498ccfb1d316f8a39",
    "0201535b826530c8a4d32126f19240a80d89d40c515ef988a5aed1aec101dcf7fb",
    "02cd8e89a39435fa0ff60b61829fecd0bd94fac11436e20d4db1db6d70f89f11d8",
    "02652c2bca4c68bdabbbbcb2dd1941e8cf823b7fae4eca044996719aecfc70ced8",
    "022b92d4b34900f51266a3e7185e25ea2c163f13fb430eba35b7237e728c1ac890",
    "021e4b81064d21434a4ac1666e0823fb7e5de4ca608c72795d6a6923dd33ea96ea",
    "023c21a2239768b813820dc3b4f15e67e702dc871184dbec41eb8834eb484b622f",
    "024ca9ba843067b7e41f951012e33f62acb765d0dd9786d4ee812a8f39bc11f02a",
    "022bb99beb8b9bc9f36215288ecae41ad6ab62c84f93c0de5bd25c58828e1c3deb",
    "026c557f7c9cc400af8a086992c665f06d06e7b1301ab3ea3eea634030be269cf9",
    "02044258b7425d91447cfdde7be9895a83f1a3a344b54e8e32c68a105e941752ad",
    "029605737b97181d5c6a67e9382ba20e9ad3bfaf432a43a6b697d8b67528a75e3e",
    "0272ae883d13b78bd18313c2624b3e13e91481ea3aa021a9d41a6433b9bffaf262",
    "02f61287c72f36ee69694a194de0c631cb31ce5133171cd6ef126284f0df85a17f",
    "0201fa57c2514300bbd7bd21be5d072dbba1933a38944d3d4424a84ab4054f644f",
    "02452f4793bbe2538a019baa6b7f3f08be0efaddf394fd2aa1c4698bd5b932756a",
    "02ca736121613b3209263239bb5ee726350c64a922a466cb4a6823092c88cc3be5",
    "02fb9cd8fea06b82af32232a104ee5d9e18731b303ae658b54939c95d1db4a879c",
    "02e855f3517a3b0608b5e74ea1b0a65a8edc59133cda3e057d65ab8e0045b358be",
    "023627a95e62081caebfcba00ea6e3177466111ed6b05e6d2841f7abc6bbb97ed9",
    "0292432f38a2f51978bf7d0aaa999fc4ee0e2f13f887db01c918f30aac7fb96f9a",
    "02671bae4e8c4281d8323ef60c17fa8539265899721d974e806e802baf7b8e9ada",
    "02e71fa0704a062518c2c778f004d50112030a98057f3addde6eb526f3f70095a3",
    "02fc9dd40839081436768f19128a40f613a6025f329adf2ae05c9024950c2ff32d",
    "021f5934d11fe313671480f3d43da9a16717bb00c48eea13236653f29145cae7f4",
    "026a819c25ded7e057b6f5cc536a438d03cde1edf85c66ef1b3907e7689e16baee",
    "02c8c4c294a604dd56dd95d93b64e9f0544cf3c51611c20a34be5bbd70ba79d0b5",
    "023cb5310f05178cd66c29b6a9a4dcb2e3c6327f79bea79ebb3819703ef9251959",
    "027104d54bc576d12d9c9df6aa8bebc73d759bdc70c661cc0b8f485c5881a167dc",
    "02f03cde688b221d895120061fc4373285c03e15eee3d74a23e26e208f299ed6e8",
};
constexpr const char* REDOREDAREVUZA_SIGNING_KEY = "0206d83d55a3b1d10e22d63ec622c1348129e9937b15765eec9465faf7efcf06e5";
constexpr const char* FEE_DESTINATION_HASH = "439207d192a431c15a26cb517b424118950ad246";

constexpr const char* ZIZOVOVA1_GENESIS_HASH = "77ab619dfe3f8ef11b44c9ae6b54cdbda77c9e6db8c4f92ab0b1565bd98faa8b";
/** The relative lock of the emergency branch of the peg-in script (2-byte push). */
const std::vector<unsigned char> EMERGENCY_LOCK{0xe0, 0x10};

std::vector<unsigned char> Key(const char* hex) { return ParseHexBytes(hex); }

CScript FederationSigningScript()
{
    CScript script = CScript() << OP_11;
    for (const char* key : FEDERATION_KEYS) script << Key(key);
    return script << OP_15 << OP_CHECKMULTISIG;
}

CScript FederationPeginScript()
{
    CScript script = CScript() << OP_DEPTH << OP_12 << OP_EQUAL << OP_IF << OP_11;
    for (const char* key : FEDERATION_KEYS) script << Key(key);
    script << OP_15 << OP_ELSE << EMERGENCY_LOCK << OP_CHECKSEQUENCEVERIFY << OP_DROP << OP_2;
    for (const char* key : EMERGENCY_KEYS) script << Key(key);
    return script << OP_3 << OP_ENDIF << OP_CHECKMULTISIG;
}

std::string LowerHex(const CScript& script) { return ToHexString(std::span<const uint8_t>(script.data(), script.size())); }

} // namespace

ZizovovA1ChainParameters::ZizovovA1ChainParameters(const ArgsManager& args)
{
    using Dep = Consensus::VersionBitsDeployment;
    network_id = "zizovova1";
    consensus.subsidy_halving_interval = 150;
    consensus.bip16_exception.SetNull();
    consensus.bip34_hash.SetNull();
    consensus.bip34_height = 0;
    consensus.bip65_height = 0;
    consensus.bip66_height = 0;
    consensus.csv_height = 0;
    consensus.segwit_height = 0;
    consensus.rule_change_activation_threshold = 108;
    consensus.miner_confirmation_window = 144;
    consensus.pow_limit = uint256S("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    consensus.pow_allow_min_difficulty_blocks = true;
    consensus.pow_no_retargeting = true;
    consensus.pow_target_spacing = 60;
    consensus.pow_target_timespan = 1209600;
    consensus.minimum_chain_work.SetNull();
    consensus.default_assume_valid.SetNull();
    default_consistency_checks = false;
    require_standard = true;
    is_test_chain = false;
    // Not a mock-time chain.
    is_mockable_chain = false;
    assumed_blockchain_size = 3;
    assumed_chain_state_size = 1;
    prune_after_height = 1000;

    bech32_hrp = "ex";
    blech32_hrp = "ml";
    parent_bech32_hrp = "dx";
    parent_blech32_hrp = "dx";
    base58Prefixes[PUBKEY_ADDRESS] = {57};
    base58Prefixes[SCRIPT_ADDRESS] = {39};
    base58Prefixes[SECRET_KEY] = {128};
    base58Prefixes[BLINDED_ADDRESS] = {12};
    base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x88, 0xB2, 0x1E};
    base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x88, 0xAD, 0xE4};
    base58Prefixes[PARENT_PUBKEY_ADDRESS] = {0};
    base58Prefixes[PARENT_SCRIPT_ADDRESS] = {5};

    default_port = 7042;
    message_start = {0xfa, 0xbf, 0xb5, 0xda};
    seeds = {"seed1.zizovova1.marlith.example.", "seed2.zizovova1.marlith.example."};
    fixed_seeds = ParseHexBytes("20010db80000000000000000000000a1" "20010db80000000000000000000000a2"
                                "20010db80000000000000000000000a3" "20010db80000000000000000000000a4");

    consensus.genesis_style = "quillon";
    consensus.signblockscript = FederationSigningScript();

    g_signed_blocks = true;
    g_con_blockheightinheader = true;
    g_con_quillonmode = true;
    g_con_rudezu_anchor = false;
    g_con_pos = false;
    g_con_parent_chain_pow = true;
    MAX_MONEY = 21000000 * COIN;
    g_split_payout_height = 0;
    g_pos_min_stake = 0;
    g_pos_public_committee = false;
    g_pos_bls = false;
    g_pos_agg_committee = false;
    g_pos_vrf = false;
    g_pos_committee_size = 1;
    g_pos_slot_interval = 30;
    g_pos_unbonding = 10;
    g_coinbase_maturity = 0;
    g_coinbase_maturity_height = 0;
    g_pos_payout_notice = 2880;
    consensus.quillon_mode = true;
    consensus.total_valid_epochs = 2;
    consensus.max_block_signature_size = 1416;
    consensus.dynamic_epoch_length = 20160;
    consensus.block_subsidy = 0;

    consensus.mandatory_coinbase_destination = CScript() << OP_DUP << OP_HASH160 << ParseHexBytes(FEE_DESTINATION_HASH)
                                                         << OP_EQUALVERIFY << OP_CHECKSIG;
    consensus.connect_genesis_outputs = true;
    consensus.has_parent_chain = true;
    initial_free_coins = 0;
    anyonecanspend_aremine = false;
    enforce_pak = true;
    accept_unlimited_issuances = args.GetBoolArg("-acceptunlimitedissuances", false);
    multi_data_permitted = true;
    create_discount_ct = args.GetBoolArg("-creatediscountct", false);
    accept_discount_ct = args.GetBoolArg("-acceptdiscountct", true) || create_discount_ct;

    parent_genesis_hash = uint256S(chainparams_internal::MAIN_GENESIS_HASH);
    const bool parent_genesis_is_null = parent_genesis_hash.IsNull();
    KORVANE_CRYPTO_ASSERT(consensus.has_parent_chain != parent_genesis_is_null);
    consensus.parent_chain_pow_limit = uint256S("0000000000000000ffffffffffffffffffffffffffffffffffffffffffffffff");
    consensus.parent_chain_signblockscript.clear();
    consensus.pegin_min_depth = 100;
    consensus.fedpeg_script = ScriptFromHexOrDefault(LowerHex(FederationPeginScript()), CScript() << OP_TRUE);

    const uint256 commitment = CommitToArguments(consensus, network_id);
    uint256 entropy;
    GenerateAssetEntropy(entropy, COutPoint(commitment, 0), parent_genesis_hash);
    if (g_con_quillonmode) {
        CalculateAsset(consensus.pegged_asset, entropy);
    } else {
        KORVANE_CRYPTO_ASSERT(consensus.pegged_asset == CAsset());
    }
    consensus.parent_pegged_asset.SetNull();
    initial_reissuance_tokens = 0;
    consensus.subsidy_asset = consensus.pegged_asset;

    consensus.initial_extension_space.clear();
    for (size_t i = 0; i < std::size(PAK_ONLINE_KEYS); ++i) {
        std::vector<unsigned char> entry = Key(PAK_ONLINE_KEYS[i]);
        const std::vector<unsigned char> offline = Key(PAK_OFFLINE_KEYS[i]);
        entry.insert(entry.end(), offline.begin(), offline.end());
        consensus.initial_extension_space.push_back(entry);
    }

    consensus.deployments[Consensus::DEPLOYMENT_TESTDUMMY] = Dep{28, 0, Dep::NO_TIMEOUT, 0, {}, {}};
    consensus.deployments[Consensus::DEPLOYMENT_TAPROOT] = Dep{2, 1554500, Dep::NO_TIMEOUT, 0, 10080, 10080};
    consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED] = Dep{25, 1000000, Dep::NO_TIMEOUT, 0, {}, {}};
    consensus.deployments[Consensus::DEPLOYMENT_SIMPLICITY] = Dep{21, 3333333, Dep::NO_TIMEOUT, 0, 10080, 10080};

    const CScript input_script = CScript() << std::vector<unsigned char>(commitment.begin(), commitment.end());
    genesis = CreateGenesisBlock(consensus, input_script, CScript() << OP_RETURN, 1296688602, 2, 0x207fffff, 0);
    consensus.hashGenesisBlock = genesis.GetHash();
    KORVANE_CRYPTO_ASSERT(consensus.hashGenesisBlock.GetHex() == ZIZOVOVA1_GENESIS_HASH);
}

RerarevI1VideChainParameters::RerarevI1VideChainParameters(const ArgsManager& args) : ZizovovA1ChainParameters(args)
{
    using chainparams_internal::ParseHex4;
    using chainparams_internal::Require;
    network_id = "rerarevi1vide";
    seeds.clear();
    fixed_seeds.clear();
    is_test_chain = true;
    is_mockable_chain = false;
    consensus.signblockscript = CScript() << OP_TRUE;
    consensus.mandatory_coinbase_destination.clear();
    parent_genesis_hash = uint256S(chainparams_internal::REGTEST_GENESIS_HASH);
    consensus.parent_chain_pow_limit = uint256S("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    consensus.parent_chain_signblockscript.clear();
    consensus.pegin_min_depth = 8;
    consensus.fedpeg_script = CScript() << OP_TRUE;
    consensus.initial_extension_space = {chainparams_internal::UnspendablePakEntry()};
    consensus.deployments[Consensus::DEPLOYMENT_TAPROOT].start_time = 0;

    bech32_hrp = args.GetArg("-bech32_hrp", "qrt");
    blech32_hrp = args.GetArg("-blech32_hrp", "ql");
    auto byte_arg = [&](const char* name, int64_t fallback) {
        return std::vector<unsigned char>{static_cast<unsigned char>(args.GetIntArg(name, fallback) & 0xff)};
    };
    base58Prefixes[PUBKEY_ADDRESS] = byte_arg("-pubkeyprefix", 235);
    base58Prefixes[SCRIPT_ADDRESS] = byte_arg("-scriptprefix", 75);
    base58Prefixes[BLINDED_ADDRESS] = byte_arg("-blindedprefix", 4);
    base58Prefixes[SECRET_KEY] = byte_arg("-secretprefix", 239);
    base58Prefixes[PARENT_PUBKEY_ADDRESS] = byte_arg("-parentpubkeyprefix", 111);
    base58Prefixes[PARENT_SCRIPT_ADDRESS] = byte_arg("-parentscriptprefix", 196);
    parent_bech32_hrp = args.GetArg("-parent_bech32_hrp", "dxrt");
    parent_blech32_hrp = args.GetArg("-parent_blech32_hrp", "dxrt");
    const auto ext_pub = ParseHex4(args.GetArg("-extpubkeyprefix", "043587CF"));
    Require(ext_pub.has_value(), "-extpubkeyprefix must be hex string of length 8");
    const auto ext_prv = ParseHex4(args.GetArg("-extprvkeyprefix", "04358394"));
    Require(ext_prv.has_value(), "-extprvkeyprefix must be hex string of length 8");
    const auto magic = ParseHex4(args.GetArg("-pchmessagestart", "FABFB5DA"));
    Require(magic.has_value(), "-pchmessagestart must be hex string of length 8");
    base58Prefixes[EXT_PUBLIC_KEY].assign(ext_pub->begin(), ext_pub->end());
    base58Prefixes[EXT_SECRET_KEY].assign(ext_prv->begin(), ext_prv->end());
    message_start = *magic;

    ReadOptions(args);
    BuildGenesis();
    consensus.hashGenesisBlock = genesis.GetHash();
}

RedoredArevuzaChainParameters::RedoredArevuzaChainParameters(const std::string& chain, const ArgsManager& args)
    : CustomChainParameters(chain, args)
{
    network_id = chain;
    anyonecanspend_aremine = false;
    default_consistency_checks = false;
    initial_free_coins = 2100000000000000;
    consensus.has_parent_chain = false;
    parent_genesis_hash.SetNull();
    consensus.max_block_signature_size = 150;
    consensus.dynamic_epoch_length = 1000;
    bech32_hrp = "tex";
    blech32_hrp = "tml";
    base58Prefixes[PUBKEY_ADDRESS] = {36};
    base58Prefixes[SCRIPT_ADDRESS] = {19};
    base58Prefixes[BLINDED_ADDRESS] = {23};
    base58Prefixes[SECRET_KEY].resize(1);
    consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED].start_time = 0;
    consensus.deployments[Consensus::DEPLOYMENT_SIMPLICITY].start_time = Consensus::VersionBitsDeployment::ALWAYS_ACTIVE;
    consensus.deployments[Consensus::DEPLOYMENT_SIMPLICITY].timeout = Consensus::VersionBitsDeployment::NO_TIMEOUT;
    default_port = 18891;
    add_placeholder_seed = false;
    seeds.clear();
    fixed_seeds = ParseHexBytes("20010db80000000000000000000000b1");
    default_message_start_hex = "410EDD62";
    const CScript signing = CScript() << OP_1 << Key(REDOREDAREVUZA_SIGNING_KEY) << OP_1 << OP_CHECKMULTISIG;
    default_signblockscript_hex = LowerHex(signing);
    accept_discount_ct = true;
    create_discount_ct = false;

    ReadOptions(args);
    multi_data_permitted = true;
    BuildGenesis();
    consensus.hashGenesisBlock = genesis.GetHash();
    if (consensus.utxo_recovery.height > 0 && !consensus.utxo_recovery.retire.empty()) {
        consensus.utxo_recovery.bound_genesis = consensus.hashGenesisBlock;
    }
    if (!args.IsArgSet("-seednode")) {
        seeds = {"seed1.redoredarevuza.marlith.example.", "seed2.redoredarevuza.marlith.example.",
                 "seed3.redoredarevuza.marlith.example."};
    }
}
