/*
 * Adapts the curve code to the interpreter's frames. A jet decodes its operands in field order
 * from src, which it holds by value so the caller's cursor stays put, then encodes the result into
 * dst. Outcomes such as a missing square root are written as a Maybe value with a true return,
 * while a false return fails the jet. findCurveJet hands out the jets from one table, and
 * computeTaptweak is a helper for other callers that moves its caller's read cursor.
 */
#include <simplicity/jets_curve.h>

#include <simplicity/curve_ecmult.h>
#include <simplicity/curve_group.h>
#include <simplicity/curve_scalar.h>
#include <simplicity/curve_schnorr.h>
#include <simplicity/curve_svdw.h>
#include <simplicity/sha256.h>

#include <cstring>

using namespace simplicity_curve;

namespace {

// Each byte read moves the cursor 8 cells on, so consecutive calls yield consecutive fields and
// their order must follow the input type.
void ReadBytes(Frame* src, unsigned char* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) out[i] = read8(src);
}
void WriteBytes(Frame* dst, const unsigned char* in, size_t n)
{
    for (size_t i = 0; i < n; ++i) write8(dst, in[i]);
}

// A string of p or more is accepted and reduced, so p + 1 reads as 1. Code that must reject such
// values has to look at the raw bytes instead, as SeedToField does.
Fe ReadFe(Frame* src)
{
    unsigned char b[32];
    ReadBytes(src, b, 32);
    return feFromBytes(b);
}
void WriteFe(Frame* dst, const Fe& a)
{
    unsigned char b[32];
    feToBytes(b, a);
    WriteBytes(dst, b, 32);
}
Scalar ReadScalar(Frame* src)
{
    unsigned char b[32];
    ReadBytes(src, b, 32);
    return scalarFromBytes(b);
}
void WriteScalar(Frame* dst, const Scalar& a)
{
    unsigned char b[32];
    scalarToBytes(b, a);
    WriteBytes(dst, b, 32);
}
// Nothing here checks the curve equation, so a caller that needs a real point must test geIsValid
// itself. The affine form has no encoding for infinity, hence the fixed flag.
Ge ReadGe(Frame* src)
{
    Ge q;
    q.x = ReadFe(src);
    q.y = ReadFe(src);
    q.infinity = false;
    return q;
}
// The infinity flag has no cell in this encoding and would be lost, which is why GejNormalize
// tests for it first.
void WriteGe(Frame* dst, const Ge& q)
{
    WriteFe(dst, q.x);
    WriteFe(dst, q.y);
}
Gej ReadGej(Frame* src)
{
    Gej p;
    p.x = ReadFe(src);
    p.y = ReadFe(src);
    p.z = ReadFe(src);
    // Later code tests the flag rather than z, so it must be derived here. A z string equal to p
    // reduces to 0 and also counts as infinity.
    p.infinity = feIsZero(p.z);
    return p;
}
// Only the coordinates are stored, so a point at infinity survives a write and a later ReadGej
// only if its z is 0.
void WriteGej(Frame* dst, const Gej& p)
{
    WriteFe(dst, p.x);
    WriteFe(dst, p.y);
    WriteFe(dst, p.z);
}

/** A Maybe value of `cells` cells that is nothing. */
void WriteNothing(Frame* dst, size_t cells)
{
    writeBit(dst, false);
    // The skipped cells keep the width equal to that of a present value: a missing field element
    // still takes 1 + 256 cells.
    skipBits(dst, cells);
}

// Words go out most significant byte first: a state word 0x01020304 becomes the bytes 01 02 03 04.
void DigestBytes(unsigned char* out32, const uint32_t* state)
{
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out32[4 * i + j] = (unsigned char)(state[i] >> (24 - 8 * j));
}

/** Ends a hash whose last, partial block holds `pending` (< 56) bytes of a
 *  message of totalBytes bytes, and writes the digest. */
