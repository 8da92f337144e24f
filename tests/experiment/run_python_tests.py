#!/usr/bin/env python3
"""Runs one test module of tarvo-experiment for ctest.

Exits 0 when every test passed, 1 on a failure, and 77 (ctest's "skipped") when the
module's tests were all skipped, so a missing Slurm shows as skipped, not as passed.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True

suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1])
result = unittest.TextTestRunner(verbosity=2).run(suite)
if not result.wasSuccessful():
    sys.exit(1)
if result.testsRun and len(result.skipped) == result.testsRun:
    sys.exit(77)
sys.exit(0)
