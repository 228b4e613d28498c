-- ts_stat: lexeme counts over the vectors of a query
CREATE TABLE sv (v tsvector);
INSERT INTO sv VALUES ('a:1,2 b'), ('a:3'), (NULL);
SELECT * FROM ts_stat('SELECT v FROM sv');
-- with weights only weighted positions count, entries without positions never
CREATE TABLE wv (v tsvector);
INSERT INTO wv VALUES ('a:1A,2 b'), ('c:4B d:5C e:6');
SELECT * FROM ts_stat('SELECT v FROM wv', 'A');
SELECT * FROM ts_stat('SELECT v FROM wv', 'xbC?');
SELECT * FROM ts_stat('SELECT v FROM wv', '');
-- many lexemes come back in descending order
SELECT count(*), min(word), max(word), sum(nentry)
FROM ts_stat('SELECT (''w'' || g)::tsvector || (''x'' || (g % 7))::tsvector FROM generate_series(1, 500) g');
SELECT string_agg(word, ' ') FROM ts_stat('SELECT ''q w e r t y u i o p''::tsvector');
-- null and empty results
SELECT * FROM ts_stat('SELECT NULL::tsvector');
SELECT * FROM ts_stat('SELECT v FROM sv WHERE false');
SELECT * FROM ts_stat('SELECT ''''::tsvector');
-- the query must return one tsvector column; a domain over it is accepted
\set VERBOSITY verbose
SELECT * FROM ts_stat('SELECT ''a''::text');
SELECT * FROM ts_stat('SELECT v, v FROM sv');
CREATE DOMAIN tsv_dom AS tsvector;
SELECT * FROM ts_stat('SELECT v::tsv_dom FROM sv');
SELECT * FROM ts_stat('SELECT nonsense FROM sv');
\set VERBOSITY default

-- ts_rewrite with a query: every row applies in order
CREATE TABLE rw (t tsquery, s tsquery);
INSERT INTO rw VALUES ('a', 'c'), ('c & b', 'd'), (NULL, 'x'), ('q', NULL), ('', 'z');
SELECT ts_rewrite('a & b'::tsquery, 'SELECT t, s FROM rw');
SELECT ts_rewrite('a | e'::tsquery, 'SELECT t, s FROM rw');
SELECT ts_rewrite('a & b'::tsquery, 'SELECT t, s FROM rw WHERE false');
SELECT ts_rewrite(''::tsquery, 'SELECT t, s FROM rw');
SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''''::tsquery');
\set VERBOSITY verbose
SELECT ts_rewrite('a & b'::tsquery, 'SELECT t FROM rw');
SELECT ts_rewrite('a & b'::tsquery, 'SELECT t, s, s FROM rw');
SELECT ts_rewrite('a & b'::tsquery, 'SELECT t::text, s::text FROM rw');
\set VERBOSITY default
-- the rules of a large table are fetched in batches
CREATE TABLE chain (t tsquery, s tsquery);
INSERT INTO chain SELECT ('l' || g)::tsquery, ('l' || (g + 1))::tsquery FROM generate_series(1, 250) g;
SELECT ts_rewrite('l1 & z'::tsquery, 'SELECT t, s FROM chain');

-- the vector update trigger
CREATE TABLE doc (id int, title text, body varchar, v tsvector);
CREATE TRIGGER doc_tsv BEFORE INSERT OR UPDATE ON doc
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(v, 'vq_catalog.simple', title, body);
INSERT INTO doc VALUES (1, 'The Quick fox', 'jumps over', NULL);
INSERT INTO doc VALUES (2, NULL, NULL, 'stale');
SELECT id, v FROM doc ORDER BY id;
UPDATE doc SET body = 'sleeps' WHERE id = 1;
SELECT id, v FROM doc ORDER BY id;
SELECT id FROM doc WHERE v @@ 'sleeps'::tsquery;
-- the configuration taken from a column
CREATE TABLE doc2 (cfg regconfig, body text, v tsvector);
CREATE TRIGGER doc2_tsv BEFORE INSERT ON doc2
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger_column(v, cfg, body);
INSERT INTO doc2 VALUES ('simple', 'Hello World', NULL);
SELECT v FROM doc2;
\set VERBOSITY verbose
INSERT INTO doc2 VALUES (NULL, 'x', NULL);
-- misuse
CREATE TABLE bad (t text, v tsvector, n int);
CREATE TRIGGER bad_after AFTER INSERT ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(v, 'vq_catalog.simple', t);
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_after ON bad;
CREATE TRIGGER bad_stmt BEFORE INSERT ON bad
  FOR EACH STATEMENT EXECUTE PROCEDURE tsvector_update_trigger(v, 'vq_catalog.simple', t);
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_stmt ON bad;
CREATE TRIGGER bad_del BEFORE DELETE ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(v, 'vq_catalog.simple', t);
INSERT INTO bad VALUES ('a');
DELETE FROM bad;
DROP TRIGGER bad_del ON bad;
CREATE TRIGGER bad_ins BEFORE INSERT ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(v, 'simple', t);
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_ins ON bad;
CREATE TRIGGER bad_ins BEFORE INSERT ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(v, 'vq_catalog.simple');
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_ins ON bad;
CREATE TRIGGER bad_ins BEFORE INSERT ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(nope, 'vq_catalog.simple', t);
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_ins ON bad;
CREATE TRIGGER bad_ins BEFORE INSERT ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(t, 'vq_catalog.simple', t);
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_ins ON bad;
CREATE TRIGGER bad_ins BEFORE INSERT ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(v, 'vq_catalog.simple', n);
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_ins ON bad;
CREATE TRIGGER bad_ins BEFORE INSERT ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(v, 'vq_catalog.simple', t, gone);
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_ins ON bad;
CREATE TRIGGER bad_ins BEFORE INSERT ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(v, 'vq_catalog.nosuch', t);
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_ins ON bad;
CREATE TRIGGER bad_ins BEFORE INSERT ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger_column(v, t, t);
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_ins ON bad;
CREATE TRIGGER bad_ins BEFORE INSERT ON bad
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger_column(v, nocfg, t);
INSERT INTO bad VALUES ('a');
DROP TRIGGER bad_ins ON bad;
SELECT tsvector_update_trigger();