void FinishHash(uint32_t* state, unsigned char* block, size_t pending, uint64_t totalBytes, unsigned char* out32)
{
    // Clearing comes first because it would otherwise wipe the 0x80 marker. With pending at most
    // 55 the marker lands no later than byte 55, clear of the length in bytes 56 to 63.
    std::memset(block + pending, 0, 64 - pending);
    block[pending] = 0x80;
    // The length covers the whole message, including blocks compressed earlier. For 128 bytes it
    // is 1024 bits, 0x400, so block[62] is 4 and the other length bytes are 0.
    const uint64_t bits = totalBytes * 8;
    for (int i = 0; i < 8; ++i) block[56 + i] = (unsigned char)(bits >> (56 - 8 * i));
    sha256CompressBytes(state, block);
    DigestBytes(out32, state);
}

/** SHA-256 of an arbitrary byte string. */
void Sha256(unsigned char* out32, const unsigned char* data, size_t len)
{
    uint32_t state[8];
    sha256InitialValue(state);
    unsigned char block[64];
    size_t done = 0;
    // done never passes len, so the unsigned subtraction cannot wrap. A 64-byte message is
    // compressed here and leaves rest = 0, and FinishHash then adds a block of padding alone.
    while (len - done >= 64) {
        sha256CompressBytes(state, data + done);
        done += 64;
    }
    const size_t rest = len - done;
    std::memcpy(block, data + done, rest);
    // With 56 to 63 bytes left, the marker and the 8-byte length no longer fit in one block. The
    // marker closes this block, and a second block of zeros carries the length.
    if (rest >= 56) {
        std::memset(block + rest, 0, 64 - rest);
        block[rest] = 0x80;
        sha256CompressBytes(state, block);
        std::memset(block, 0, 64);
        const uint64_t bits = (uint64_t)len * 8;
        for (int i = 0; i < 8; ++i) block[56 + i] = (unsigned char)(bits >> (56 - 8 * i));
        sha256CompressBytes(state, block);
        DigestBytes(out32, state);
        return;
    }
    FinishHash(state, block, rest, len, out32);
}

// Field element jets.

template <Fe (*OP)(const Fe&)>
bool FeUnary(Frame* dst, Frame src, const ExecEnv*)
{
    // OP is a template argument, so each instantiation is a plain function that can sit in the jet
    // table without carrying any state.
    WriteFe(dst, OP(ReadFe(&src)));
    return true;
}
template <Fe (*OP)(const Fe&, const Fe&)>
bool FeBinary(Frame* dst, Frame src, const ExecEnv*)
{
    // Separate statements fix the reading order. C++ leaves the evaluation order of function
    // arguments open, so two reads inside the call to OP could swap a and b.
    const Fe a = ReadFe(&src);
    const Fe b = ReadFe(&src);
    WriteFe(dst, OP(a, b));
    return true;
}
// Normalizing needs no arithmetic of its own, since ReadFe has already reduced the value: p + 5
// comes out as 5.
Fe FeIdentity(const Fe& a) { return a; }
Fe FeTimesBeta(const Fe& a) { return feMul(a, kBeta); }

bool FeSquareRoot(Frame* dst, Frame src, const ExecEnv*)
{
    Fe r;
    if (feSqrt(&r, ReadFe(&src))) {
        writeBit(dst, true);
        WriteFe(dst, r);
    } else {
        WriteNothing(dst, 256);
    }
    return true;
}
bool FeIsZero(Frame* dst, Frame src, const ExecEnv*)
{
    writeBit(dst, feIsZero(ReadFe(&src)));
    return true;
}
// Parity is that of the reduced value: the string for p, an odd number, reads as 0 and is reported
// even.
bool FeIsOdd(Frame* dst, Frame src, const ExecEnv*)
{
    writeBit(dst, feIsOdd(ReadFe(&src)));
    return true;
}

// Scalar jets.

