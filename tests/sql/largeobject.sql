-- Large objects: pages with holes, reads, writes, seeks and truncation;
-- the descriptors of a transaction; privileges checked at first use;
-- subtransactions; server-side import and export.
\set VERBOSITY verbose

-- A byte at 5000 of a new object makes page 2 alone: 904 zeros and the byte.
BEGIN;
SELECT lo_create(42001);
SELECT lo_open(42001, 131072);
SELECT lo_lseek(0, 5000, 0);
SELECT lowrite(0, '\x41'::bytea);
SELECT pageno, length(data) FROM vq_largeobject WHERE loid = 42001 ORDER BY pageno;
-- Reading from 0 fills both missing pages and the page's start with zeros.
SELECT lo_lseek(0, 0, 0);
SELECT length(r), rtrim(encode(substring(r FOR 5000), 'hex'), '0') = '' AS zeros_before,
       substring(r FROM 5001) AS last
  FROM (SELECT loread(0, 5001) AS r) s;
SELECT lo_tell(0);
-- Reading stops at the end of the last page.
SELECT lo_lseek(0, 6000, 0);
SELECT loread(0, 10);
SELECT lo_lseek(0, 4990, 0);
SELECT loread(0, 100);
SELECT lo_lseek(0, 0, 2);
-- Overwriting inside a page, in the middle of a hole, across pages.
SELECT lo_lseek(0, 2046, 0);
SELECT lowrite(0, '\x0102030405'::bytea);
SELECT pageno, length(data) FROM vq_largeobject WHERE loid = 42001 ORDER BY pageno;
SELECT lo_lseek(0, 2044, 0);
SELECT loread(0, 9);
-- Truncating to 4096 leaves an empty page 2; the size is 4096.
SELECT lo_truncate(0, 4096);
SELECT pageno, length(data) FROM vq_largeobject WHERE loid = 42001 ORDER BY pageno;
SELECT lo_lseek(0, 0, 2);
-- Extending by truncation: zeros up to the new end.
SELECT lo_truncate(0, 4100);
SELECT lo_lseek(0, 4094, 0);
SELECT loread(0, 100);
-- An object without page 0 truncated to 10 gets page 0 of 10 zero bytes.
SELECT lo_create(42002);
SELECT lo_open(42002, 131072);
SELECT lo_lseek(1, 3000, 0);
SELECT lowrite(1, '\xff'::bytea);
SELECT lo_truncate(1, 10);
SELECT pageno, length(data), data FROM vq_largeobject WHERE loid = 42002 ORDER BY pageno;
COMMIT;

-- The limits: writes, truncation and seeks.
BEGIN;
SELECT lo_open(42002, 131072);
SELECT lo_lseek64(0, 4398046509056, 0);
SELECT lowrite(0, '\x00'::bytea);
ROLLBACK;
BEGIN;
SELECT lo_open(42002, 131072);
SELECT lo_lseek64(0, 4398046509055, 0);
SELECT lowrite(0, '\x0102'::bytea);
ROLLBACK;
BEGIN;
SELECT lo_open(42002, 131072);
SELECT lo_truncate64(0, 4398046509057);
ROLLBACK;
BEGIN;
SELECT lo_open(42002, 131072);
SELECT lo_truncate(0, -1);
ROLLBACK;
BEGIN;
SELECT lo_open(42002, 262144);
SELECT lo_lseek(0, -1, 0);
ROLLBACK;
BEGIN;
SELECT lo_open(42002, 262144);
SELECT lo_lseek64(0, 4398046509057, 0);
ROLLBACK;
BEGIN;
SELECT lo_open(42002, 262144);
SELECT lo_lseek(0, 0, 3);
ROLLBACK;
SELECT lo_open(42002, 0);
SELECT lo_open(42999, 262144);
-- Beyond int4 only the 64-bit forms answer.
BEGIN;
SELECT lo_open(42002, 262144);
SELECT lo_lseek64(0, 2147483648, 0);
SELECT lo_tell64(0);
SELECT lo_tell(0);
ROLLBACK;
BEGIN;
SELECT lo_open(42002, 262144);
SELECT lo_lseek(0, 2147483647, 0);
SELECT lo_lseek(0, 1, 1);
ROLLBACK;
BEGIN;
SELECT lo_open(42002, 262144);
SELECT lo_lseek64(0, 2147483647, 0);
SELECT lo_lseek64(0, 1, 1);
ROLLBACK;

