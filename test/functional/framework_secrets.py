#!/usr/bin/env python3
"""The harness's search for secrets in a node's log (secrets_in) finds
exactly what testing each secret with `in` finds: a secret at the start or
the end of the text, straddling the positions the search looks up, inside a
longer run of the same letters, overlapping another, repeated, short or
empty, among thousands of others; and on random texts and secrets of few
letters, where pieces repeat. No node runs."""

import random
import string

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, secrets_in

BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


class FrameworkSecretsTest(KorvaneTestFramework):
    def run_test(self):
        rng = random.Random(20270101)

        def word(length, letters=BASE58):
            return "".join(rng.choice(letters) for _ in range(length))

        wif, xprv, script = word(52), word(111), word(44, "0123456789abcdef")
        filler = "UpdateTip: new best=%s height=7\n" % word(64, "0123456789abcdef")
        cases = [
            ("at the start", wif + filler, [wif]),
            ("at the end", filler + wif, [wif]),
            ("the whole text", wif, [wif]),
            ("inside a longer run of its letters", word(13) + wif + word(29), [wif]),
            ("a prefix only", filler + wif[:-1] + " " + filler, [wif]),
            ("a suffix only", filler + wif[1:] + filler, [wif]),
            ("two overlapping", filler + xprv[:60] + xprv[60:], [xprv, xprv[:60], xprv[40:100]]),
            ("repeated in the list", filler + script, [script, script, wif]),
            ("short and empty", "the key [d34db33f here", ["", "[d34db33f", "tprv", "zz"]),
            ("one among thousands", filler * 50 + xprv + filler * 50,
             [word(52) for _ in range(2000)] + [word(44, "0123456789abcdef") for _ in range(2000)] + [xprv]),
            ("absent among thousands", filler * 100, [word(52) for _ in range(2000)]),
        ]
        # Every offset of one secret against the positions looked up.
        for shift in range(60):
            cases.append(("shifted by %d" % shift, "x" * shift + script + "y" * shift, [script, wif]))
        for what, text, secrets in cases:
            assert_equal(secrets_in(text, secrets), {s for s in set(secrets) if s in text}, what)
        for _ in range(20000):
            letters = rng.choice(["ab", "ab ", string.printable[:20]])
            secrets = [word(rng.randint(1, 40), letters) for _ in range(rng.randint(0, 6))]
            text = word(rng.randint(0, 150), letters)
            if secrets and rng.random() < 0.6:
                at = rng.randint(0, len(text))
                text = text[:at] + rng.choice(secrets) + text[at:]
            assert_equal(secrets_in(text, secrets), {s for s in set(secrets) if s in text}, "%r in %r" % (secrets, text))


if __name__ == "__main__":
    run(FrameworkSecretsTest)