template <Scalar (*OP)(const Scalar&)>
bool ScalarUnary(Frame* dst, Frame src, const ExecEnv*)
{
    WriteScalar(dst, OP(ReadScalar(&src)));
    return true;
}
template <Scalar (*OP)(const Scalar&, const Scalar&)>
bool ScalarBinary(Frame* dst, Frame src, const ExecEnv*)
{
    const Scalar a = ReadScalar(&src);
    const Scalar b = ReadScalar(&src);
    WriteScalar(dst, OP(a, b));
    return true;
}
Scalar ScalarIdentity(const Scalar& a) { return a; }
Scalar ScalarTimesLambda(const Scalar& a) { return scalarMul(a, kLambda); }
bool ScalarIsZero(Frame* dst, Frame src, const ExecEnv*)
{
    writeBit(dst, scalarIsZero(ReadScalar(&src)));
    return true;
}

// Point jets.

bool GejInfinity(Frame* dst, Frame, const ExecEnv*)
{
    WriteGej(dst, gejInfinity());
    return true;
}
bool GejRescale(Frame* dst, Frame src, const ExecEnv*)
{
    const Gej p = ReadGej(&src);
    const Fe s = ReadFe(&src);
    WriteGej(dst, gejRescale(p, s));
    return true;
}
bool GejNormalize(Frame* dst, Frame src, const ExecEnv*)
{
    const Gej p = ReadGej(&src);
    // Infinity has no affine coordinates, so it becomes nothing, with 512 cells standing for x and
    // y.
    if (p.infinity) {
        WriteNothing(dst, 512);
    } else {
        writeBit(dst, true);
        WriteGe(dst, geSetGej(p));
    }
    return true;
}
bool GejNegateJet(Frame* dst, Frame src, const ExecEnv*)
{
    WriteGej(dst, gejNegate(ReadGej(&src)));
    return true;
}
bool GeNegateJet(Frame* dst, Frame src, const ExecEnv*)
{
    WriteGe(dst, geNegate(ReadGe(&src)));
    return true;
}
bool GejDoubleJet(Frame* dst, Frame src, const ExecEnv*)
{
    const Gej p = ReadGej(&src);
    // A point at infinity may arrive with arbitrary X and Y; returning gejInfinity() keeps them
    // out of the result.
    WriteGej(dst, p.infinity ? gejInfinity() : gejDouble(p));
    return true;
}
bool GejAdd(Frame* dst, Frame src, const ExecEnv*)
{
    const Gej p = ReadGej(&src);
    const Gej q = ReadGej(&src);
    WriteGej(dst, gejAddVar(p, q));
    return true;
}
bool GejGeAddEx(Frame* dst, Frame src, const ExecEnv*)
{
    const Gej p = ReadGej(&src);
    const Ge q = ReadGe(&src);
    Fe zr;
    // The addition also fills zr, so it must run before the first write, as zr precedes the point
    // in the output.
    const Gej r = gejAddGeVar(p, q, &zr);
    WriteFe(dst, zr);
    WriteGej(dst, r);
    return true;
}
bool GejGeAdd(Frame* dst, Frame src, const ExecEnv*)
{
    const Gej p = ReadGej(&src);
    const Ge q = ReadGe(&src);
    WriteGej(dst, gejAddGeVar(p, q));
    return true;
}
bool GejIsInfinity(Frame* dst, Frame src, const ExecEnv*)
{
    writeBit(dst, ReadGej(&src).infinity);
    return true;
}
bool GejEquiv(Frame* dst, Frame src, const ExecEnv*)
{
    const Gej p = ReadGej(&src);
    const Gej q = ReadGej(&src);
    // The points are equal exactly when -p + q is infinity. This compares points with different Z
    // without a division: (X, Y, 1) and (4X, 8Y, 2) are the same point.
    writeBit(dst, gejAddVar(gejNegate(p), q).infinity);
    return true;
}
bool GejGeEquiv(Frame* dst, Frame src, const ExecEnv*)
{
    const Gej p = ReadGej(&src);
    const Ge q = ReadGe(&src);
    writeBit(dst, gejAddGeVar(gejNegate(p), q).infinity);
    return true;
}
bool GejXEquiv(Frame* dst, Frame src, const ExecEnv*)
{
    const Fe x = ReadFe(&src);
    const Gej p = ReadGej(&src);
    // The affine x is X / Z^2, so multiplying x by Z^2 avoids an inversion: with Z = 2, x = 5
    // matches X = 20. Infinity is excluded explicitly, because with Z = 0 and X = 0 the equation
    // would hold for every x.
    writeBit(dst, !p.infinity && feEqual(p.x, feMul(x, feSqr(p.z))));
    return true;
}
bool GejYIsOdd(Frame* dst, Frame src, const ExecEnv*)
{
    const Gej p = ReadGej(&src);
    // Parity belongs to the affine y, not to the stored Y, so the point is converted first. The
    // short circuit keeps infinity out of that conversion and yields false for it.
    writeBit(dst, !p.infinity && feIsOdd(geSetGej(p).y));
    return true;
}
bool GejIsOnCurve(Frame* dst, Frame src, const ExecEnv*)
{
    writeBit(dst, gejIsValid(ReadGej(&src)));
    return true;
}
bool GeIsOnCurve(Frame* dst, Frame src, const ExecEnv*)
{
    writeBit(dst, geIsValid(ReadGe(&src)));
    return true;
}

