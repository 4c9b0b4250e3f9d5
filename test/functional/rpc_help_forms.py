#!/usr/bin/env python3
"""Every command of a running node, hidden ones included, against the rule
for the one-line summary of its help: an argument declared as an array
shows "[" + its entries + ",...]" and one declared as an object shows its
keys in braces, unless the command declares a one-line form of its own
for that argument. The summary has one form per argument of the
"Arguments" block, in order. Two summaries are compared byte for byte."""

import re

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_true

# Arguments whose command declares its own one-line form.
DECLARED_FORMS = {
    ("scantxoutset", "scanobjects"): "[scanobjects,...]",
    ("listunspent", "query_options"): "query_options",
    # The spending commands show the word "options" for their option objects.
    ("bumpfee", "options"): "options",
    ("psbtbumpfee", "options"): "options",
    ("fundrawtransaction", "options"): "options",
    ("send", "options"): "options",
    ("walletcreatefundedpsbt", "options"): "options",
    # importdescriptors shows its request list as the quoted word.
    ("importdescriptors", "requests"): '"requests"',
}

FIRST_LINES = {
    "getblockstats": 'getblockstats hash_or_height ( ["height","time",...] "asset" )',
    "getblocktemplate": 'getblocktemplate ( {"mode":"str","capabilities":["str",...],"rules":["segwit","str",...]} )',
}

ARGUMENT_ROW = re.compile(r'^(\d+)\. (\S+) +\(([^,)]*)')


def summary_forms(line):
    """The argument forms of a summary line after the command name: split at
    spaces outside quotes and brackets, the group marks "(" and ")" left out."""
    forms, current, depth, quoted, i = [], "", 0, False, 0
    while i < len(line):
        c = line[i]
        if quoted:
            current += c
            if c == "\\" and i + 1 < len(line):
                current += line[i + 1]
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            current += c
        elif c in "[{":
            depth += 1
            current += c
        elif c in "]}":
            depth -= 1
            current += c
        elif c == " " and depth == 0:
            if current:
                forms.append(current)
            current = ""
        else:
            current += c
        i += 1
    if current:
        forms.append(current)
    return [f for f in forms if f not in ("(", ")")]


def argument_rows(help_text):
    """(name, type name) of each numbered row of the Arguments block."""
    start = help_text.find("\nArguments:\n")
    if start < 0:
        return []
    rows = []
    for line in help_text[start + len("\nArguments:\n"):].split("\n"):
        if line == "":
            break
        m = ARGUMENT_ROW.match(line)
        if m:
            rows.append((m.group(2), m.group(3)))
    return rows


class HelpFormsTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        node = self.add_node()
        node.start()
        names = sorted({row[0] for row in node.call("help", "dump_all_command_conversions")})
        assert_true(len(names) > 50, "the argument map lists the commands with arguments (%d)" % len(names))
        containers = 0
        for name in names:
            text = node.call("help", name)
            first = text.split("\n", 1)[0]
            assert_true(first == name or first.startswith(name + " "), "%s: summary starts with the name: %r" % (name, first))
            forms = summary_forms(first[len(name):])
            rows = argument_rows(text)
            assert_equal(len(forms), len(rows), "%s: one summary form per argument row (%r)" % (name, first))
            for (arg, type_name), form in zip(rows, forms):
                declared = DECLARED_FORMS.get((name, arg))
                if declared is not None:
                    assert_equal(form, declared, "%s %s: its declared one-line form" % (name, arg))
                elif type_name == "json array":
                    containers += 1
                    assert_true(form.startswith("[") and form.endswith(",...]"),
                                "%s %s: an array shows its entries, got %r" % (name, arg, form))
                elif type_name == "json object":
                    containers += 1
                    assert_true(form.startswith("{") and form.endswith("}"),
                                "%s %s: an object shows its keys, got %r" % (name, arg, form))
        assert_true(containers > 20, "array and object arguments were checked (%d)" % containers)
        print("%d commands, %d array or object arguments" % (len(names), containers))
        for name, line in FIRST_LINES.items():
            assert_equal(node.call("help", name).split("\n", 1)[0], line, "%s: summary" % name)
        node.stop()


if __name__ == "__main__":
    run(HelpFormsTest)
