BEGIN;
SELECT 1;
COMMIT;
BEGIN READ ONLY;
CREATE TABLE t(a int);
SELECT 'skipped in the failed block';
ROLLBACK;
SELECT 'after the rollback' AS back;
COMMIT;