// Multiplication, linear checks and decompression.

bool Scale(Frame* dst, Frame src, const ExecEnv*)
{
    const Scalar k = ReadScalar(&src);
    const Gej p = ReadGej(&src);
    // ReadGej accepts any coordinates, so the curve test belongs here, before the multiplication;
    // an invalid point fails the jet with nothing written.
    if (!gejIsValid(p)) return false;
    WriteGej(dst, ecmult(p, k, scalarFromInt(0)));
    return true;
}
bool Generate(Frame* dst, Frame src, const ExecEnv*)
{
    const Scalar k = ReadScalar(&src);
    // ecmult computes a P + b G; a zero scalar on the point at infinity drops the first term and
    // leaves k G.
    WriteGej(dst, ecmult(gejInfinity(), scalarFromInt(0), k));
    return true;
}
bool LinearCombination1(Frame* dst, Frame src, const ExecEnv*)
{
    const Scalar a = ReadScalar(&src);
    const Gej p = ReadGej(&src);
    const Scalar b = ReadScalar(&src);
    if (!gejIsValid(p)) return false;
    WriteGej(dst, ecmult(p, a, b));
    return true;
}

/** a P + b G = Q, for affine P and Q. */
bool LinearCheck(const Scalar& a, const Ge& p, const Scalar& b, const Ge& q)
{
    // Equality is tested as r - Q being infinity. Neither point is checked here, so callers must
    // pass points already known to be on the curve.
    const Gej r = ecmult(gejFromGe(p), a, b);
    return gejAddGeVar(r, geNegate(q)).infinity;
}

// The verify jets leave dst unnamed because they write no cells: the return value is their whole
// result.
bool LinearVerify1(Frame*, Frame src, const ExecEnv*)
{
    const Scalar a = ReadScalar(&src);
    const Ge p = ReadGe(&src);
    const Scalar b = ReadScalar(&src);
    const Ge q = ReadGe(&src);
    if (!geIsValid(p) || !geIsValid(q)) return false;
    return LinearCheck(a, p, b, q);
}

/** A compressed point: the wanted parity of y, then x (reduced). */
bool ReadCompressed(Frame* src, Ge* out)
{
    const bool odd = readBit(src);
    const Fe x = ReadFe(src);
    return geSetXo(out, x, odd);
}

bool Decompress(Frame* dst, Frame src, const ExecEnv*)
{
    Ge q;
    if (ReadCompressed(&src, &q)) {
        writeBit(dst, true);
        WriteGe(dst, q);
    } else {
        WriteNothing(dst, 512);
    }
    return true;
}
bool PointVerify1(Frame*, Frame src, const ExecEnv*)
{
    const Scalar a = ReadScalar(&src);
    Ge p, q;
    const bool okP = ReadCompressed(&src, &p);
    const Scalar b = ReadScalar(&src);
    const bool okQ = ReadCompressed(&src, &q);
    // Neither point may be used unless its decompression succeeded. No geIsValid call follows, as
    // LinearVerify1 needs, because y was solved from x.
    if (!okP || !okQ) return false;
    return LinearCheck(a, p, b, q);
}

