"""The benchmark pairs report what each command itself costs, not what launching it costs."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import pairs  # noqa: E402


def own_resident_mb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise AssertionError("no VmRSS in /proc/self/status")


class RunOnceTest(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.out, ignore_errors=True)

    def test_peak_is_the_commands_own_not_the_launchers(self):
        # A fork of this process starts with all of its pages; `true` itself needs about 1 MB.
        _, _, peak = pairs.run_once(pairs.Side("true", ["true"]), self.out)
        self.assertLess(peak, own_resident_mb() / 2)

    def test_peak_follows_what_the_command_allocates(self):
        grow = [sys.executable, "-c", "b = bytearray(64 * 1024 * 1024); b[::4096] = b'x' * len(b[::4096])"]
        _, _, peak = pairs.run_once(pairs.Side("grow", grow), self.out)
        self.assertGreater(peak, 64)

    def test_a_failing_command_stops_the_run_with_its_message(self):
        with self.assertRaises(SystemExit) as stop:
            pairs.run_once(pairs.Side("fails", ["sh", "-c", "echo broken >&2; exit 3"]), self.out)
        self.assertIn("fails failed (3)", str(stop.exception))
        self.assertIn("broken", str(stop.exception))


if __name__ == "__main__":
    unittest.main()
