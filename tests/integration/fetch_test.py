"""Fetching new mail from Dovecot: a mailbox of 1,000 mixed messages fetched once,
placeholders filled when opened, delete-after-fetch, count limits, and a mailbox of
6,000 messages collected over several checks. The checks on the cache are the FetchLive cases of the
test_pop program, run here against the server this script starts and fills."""
import os
import subprocess
import unittest

from harness import Dovecot

TEST_POP = os.path.join(os.environ.get("QP_BUILD_DIR", "."), "tests", "test_pop")


def run_live(case, port, count, **extra):
    env = dict(os.environ, QP_LIVE_PORT=str(port), QP_LIVE_COUNT=str(count), **extra)
    out = subprocess.run([TEST_POP, f"--gtest_filter=FetchLive.{case}"], env=env,
                         capture_output=True, text=True, timeout=600)
    return out.returncode, out.stdout[-6000:] + out.stderr[-2000:]


class FetchFromDovecot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(TEST_POP):
            raise unittest.SkipTest(f"{TEST_POP} is not built")
        cls.pop = Dovecot(users={"alice": "alicepw"}).start()

    @classmethod
    def tearDownClass(cls):
        cls.pop.stop()

    def fill(self, count):
        self.pop.seed("alice", count, kind="mixed", clear=True)
        self.assertEqual(self.pop.message_count("alice"), count)

    def live(self, case, count, **extra):
        rc, text = run_live(case, self.pop.port, count, **extra)
        self.assertEqual(rc, 0, text)
        self.assertIn("[  PASSED  ] 1 test", text)

    def test_keep_on_server(self):
        self.fill(1000)
        self.live("KeepOnServerFetchesAllOnceAndPlaceholdersFillWhenOpened", 1000)
        self.assertEqual(self.pop.message_count("alice"), 1000)

    def test_delete_after_fetch(self):
        self.fill(1000)
        self.live("DeleteAfterFetchEmptiesTheServer", 1000)
        self.assertEqual(self.pop.message_count("alice"), 0)

    def test_count_limits(self):
        self.fill(1000)
        self.live("CountLimitsLeaveTheRestOnTheServer", 1000)
        self.assertEqual(self.pop.message_count("alice"), 1000)

    def test_large_mailbox_over_several_checks(self):
        # More than the old limit of 4,999 messages, small ones, a download
        # limit that needs three checks, then one more delivered.
        self.pop.seed("alice", 6000, kind="plain", size=200, clear=True)
        self.assertEqual(self.pop.message_count("alice"), 6000)
        self.live("ALargeMailboxArrivesOverSeveralChecksAndNewMailAfterIt", 6000,
                  QP_LIVE_MAILDIR=self.pop.maildir("alice").path)
        self.assertEqual(self.pop.message_count("alice"), 6001)


if __name__ == "__main__":
    unittest.main(verbosity=2)
