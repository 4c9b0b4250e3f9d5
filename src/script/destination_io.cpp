/*
 * Converts destinations to the neutral AddressData and back, and puts the address codec behind
 * that conversion. Encoding visits the destination variant to fill an AddressData, which
 * EncodeAddress turns into text. Decoding runs DecodeAddress first and then rebuilds a destination
 * from its result, giving CNoDestination when the program does not fit its kind. The shorter
 * overloads fill in the selected prefixes, the parent flag or a local error string, and end in the
 * same two conversions.
 */
#include <script/destination_io.h>

#include <variant>

namespace {

// Visitor with an overload for each kind of destination; std::visit does not compile if an
// alternative of the variant has no overload that takes it. The witness version is 0 for the hash
// kinds, 1 for taproot and the stored one for an unknown program.
struct ToAddress {
    AddressData operator()(const CNoDestination&) const { return {}; }
    AddressData operator()(const PKHash& h) const { return Make(AddressKind::PKHASH, 0, h.begin(), h.size(), h.blinding_pubkey); }
    AddressData operator()(const ScriptHash& h) const { return Make(AddressKind::SCRIPTHASH, 0, h.begin(), h.size(), h.blinding_pubkey); }
    AddressData operator()(const WitnessV0ScriptHash& h) const
    {
        return Make(AddressKind::WITNESS_V0_SCRIPTHASH, 0, h.begin(), h.size(), h.blinding_pubkey);
    }
    AddressData operator()(const WitnessV0KeyHash& h) const
    {
        return Make(AddressKind::WITNESS_V0_KEYHASH, 0, h.begin(), h.size(), h.blinding_pubkey);
    }
    AddressData operator()(const WitnessV1Taproot& k) const
    {
        return Make(AddressKind::WITNESS_V1_TAPROOT, 1, k.begin(), k.size(), k.blinding_pubkey);
    }
    AddressData operator()(const WitnessUnknown& w) const
    {
        // Make reads `length` bytes from the array, so a larger length has to be turned away
        // before the call.
        if (w.length > sizeof(w.program)) return {}; // no program can be that long
        return Make(AddressKind::WITNESS_UNKNOWN, w.version, w.program, w.length, w.blinding_pubkey);
    }
    AddressData operator()(const NullData&) const
    {
        AddressData out;
        out.kind = AddressKind::NULLDATA;
        return out;
    }

    // `data` must point to at least `len` readable bytes. They are copied, so the result does not
    // depend on the destination's lifetime.
    static AddressData Make(AddressKind kind, unsigned int version, const unsigned char* data, size_t len, const CPubKey& blinding)
    {
        AddressData out;
        out.kind = kind;
        out.witness_version = version;
        out.program.assign(data, data + len);
        out.blinding_pubkey = blinding;
        return out;
    }
};

} // namespace

AddressData AddressDataFromDestination(const CTxDestination& dest) { return std::visit(ToAddress{}, dest); }

// AddressData can hold a program of any length, so each kind checks its own before building. A
// failed check leaves the switch for the CNoDestination at the end: a PKHASH with 19 bytes gives
// no destination, not an exception. The blinding key is carried over without a check.
CTxDestination DestinationFromAddressData(const AddressData& addr)
{
    const std::span<const unsigned char> program(addr.program);
    switch (addr.kind) {
    case AddressKind::NONE:
        break;
    case AddressKind::PKHASH:
        if (program.size() != 20) break;
        return PKHash(CKeyHash(Blob160(program)), addr.blinding_pubkey);
    case AddressKind::SCRIPTHASH:
        if (program.size() != 20) break;
        return ScriptHash(CScriptID(Blob160(program)), addr.blinding_pubkey);
    case AddressKind::WITNESS_V0_SCRIPTHASH: {
        if (program.size() != 32) break;
        WitnessV0ScriptHash out{uint256(program)};
        out.blinding_pubkey = addr.blinding_pubkey;
        return out;
    }
    case AddressKind::WITNESS_V0_KEYHASH: {
        if (program.size() != 20) break;
        WitnessV0KeyHash out{Blob160(program)};
        out.blinding_pubkey = addr.blinding_pubkey;
        return out;
    }
    case AddressKind::WITNESS_V1_TAPROOT: {
        if (program.size() != 32) break;
        WitnessV1Taproot out{CSchnorrPubKey(program)};
        out.blinding_pubkey = addr.blinding_pubkey;
        return out;
    }
    case AddressKind::WITNESS_UNKNOWN: {
        // The codec only gives versions 1 to 16 and 2 to 40 bytes; anything
        // else is no destination rather than a value the script builder
        // refuses.
        if (addr.witness_version < 1 || addr.witness_version > 16 || program.size() < 2 || program.size() > 40) break;
        WitnessUnknown out(addr.witness_version, program);
        out.blinding_pubkey = addr.blinding_pubkey;
        return out;
    }
    case AddressKind::NULLDATA:
        return NullData{};
    }
    return CNoDestination();
}

std::string EncodeDestination(const CTxDestination& dest)
{
    return EncodeAddress(AddressDataFromDestination(dest), SelectedChainPrefixes(), false);
}

std::string EncodeParentDestination(const CTxDestination& dest)
{
    return EncodeAddress(AddressDataFromDestination(dest), SelectedChainPrefixes(), true);
}

CTxDestination DecodeDestination(const std::string& str, const ChainPrefixes& prefixes, bool for_parent, std::string& error,
                                 std::vector<int>* error_locations)
{
    return DestinationFromAddressData(DecodeAddress(str, prefixes, for_parent, error, error_locations));
}

CTxDestination DecodeDestination(const std::string& str, std::string& error, std::vector<int>* error_locations)
{
    return DecodeDestination(str, SelectedChainPrefixes(), false, error, error_locations);
}

// The reason is dropped, so a caller sees a failure only as CNoDestination.
CTxDestination DecodeDestination(const std::string& str)
{
    std::string error;
    return DecodeDestination(str, error);
}

CTxDestination DecodeParentDestination(const std::string& str, std::string& error)
{
    return DecodeDestination(str, SelectedChainPrefixes(), true, error);
}

// Decodes in full and throws the result away, so a text is valid here exactly when
// DecodeDestination gives a valid destination for it with `for_parent` false.
bool IsValidDestinationString(const std::string& str, const ChainPrefixes& prefixes)
{
    std::string error;
    return IsValidDestination(DecodeDestination(str, prefixes, false, error));
}

bool IsValidDestinationString(const std::string& str) { return IsValidDestinationString(str, SelectedChainPrefixes()); }
