-- Sequential scans filtered by a column compared with a constant
CREATE TABLE scan_q (a int4, b text);
INSERT INTO scan_q VALUES (1, 'one'), (2, 'two'), (NULL, 'none'), (3, NULL), (2, 'deux');
EXPLAIN (COSTS OFF) SELECT b FROM scan_q WHERE a = 2;
SELECT b FROM scan_q WHERE a = 2 ORDER BY b;
SELECT b FROM scan_q WHERE 2 = a ORDER BY b;
SELECT a, b FROM scan_q WHERE a < 3 ORDER BY a, b;
SELECT a, b FROM scan_q WHERE 2 < a ORDER BY a;
SELECT a, b FROM scan_q WHERE b = 'two';
SELECT a, b FROM scan_q WHERE 'two' < b ORDER BY b;
-- a null constant, two columns, a constant that is a parameter
SELECT count(*) FROM scan_q WHERE a = NULL::int4;
SELECT a, b FROM scan_q WHERE a::text = b OR a < 2;
PREPARE by_a(int4) AS SELECT b FROM scan_q WHERE a = $1 ORDER BY b;
EXECUTE by_a(2);
EXECUTE by_a(NULL);
-- the function's own errors stay, and come only for rows it is called for
SELECT a FROM scan_q WHERE 10 / a = 5 ORDER BY a;
SELECT a FROM scan_q WHERE 1 / (a - 2) = 1;
-- a function that is not strict is called with the null column
SELECT a, array_append('{0}'::int4[], a) FROM scan_q ORDER BY a;
SELECT count(*) FROM scan_q WHERE array_length(array_append('{0}'::int4[], a), 1) = 2;
-- the oid of catalog rows
SELECT relname FROM vq_class WHERE oid = 1259;
SELECT relname FROM vq_class WHERE 1259 = oid;
SELECT count(*) FROM vq_class WHERE oid = 0;
SELECT count(*) FROM scan_q WHERE tableoid = 'scan_q'::regclass;
-- a cursor that moves both ways over the filtered rows
BEGIN;
DECLARE c SCROLL CURSOR FOR SELECT a, b FROM scan_q WHERE a > 1;
FETCH 2 FROM c;
FETCH BACKWARD 1 FROM c;
FETCH FORWARD 5 FROM c;
FETCH BACKWARD 5 FROM c;
COMMIT;
