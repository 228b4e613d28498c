\set VERBOSITY verbose
-- Advisory locks in one session and the lock status rows they make: the
-- key layouts, one lock in two modes, holds counted, unlocks of locks not
-- held, and the levels (vq_advisory_unlock_all keeps transaction locks).
SELECT vq_advisory_lock(4294967297);
SELECT vq_advisory_lock(1, 1);
SELECT locktype, database, relation, page, tuple, virtualxid, transactionid, classid, objid, objsubid,
       mode, granted, fastpath, pid = vq_backend_pid() AS mine
  FROM vq_lock_status() WHERE locktype = 'advisory' ORDER BY objsubid;
-- the int8 key and the int4 pair of the same bits are different locks
SELECT vq_advisory_unlock(1, 1);
SELECT vq_advisory_unlock(4294967297);
SELECT vq_advisory_unlock(4294967297);
-- negative keys keep their bits
SELECT vq_advisory_lock(-2);
SELECT vq_advisory_lock(-1, -3);
SELECT classid, objid, objsubid FROM vq_lock_status() WHERE locktype = 'advisory' ORDER BY objsubid;
SELECT vq_advisory_unlock_all();
SELECT objid AS left_over FROM vq_lock_status() WHERE locktype = 'advisory';
-- one lock held in two modes: two rows, the lowest mode first
SELECT vq_advisory_lock(5);
SELECT vq_advisory_lock_shared(5);
SELECT objid, mode, granted FROM vq_lock_status() WHERE locktype = 'advisory';
SELECT vq_advisory_unlock_shared(5);
SELECT vq_advisory_unlock_shared(5);
SELECT objid, mode, granted FROM vq_lock_status() WHERE locktype = 'advisory';
SELECT vq_advisory_unlock(5);
-- a try on a key already held succeeds and adds a hold: two unlocks
SELECT vq_try_advisory_lock(10);
SELECT vq_try_advisory_lock(10);
SELECT vq_try_advisory_lock_shared(10);
SELECT vq_advisory_unlock(10);
SELECT vq_advisory_unlock(10);
SELECT vq_advisory_unlock(10);
SELECT vq_advisory_unlock_shared(10);
SELECT vq_try_advisory_lock(7, 8), vq_advisory_unlock(7, 8), vq_advisory_unlock(7, 8);
SELECT vq_try_advisory_lock_shared(7, 8), vq_advisory_unlock_shared(7, 8);
SELECT vq_advisory_lock_shared(7, 8), vq_advisory_unlock_shared(7, 8);
-- strict: a null key takes nothing
SELECT vq_try_advisory_lock(NULL) IS NULL AS no_answer, vq_advisory_unlock(NULL, 1) IS NULL AS no_unlock;
SELECT objid AS left_over FROM vq_lock_status() WHERE locktype = 'advisory';
-- transaction-level locks last until the transaction ends; unlock_all leaves them
BEGIN;
SELECT vq_advisory_xact_lock(20);
SELECT vq_advisory_xact_lock_shared(21);
SELECT vq_try_advisory_xact_lock(22);
SELECT vq_try_advisory_xact_lock_shared(23);
SELECT vq_advisory_xact_lock(1, 2);
SELECT vq_advisory_xact_lock_shared(1, 3);
SELECT vq_try_advisory_xact_lock(1, 4);
SELECT vq_try_advisory_xact_lock_shared(1, 5);
SELECT vq_advisory_lock(30);
SELECT vq_advisory_unlock_all();
SELECT classid, objid, objsubid, mode FROM vq_lock_status() WHERE locktype = 'advisory'
  ORDER BY objsubid, classid, objid;
-- there is no session-level hold to give back
SELECT vq_advisory_unlock(20);
COMMIT;
SELECT objid AS left_over FROM vq_lock_status() WHERE locktype = 'advisory';
-- a session lock taken in a transaction that rolls back stays
BEGIN;
SELECT vq_advisory_lock(40);
ROLLBACK;
SELECT objid, mode FROM vq_lock_status() WHERE locktype = 'advisory';
SELECT vq_advisory_unlock(40);
-- relation locks: a fast-path hold, then both modes of one lock once a
-- strong mode moves it to the shared table
CREATE TABLE locked (a int);
BEGIN;
SELECT a FROM locked;
SELECT locktype, relation = 'locked'::regclass AS rel, mode, granted, fastpath FROM vq_lock_status()
  WHERE relation = 'locked'::regclass AND pid = vq_backend_pid();
LOCK TABLE locked IN ACCESS EXCLUSIVE MODE;
SELECT locktype, mode, granted, fastpath FROM vq_lock_status()
  WHERE relation = 'locked'::regclass AND pid = vq_backend_pid();
-- the transaction's own virtual transaction id
SELECT locktype, virtualxid = virtualtransaction AS own, database, mode, granted FROM vq_lock_status()
  WHERE locktype = 'virtualxid' AND pid = vq_backend_pid();
COMMIT;
SELECT mode AS left_over FROM vq_lock_status() WHERE relation = 'locked'::regclass;
