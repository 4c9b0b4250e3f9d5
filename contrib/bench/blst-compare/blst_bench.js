// Times signing and verification with the @chainsafe/blst npm package, used
// as a black box, for comparison with bench_korvane's BlsSign and
// BlsVerifySignature on the same machine. Not part of the build.
// Run through compare.sh, which installs the package outside the tree.
const b = require('@chainsafe/blst');
const sk = b.SecretKey.fromKeygen(Buffer.alloc(32, 7));
const pk = sk.toPublicKey();
const msg = Buffer.alloc(32, 0x5a);
const sig = sk.sign(msg);
const pkb = pk.toBytes(), sigb = sig.toBytes();
function time(name, fn, n) {
  for (let i = 0; i < 20; i++) fn();
  let best = 1e18;
  for (let r = 0; r < 5; r++) {
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < n; i++) fn();
    const t1 = process.hrtime.bigint();
    best = Math.min(best, Number(t1 - t0) / n / 1000);
  }
  console.log(name, best.toFixed(1), 'us');
}
time('blst_sign', () => sk.sign(msg), 200);
time('blst_verify', () => { if (!b.verify(msg, pk, sig)) throw 'bad'; }, 100);
time('blst_verify_from_bytes_validated', () => { if (!b.verify(msg, b.PublicKey.fromBytes(pkb, true), b.Signature.fromBytes(sigb, true), true, true)) throw 'bad'; }, 100);
