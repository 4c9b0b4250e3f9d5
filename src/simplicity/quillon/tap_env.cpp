/*
 * Hashes taproot leaves and branches under their own tags and builds the environment that
 * describes one script's place in the tree. The builder cuts the control block into leaf version,
 * internal key and path, then hashes the leaf, the path and finally both together with the key.
 * The result and its path share one allocation, so freeTapEnv releases both.
 */
#include <simplicity/quillon/env.h>

#include <simplicity/alloc.h>

#include <cstring>

namespace {
Sha256Midstate TagHash(const char* tag) { return sha256OfBytes(reinterpret_cast<const unsigned char*>(tag), std::strlen(tag)); }

/** A context already fed the tag's hash twice. */
void StartTagged(Sha256Context* ctx, uint32_t* output, const char* tag)
{
    const Sha256Midstate t = TagHash(tag);
    sha256ContextStart(ctx, output);
    sha256ContextAppendWords(ctx, &t);
    sha256ContextAppendWords(ctx, &t);
}
} // namespace

Sha256Midstate computeTapleafHash(uint8_t leafVersion, const Sha256Midstate* cmr)
{
    Sha256Midstate out;
    Sha256Context ctx;
    StartTagged(&ctx, out.s, "TapLeaf/quillon");
    // 0x20 is 32, the length of the root that follows.
    const unsigned char head[2] = {leafVersion, 0x20};
    sha256ContextAppend(&ctx, head, 2);
    sha256ContextAppendWords(&ctx, cmr);
    sha256ContextFinish(&ctx);
    return out;
}

Sha256Midstate computeTapbranchHash(const Sha256Midstate* a, const Sha256Midstate* b)
{
    // The smaller hash goes first, so swapping a and b gives the same branch hash. For equal
    // hashes the order makes no difference.
    bool a_first = true;
    for (int i = 0; i < 8; ++i) {
        if (a->s[i] != b->s[i]) {
            a_first = a->s[i] < b->s[i];
            break;
        }
    }
    Sha256Midstate out;
    Sha256Context ctx;
    StartTagged(&ctx, out.s, "TapBranch/quillon");
    sha256ContextAppendWords(&ctx, a_first ? a : b);
    sha256ContextAppendWords(&ctx, a_first ? b : a);
    sha256ContextFinish(&ctx);
    return out;
}

TapEnv* buildTapEnv(const RawTapEnv* raw)
{
    if (!raw || raw->pathLen > TAPROOT_PATH_LEN_MAX) return nullptr;
    // The path array begins right after the header in the same block, which is aligned only if the
    // header's size is a multiple of the array's alignment.
    static_assert(sizeof(TapEnv) % alignof(Sha256Midstate) == 0);
    unsigned char* block = static_cast<unsigned char*>(simplicityCalloc(1, sizeof(TapEnv) + raw->pathLen * sizeof(Sha256Midstate)));
    if (!block) return nullptr;
    TapEnv* env = reinterpret_cast<TapEnv*>(block);
    Sha256Midstate* path = raw->pathLen ? reinterpret_cast<Sha256Midstate*>(block + sizeof(TapEnv)) : nullptr;

    const unsigned char* cb = raw->controlBlock;
    env->leafVersion = cb[0] & 0xfe;
    sha256FromBytes(&env->internalKey, cb + 1);
    sha256FromBytes(&env->scriptCmr, raw->scriptCmr);
    env->pathLen = raw->pathLen;
    env->path = path;

    Sha256Context ctx;
    sha256ContextStart(&ctx, env->tappathHash.s);
    for (uint32_t i = 0; i < raw->pathLen; ++i) {
        // Byte 0 and the 32-byte key come first, so entry 1 starts at 65; the control block must
        // hold 33 + 32 * pathLen bytes.
        sha256FromBytes(&path[i], cb + 33 + 32 * i);
        sha256ContextAppend(&ctx, cb + 33 + 32 * i, 32);
    }
    sha256ContextFinish(&ctx);

    env->tapleafHash = computeTapleafHash(env->leafVersion, &env->scriptCmr);
    // Start resets the whole context, so it can be reused once the path hash is finished. The leaf
    // and path hashes must both be complete here.
    sha256ContextStart(&ctx, env->tapEnvHash.s);
    sha256ContextAppendWords(&ctx, &env->tapleafHash);
    sha256ContextAppendWords(&ctx, &env->tappathHash);
    sha256ContextAppendWords(&ctx, &env->internalKey);
    sha256ContextFinish(&ctx);
    return env;
}

void freeTapEnv(TapEnv* env) { simplicityFree(env); }