-- A page row longer than a page, written directly, is refused when read.
INSERT INTO vq_largeobject VALUES (42002, 7, decode(repeat('ab', 2049), 'hex'));
BEGIN;
SELECT lo_open(42002, 262144);
SELECT lo_lseek(0, 0, 2);
ROLLBACK;
DELETE FROM vq_largeobject WHERE loid = 42002 AND pageno = 7;

-- Descriptors: numbered from 0 in each transaction, lowest free first.
BEGIN;
SELECT lo_open(42001, 262144);
SELECT lo_open(42001, 262144);
SELECT lo_close(0);
SELECT lo_open(42002, 262144);
COMMIT;
SELECT lo_close(7);
SELECT lo_close(-1);
SELECT loread(0, 1);
-- 65 open descriptors: the table grows past 64.
BEGIN;
SELECT count(lo_open(42001, 262144)), max(lo_open(42002, 262144)) FROM generate_series(1, 65);
SELECT loread(129, 1);
SELECT lo_close(129);
SELECT loread(130, 1);
COMMIT;
-- A negative length reads nothing; lowrite on a read-only descriptor fails.
BEGIN;
SELECT lo_open(42001, 262144);
SELECT loread(0, -5);
SELECT lo_tell(0);
SELECT lowrite(0, '\x00'::bytea);
ROLLBACK;
BEGIN;
SELECT lo_open(42001, 262144);
SELECT lo_truncate(0, 0);
ROLLBACK;
-- Both flags: write wins.
BEGIN;
SELECT lo_open(42002, 393216);
SELECT lowrite(0, '\x07'::bytea);
ROLLBACK;

-- Subtransactions: a rolled-back savepoint closes its descriptors, a released one hands them on.
BEGIN;
SELECT lo_open(42001, 262144);
SAVEPOINT a;
SELECT lo_open(42001, 262144);
ROLLBACK TO a;
SAVEPOINT e;
SELECT loread(1, 1);
ROLLBACK TO e;
SELECT lo_open(42001, 262144);
SAVEPOINT b;
SELECT lo_open(42002, 262144);
RELEASE b;
SELECT length(loread(2, 10));
-- A close is not undone by rolling back the savepoint it was made in.
SAVEPOINT c;
SELECT lo_close(2);
ROLLBACK TO c;
SELECT length(loread(2, 10));
COMMIT;
-- Work of a rolled-back savepoint is gone with it.
BEGIN;
SELECT lo_open(42002, 131072);
SAVEPOINT d;
SELECT lowrite(0, '\x111111'::bytea);
ROLLBACK TO d;
SELECT lo_lseek(0, 0, 0);
SELECT loread(0, 3);
ROLLBACK;

