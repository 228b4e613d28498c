"""Shared steps of the index tests on a real server: counting rows through
an index and through the sequential scan, and a round of SIGKILL and
restart.  Used by gist_server.py and gin_server.py."""

import os
import signal
import time

import modify_server
import vqmaster_server

SEQ_ONLY = "SET enable_indexscan = off; SET enable_bitmapscan = off; SET enable_seqscan = on"


def count_both_ways(conn, where, index_only):
    """count(*) of `where` through the index (the settings index_only) and
    through the sequential scan; a difference is a failure."""
    modify_server.ok(conn, index_only)
    by_index = modify_server.run(conn, "SELECT count(*) FROM %s" % where).rows
    modify_server.ok(conn, SEQ_ONLY)
    by_seq = modify_server.run(conn, "SELECT count(*) FROM %s" % where).rows
    modify_server.ok(conn, "RESET ALL")
    vqmaster_server.check(by_index == by_seq, "%s: index %r, sequential %r" % (where, by_index, by_seq))
    return by_index


def kill_and_restart(srv, conn, round_no, delay):
    """After delay seconds, SIGKILL the session's server process and wait
    until the server has restarted and takes connections again."""
    time.sleep(delay)
    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(conn.pid, signal.SIGKILL)
    vqmaster_server.check(srv.wait_log("all server processes terminated; reinitializing", round_no + 1,
                                       vqmaster_server.RECOVERY_SECONDS),
                          "round %d: no restart after the kill" % round_no)
    vqmaster_server.check(srv.wait_ready_again(ready_before), "round %d: not ready again" % round_no)
