// Wallet feature versions: a wallet supports a feature when its version
// number reaches the feature's number. The key managers read them to decide
// on compressed keys, HD derivation and the separate change chain.
#ifndef KORVANE_WALLET_FEATURES_H
#define KORVANE_WALLET_FEATURES_H

namespace wallet {

enum WalletFeature : int {
    FEATURE_INITIAL = 10500,
    FEATURE_ENCRYPTION = 40000,
    FEATURE_COMPRESSED_KEYS = 60000,
    FEATURE_HD = 130000,
    FEATURE_HD_SPLIT = 139900,
    FEATURE_RESERVED = 159900,
    FEATURE_POOL_SPLIT_UPGRADE = 169900,
    FEATURE_NEWEST = 169900,
};

inline bool IsFeatureSupported(int wallet_version, int feature_version) { return wallet_version >= feature_version; }

} // namespace wallet

#endif // KORVANE_WALLET_FEATURES_H
