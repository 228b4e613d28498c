-- CREATE COLLATION.  vq_test_try answers ok or the SQLSTATE and message
-- of the statement it runs.
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE TEMP TABLE coll_cases (n int, note text, stmt text);
INSERT INTO coll_cases VALUES
 (1, 'FROM an existing one', 'CREATE COLLATION c_copy FROM "C"'),
 (2, 'LOCALE', 'CREATE COLLATION c_locale (LOCALE = ''C'')'),
 (3, 'LC_COLLATE and LC_CTYPE', 'CREATE COLLATION c_both (LC_COLLATE = ''POSIX'', LC_CTYPE = ''POSIX'')'),
 (4, 'a repeated option replaces', 'CREATE COLLATION c_again (LC_COLLATE = ''nowhere'', LC_COLLATE = ''C'', LC_CTYPE = ''C'')'),
 (5, 'FROM with LOCALE', 'CREATE COLLATION bad (FROM = "C", LOCALE = ''C'')'),
 (6, 'LOCALE with LC_CTYPE', 'CREATE COLLATION bad (LOCALE = ''C'', LC_CTYPE = ''C'')'),
 (7, 'LC_COLLATE alone', 'CREATE COLLATION bad (LC_COLLATE = ''C'')'),
 (8, 'LC_CTYPE alone', 'CREATE COLLATION bad (LC_CTYPE = ''C'')'),
 (9, 'an unknown option', 'CREATE COLLATION bad (LOCALE = ''C'', flavour = ''sweet'')'),
 (10, 'FROM a missing collation', 'CREATE COLLATION bad FROM nosuch'),
 (11, 'the name is taken', 'CREATE COLLATION c_copy FROM "C"'),
 (12, 'a locale the system does not know', 'CREATE COLLATION unknown_locale (LOCALE = ''xx_NOWHERE.none'')');
SELECT n, note, try(stmt) AS outcome FROM coll_cases ORDER BY n;
-- The unknown locale failed after its row was written: the row is gone.
SELECT collname, collencoding = (SELECT encoding FROM vq_database WHERE datname = current_database()) AS db_encoding,
       collcollate, collctype
  FROM vq_collation WHERE collnamespace = (SELECT oid FROM vq_namespace WHERE nspname = 'public') ORDER BY 1;
-- The new collations sort.
SELECT x FROM (VALUES ('b'), ('B'), ('a')) v(x) ORDER BY x COLLATE c_copy;
SELECT 'B' < 'a' COLLATE c_locale AS upper_first;
