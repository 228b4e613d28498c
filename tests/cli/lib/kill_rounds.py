"""The sessions of one round of a kill test: each runs in a thread of its
own until the round's kill, and what it had acknowledged is kept for the
checks after the restart.  Used by index_kill_rounds.py and
file_kill_rounds.py."""

import threading

import modify_server
import vqmaster_server as vs

run = modify_server.run


class SessionRound:
    """Sessions that work until `stop` is set; their errors that the kill did not cause."""

    def __init__(self, srv, no):
        self.srv = srv
        self.no = no
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.acked = 0
        self.errors = []		# errors that were not the kill's
        self.statements = 0

    def note_error(self, what, r):
        if not self.stop.is_set():
            with self.lock:
                self.errors.append("%s: %s" % (what, r.error))

    def session(self, body, db=vs.DB):
        def go():
            try:
                conn = self.srv.connect(db=db)
                body(conn)
            except Exception as e:  # noqa: BLE001 - the kill ends every session this way
                if not self.stop.is_set():
                    with self.lock:
                        self.errors.append("session %s: %s: %s" % (body.__name__, type(e).__name__, e))
        t = threading.Thread(target=go, daemon=True)
        t.start()
        return t

    def steps(self, conn, statements, what):
        """Runs the statements until one fails (rolled back then) or the round stops; whether all ran."""
        for sql in statements:
            if self.stop.is_set():
                return False
            r = run(conn, sql)
            if r.error is not None:
                self.note_error(what, r)
                run(conn, "ROLLBACK")
                return False
            self.statements += 1
        return True

    def acker(self, conn):
        """Commits rows of this round into table acked one at a time."""
        while not self.stop.is_set():
            r = run(conn, "INSERT INTO acked VALUES (%d, %d)" % (self.no, self.acked + 1))
            if r.error is not None:
                self.note_error("acked rows", r)
                return
            self.acked += 1


def one_value(conn, sql, what):
    r = run(conn, sql)
    vs.check(r.error is None and r.rows, "%s: %s: %r" % (what, sql, r))
    return r.rows[0][0] if r.error is None and r.rows else None
