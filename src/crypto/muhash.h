// MuHash3072: an order-independent hash of a multiset of byte strings.
//
// Each item maps to a number modulo p = 2^3072 - 1103717; the multiset is
// the product of its items, kept as a fraction (numerator for inserted,
// denominator for removed items) so that only Finalize inverts. Values own
// no heap memory; the owner serialises access.
#ifndef KORVANE_CRYPTO_MUHASH_H
#define KORVANE_CRYPTO_MUHASH_H

#include <cstddef>
#include <cstdint>
#include <span>

class Num3072
{
public:
    static constexpr size_t BYTE_SIZE = 384;
    static constexpr int LIMBS = 48;
    static constexpr int LIMB_SIZE = 64;

    uint64_t limbs[LIMBS];

    /** The value 1. */
    Num3072() { SetToOne(); }
    /** The number whose 384-byte little-endian form these are (no reduction). */
    explicit Num3072(const unsigned char (&data)[BYTE_SIZE]);

    void SetToOne();
    /** True exactly when the value is at least p. */
    bool IsOverflow() const;
    /** Subtracts p once, modulo 2^3072. */
    void FullReduce();
    /** The inverse modulo p of any value not divisible by p, fully reduced
     *  (0 for a multiple of p). Variable time: the values are public. */
    Num3072 GetInverse() const;
    /** The same result as GetInverse, as this^(p-2) mod p: the slow,
     *  plainly correct reference the fast inverse is checked against. */
    Num3072 GetInverseByExponent() const;
    /** this = this * a mod p, fully reduced. */
    void Multiply(const Num3072& a);
    /** this = this * this mod p, fully reduced (same result as Multiply). */
    void Square();
    /** this = this / a mod p, fully reduced; a is not changed. */
    void Divide(const Num3072& a);
    void ToBytes(unsigned char (&out)[BYTE_SIZE]) const;

};

class MuHash3072
{
private:
    Num3072 m_numerator;
    Num3072 m_denominator;

public:
    static constexpr size_t SERIALIZED_SIZE = 2 * Num3072::BYTE_SIZE;

    /** The empty multiset. */
    MuHash3072() noexcept = default;
    /** The multiset of this one item. */
    explicit MuHash3072(std::span<const unsigned char> in) noexcept;

    /** SHA-256 of the item keys ChaCha20; its first 384 bytes are the number. */
    static Num3072 ToNum3072(std::span<const unsigned char> in);

    MuHash3072& Insert(std::span<const unsigned char> in) noexcept;
    MuHash3072& Remove(std::span<const unsigned char> in) noexcept;
    /** Multiset union and difference. */
    MuHash3072& operator*=(const MuHash3072& mul) noexcept;
    MuHash3072& operator/=(const MuHash3072& div) noexcept;

    /** Folds the denominator into the numerator (the object keeps standing
     *  for the same multiset) and writes SHA-256 of its 384 bytes. */
    void Finalize(unsigned char (&out)[32]) noexcept;

    /** The 768-byte stored form: numerator limbs then denominator limbs,
     *  each 8 bytes little-endian, no reduction. */
    void ToBytes(unsigned char (&out)[SERIALIZED_SIZE]) const;
    void FromBytes(const unsigned char (&in)[SERIALIZED_SIZE]);

    /** Stream forms over any stream with write/read of std::byte spans. */
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        unsigned char buf[SERIALIZED_SIZE];
        ToBytes(buf);
        s.write(std::as_bytes(std::span<const unsigned char>(buf, SERIALIZED_SIZE)));
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        unsigned char buf[SERIALIZED_SIZE];
        s.read(std::as_writable_bytes(std::span<unsigned char>(buf, SERIALIZED_SIZE)));
        FromBytes(buf);
    }
};

#endif // KORVANE_CRYPTO_MUHASH_H