// Signatures.

bool Bip340Verify(Frame*, Frame src, const ExecEnv*)
{
    unsigned char key[32], msg[32], sig[64];
    ReadBytes(&src, key, 32);
    ReadBytes(&src, msg, 32);
    ReadBytes(&src, sig, 64);
    Ge p;
    // The key goes to the parser as raw bytes, not through ReadFe, which would reduce it first.
    if (!xonlyParse(&p, key)) return false;
    return schnorrVerify(sig, msg, p);
}

/** SHA-256 state after the 64-byte tagged-hash prefix of the signed-message digest. */
constexpr uint32_t kSignatureMidstate[8] = {0xedebc74b, 0x774c1bb2, 0xcb6be27e, 0x38d63c82,
                                            0x6f0c6ee6, 0x02399eb6, 0x483bde91, 0x270a1b9b};

bool CheckSigVerify(Frame*, Frame src, const ExecEnv*)
{
    unsigned char key[32], msg[64], sig[64];
    ReadBytes(&src, key, 32);
    ReadBytes(&src, msg, 64);
    ReadBytes(&src, sig, 64);
    uint32_t state[8];
    // Compression updates the state in place, so the constant is copied first.
    std::memcpy(state, kSignatureMidstate, sizeof(state));
    sha256CompressBytes(state, msg);
    unsigned char block[64], digest[32];
    // The message filled its block, so the last one holds padding only. The length of 128 counts
    // the 64 prefix bytes behind the midstate plus the 64 of msg.
    FinishHash(state, block, 0, 128, digest);
    Ge p;
    if (!xonlyParse(&p, key)) return false;
    return schnorrVerify(sig, digest, p);
}

// Hashing to the curve.

bool Swu(Frame* dst, Frame src, const ExecEnv*)
{
    WriteGe(dst, svdwMap(ReadFe(&src)));
    return true;
}

/** SHA-256(prefix16 || seed32) as a field element; false when the hash is p or more. */
bool SeedToField(Fe* out, const char* prefix16, const unsigned char* seed)
{
    uint32_t state[8];
    sha256InitialValue(state);
    unsigned char block[64], digest[32];
    std::memcpy(block, prefix16, 16);
    std::memcpy(block + 16, seed, 32);
    // 16 prefix bytes and 32 seed bytes make 48, below the limit of 56, so a single block is
    // enough.
    FinishHash(state, block, 48, 48, digest);
    uint64_t limbs[4];
    // The limbs keep the digest unreduced for the range test, since feFromBytes hides whether it
    // was p or more. The output is set in either case.
    limbsFromBytes(limbs, digest);
    *out = feFromBytes(digest);
    return !feAtLeastPrime(limbs);
}

bool HashToCurve(Frame* dst, Frame src, const ExecEnv*)
{
    unsigned char seed[32];
    ReadBytes(&src, seed, 32);
    Fe t1, t2;
    const bool ok1 = SeedToField(&t1, "1st generation: ", seed);
    const bool ok2 = SeedToField(&t2, "2nd generation: ", seed);
    const Ge p1 = svdwMap(t1);
    const Ge p2 = svdwMap(t2);
    const Ge r = geSetGej(gejAddGeVar(gejFromGe(p1), p2));
    // SeedToField sets t1 and t2 even when it returns false, so the maps above have defined input.
    // Testing before the write leaves dst untouched on failure.
    if (!ok1 || !ok2) return false;
    WriteGe(dst, r);
    return true;
}

struct Named {
    const char* name;
    JetFunction jet;
};

