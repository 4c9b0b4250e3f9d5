#!/usr/bin/env python3
"""The dialogs a user opens without a node or wallet behind them (first
run, as it opens, with its storage limit ticked and started with -prune, about, help, sign and verify, create wallet, options, passphrase, a
rescan's progress, the watch-only send confirmation), each at its default
size on a real screen of the run's size, on the screen and keeping its size
when laid out again: test_qt's DialogLayout and LayoutCheck tests on this
run's X display; dialogs and windows that grow as they open or later kept on that screen
(ScreenPlacement); and the forms' pictures (test_qt's FormScreenshots) on the
same screen. The pictures go to qt-screenshots/ in
the build tree."""

import os
import subprocess

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import SkipTest, TestFailure

TIMEOUT = 300


class GuiLayoutDialogsTest(KorvaneTestFramework):
    def run_test(self):
        program = os.path.join(self.build_dir, "src", "test_qt")
        if not os.path.exists(program):
            raise SkipTest("test_qt is not built")
        display = self.x_display()
        env = dict(os.environ)
        env.update(display.environment())
        home = os.path.join(self.tmpdir, "home")
        os.makedirs(os.path.join(home, "runtime"), mode=0o700, exist_ok=True)
        env.update({"HOME": home, "XDG_RUNTIME_DIR": os.path.join(home, "runtime")})
        result = subprocess.run([program, "--gtest_filter=DialogLayout.*:ScreenPlacement.*:LayoutCheck.*:FormScreenshots.*"], env=env, cwd=self.build_dir,
                                capture_output=True, text=True, timeout=TIMEOUT, stdin=subprocess.DEVNULL)
        print(result.stdout[-20000:])
        if result.returncode != 0 or "[  SKIPPED ]" in result.stdout:
            raise TestFailure("test_qt's layout tests failed on the %dx%d screen:\n%s" %
                              (self.screen[0], self.screen[1], result.stderr[-4000:]))


if __name__ == "__main__":
    run(GuiLayoutDialogsTest)
