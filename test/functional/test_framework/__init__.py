"""The functional test harness: real korvaned processes on 127.0.0.1."""