-- Privileges: at the first read or write, once per descriptor.
CREATE ROLE lo_reader;
CREATE ROLE lo_owner;
SET SESSION AUTHORIZATION lo_owner;
SELECT lo_create(42010);
RESET SESSION AUTHORIZATION;
-- The owner is recorded: the role cannot go while the object is there.
DROP ROLE lo_owner;
SET SESSION AUTHORIZATION lo_reader;
BEGIN;
SELECT lo_open(42010, 262144);
SELECT loread(0, 1);
ROLLBACK;
BEGIN;
SELECT lo_open(42010, 131072);
SELECT lowrite(0, '\x01'::bytea);
ROLLBACK;
BEGIN;
SELECT lo_open(42010, 131072);
SELECT lo_truncate(0, 5);
ROLLBACK;
SELECT lo_unlink(42010);
RESET SESSION AUTHORIZATION;
GRANT SELECT ON LARGE OBJECT 42010 TO lo_reader;
SET SESSION AUTHORIZATION lo_reader;
BEGIN;
SELECT lo_open(42010, 262144);
SELECT loread(0, 1);
SELECT lo_open(42010, 131072);
SELECT lowrite(1, '\x01'::bytea);
ROLLBACK;
RESET SESSION AUTHORIZATION;
-- Checked once: a descriptor that passed keeps reading after the REVOKE.
BEGIN;
SET LOCAL SESSION AUTHORIZATION lo_reader;
SELECT lo_open(42010, 262144);
SELECT loread(0, 1);
RESET SESSION AUTHORIZATION;
REVOKE SELECT ON LARGE OBJECT 42010 FROM lo_reader;
SET LOCAL SESSION AUTHORIZATION lo_reader;
SELECT loread(0, 1);
SELECT lo_open(42010, 262144);
SELECT loread(1, 1);
ROLLBACK;
-- lo_compat_privileges turns every check off.
SET lo_compat_privileges = on;
SET SESSION AUTHORIZATION lo_reader;
BEGIN;
SELECT lo_open(42010, 131072);
SELECT lowrite(0, '\x0203'::bytea);
SELECT lo_lseek(0, 0, 0);
SELECT loread(0, 5);
COMMIT;
SELECT lo_unlink(42010);
RESET SESSION AUTHORIZATION;
RESET lo_compat_privileges;
SELECT count(*) FROM vq_largeobject_metadata WHERE oid = 42010;
SELECT count(*) FROM vq_largeobject WHERE loid = 42010;
DROP ROLE lo_owner;

-- lo_unlink closes the transaction's descriptors on the object.
BEGIN;
SELECT lo_create(42020);
SELECT lo_open(42020, 131072);
SELECT lo_open(42001, 262144);
SELECT lo_open(42020, 262144);
SELECT lo_unlink(42020);
SAVEPOINT f;
SELECT loread(0, 1);
ROLLBACK TO f;
SELECT loread(2, 1);
ROLLBACK TO f;
SELECT length(loread(1, 1));
SELECT lo_open(42020, 262144);
ROLLBACK TO f;
COMMIT;
SELECT lo_unlink(42020);

-- lo_creat and lo_create(0) choose an identifier.
BEGIN;
SELECT lo_creat(-1) > 0 AS chosen, lo_create(0) > 0 AS chosen;
ROLLBACK;

-- Server-side import and export: superusers only; paths are the server's.
SELECT lo_export(42001, 'lo_42001.bin');
SELECT lo_import('lo_42001.bin', 42030);
BEGIN;
SELECT lo_open(42030, 262144);
SELECT lo_lseek(0, 0, 2);
SELECT lo_lseek(0, 4094, 0);
SELECT loread(0, 100);
COMMIT;
SELECT lo_import('lo_42001.bin') > 0 AS imported;
SELECT lo_import('no_such_file.bin');
SELECT lo_export(42999, 'lo_42999.bin');
SELECT lo_export(42001, 'no_such_dir/lo.bin');
-- A failed export inside a savepoint leaves nothing open behind it.
BEGIN;
SAVEPOINT s;
SELECT lo_export(42001, 'no_such_dir/lo.bin');
ROLLBACK TO s;
SELECT lo_open(42001, 262144);
COMMIT;
SET SESSION AUTHORIZATION lo_reader;
SELECT lo_import('lo_42001.bin');
SELECT lo_export(42001, 'lo_other.bin');
RESET SESSION AUTHORIZATION;
SELECT lo_unlink(42030);
SELECT lo_unlink(42030);