// A jet can be found only through its entry here. The names are matched exactly, so they must be
// spelled as in the catalogue.
constexpr Named kCurveJets[] = {
    {"fe_normalize", FeUnary<FeIdentity>},
    {"fe_negate", FeUnary<feNegate>},
    {"fe_add", FeBinary<feAdd>},
    {"fe_square", FeUnary<feSqr>},
    {"fe_multiply", FeBinary<feMul>},
    {"fe_multiply_beta", FeUnary<FeTimesBeta>},
    {"fe_invert", FeUnary<feInv>},
    {"fe_square_root", FeSquareRoot},
    {"fe_is_zero", FeIsZero},
    {"fe_is_odd", FeIsOdd},
    {"scalar_normalize", ScalarUnary<ScalarIdentity>},
    {"scalar_negate", ScalarUnary<scalarNegate>},
    {"scalar_add", ScalarBinary<scalarAdd>},
    {"scalar_square", ScalarUnary<scalarSqr>},
    {"scalar_multiply", ScalarBinary<scalarMul>},
    {"scalar_multiply_lambda", ScalarUnary<ScalarTimesLambda>},
    {"scalar_invert", ScalarUnary<scalarInv>},
    {"scalar_is_zero", ScalarIsZero},
    {"gej_infinity", GejInfinity},
    {"gej_rescale", GejRescale},
    {"gej_normalize", GejNormalize},
    {"gej_negate", GejNegateJet},
    {"ge_negate", GeNegateJet},
    {"gej_double", GejDoubleJet},
    {"gej_add", GejAdd},
    {"gej_ge_add_ex", GejGeAddEx},
    {"gej_ge_add", GejGeAdd},
    {"gej_is_infinity", GejIsInfinity},
    {"gej_equiv", GejEquiv},
    {"gej_ge_equiv", GejGeEquiv},
    {"gej_x_equiv", GejXEquiv},
    {"gej_y_is_odd", GejYIsOdd},
    {"gej_is_on_curve", GejIsOnCurve},
    {"ge_is_on_curve", GeIsOnCurve},
    {"scale", Scale},
    {"generate", Generate},
    {"linear_combination_1", LinearCombination1},
    {"linear_verify_1", LinearVerify1},
    {"decompress", Decompress},
    {"point_verify_1", PointVerify1},
    {"bip_0340_verify", Bip340Verify},
    {"check_sig_verify", CheckSigVerify},
    {"swu", Swu},
    {"hash_to_curve", HashToCurve},
};

} // namespace

namespace simplicity_jets {

// Scans the table linearly with strcmp, so name must be a non-null, terminated string; an unknown
// name gives null, which the caller must test before calling.
JetFunction findCurveJet(const char* name)
{
    for (const Named& n : kCurveJets)
        if (std::strcmp(n.name, name) == 0) return n.jet;
    return nullptr;
}

// Unlike the jets, this takes src by pointer and advances the caller's frame: by 64 bytes when it
// gets as far as the hash, but by only 32 when the key is rejected.
bool computeTaptweak(Frame* dst, Frame* src, const unsigned char* tag, size_t tagLen)
{
    unsigned char tagHash[32];
    Sha256(tagHash, tag, tagLen);
    uint32_t state[8];
    sha256InitialValue(state);
    unsigned char block[64];
    // Two copies of the 32-byte tag hash fill exactly one block, so the key and commitment start
    // on a fresh block.
    std::memcpy(block, tagHash, 32);
    std::memcpy(block + 32, tagHash, 32);
    sha256CompressBytes(state, block);

    unsigned char key[32];
    ReadBytes(src, key, 32);
    Ge p;
    if (!xonlyParse(&p, key)) return false;
    std::memcpy(block, key, 32);
    ReadBytes(src, block + 32, 32); // the commitment
    sha256CompressBytes(state, block);
    unsigned char digest[32];
    FinishHash(state, block, 0, 128, digest);
    uint64_t limbs[4];
    limbsFromBytes(limbs, digest);
    // A digest of n or more is refused, not reduced. This test also makes it valid to build the
    // scalar from the limbs directly below.
    if (scalarAtLeastOrder(limbs)) return false;
    const Scalar t{{limbs[0], limbs[1], limbs[2], limbs[3]}};
    const Ge q = geSetGej(ecmult(gejFromGe(p), scalarFromInt(1), t));
    // The sum is infinity when t G is the negative of P; there is then no x to write.
    if (q.infinity) return false;
    WriteFe(dst, q.x);
    return true;
}

} // namespace simplicity_jets
