-- Text-search parsers, templates, dictionaries and configurations: their
-- definitions and method checks, the stored options of a dictionary and
-- ALTER of them, token mappings and the dependencies they keep, and
-- documents through a configuration of an Ispell dictionary over the data
-- files of tests/sql/tsearch_data.
CREATE FUNCTION tsd_start(internal, int4) RETURNS internal AS 'prsd_start' LANGUAGE internal;
CREATE FUNCTION tsd_start_void(internal, int4) RETURNS void AS 'prsd_start' LANGUAGE internal;
CREATE FUNCTION tsd_echo_init(internal) RETURNS internal AS 'vq_test_plugin', 'vq_test_dict_init' LANGUAGE c;
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
-- A parameter given twice keeps its second function; HEADLINE may be left out.
CREATE TEXT SEARCH PARSER tsd_prs (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end,
    LEXTYPES = prsd_lextype, Start = tsd_start);
SELECT prsname, prsstart, prstoken, prsend, prsheadline, prslextype FROM vq_ts_parser WHERE prsname = 'tsd_prs';
SELECT * FROM ts_parse('tsd_prs', 'two words');
CREATE TEXT SEARCH TEMPLATE tsd_noinit (LEXIZE = dsimple_lexize);
CREATE TEXT SEARCH TEMPLATE tsd_echo (init = tsd_echo_init, LEXIZE = dsimple_lexize);
SELECT tmplname, tmplinit, tmpllexize FROM vq_ts_template WHERE tmplname LIKE 'tsd%' ORDER BY 1;
-- Refused definitions, each with its SQLSTATE.
CREATE TABLE tsd_cases (n int, what text, stmt text);
INSERT INTO tsd_cases VALUES
 (1, 'parser without lextypes', 'CREATE TEXT SEARCH PARSER tsd_p1 (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end)'),
 (2, 'parser without start or lextypes', 'CREATE TEXT SEARCH PARSER tsd_p1 (GETTOKEN = prsd_nexttoken, END = prsd_end)'),
 (3, 'parser without end', 'CREATE TEXT SEARCH PARSER tsd_p1 (START = prsd_start, GETTOKEN = prsd_nexttoken, LEXTYPES = prsd_lextype)'),
 (4, 'start returning void', 'CREATE TEXT SEARCH PARSER tsd_p1 (START = tsd_start_void, GETTOKEN = prsd_nexttoken, END = prsd_end, LEXTYPES = prsd_lextype)'),
 (5, 'end returning internal', 'CREATE TEXT SEARCH PARSER tsd_p1 (START = prsd_start, GETTOKEN = prsd_nexttoken, END = tsd_echo_init, LEXTYPES = prsd_lextype)'),
 (6, 'start of other arguments', 'CREATE TEXT SEARCH PARSER tsd_p1 (START = prsd_end, GETTOKEN = prsd_nexttoken, END = prsd_end, LEXTYPES = prsd_lextype)'),
 (7, 'unknown parser parameter', 'CREATE TEXT SEARCH PARSER tsd_p1 (START = prsd_start, Colour = red)'),
 (8, 'parser name taken', 'CREATE TEXT SEARCH PARSER tsd_prs (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end, LEXTYPES = prsd_lextype)'),
 (9, 'template without lexize', 'CREATE TEXT SEARCH TEMPLATE tsd_t1 (INIT = dsimple_init)'),
 (10, 'unknown template parameter', 'CREATE TEXT SEARCH TEMPLATE tsd_t1 (LEXIZE = dsimple_lexize, headline = x)'),
 (11, 'lexize of other arguments', 'CREATE TEXT SEARCH TEMPLATE tsd_t1 (LEXIZE = dsimple_init)'),
 (12, 'dictionary without template', 'CREATE TEXT SEARCH DICTIONARY tsd_d1 (StopWords = english)'),
 (13, 'no such template', 'CREATE TEXT SEARCH DICTIONARY tsd_d1 (TEMPLATE = tsd_nosuch)'),
 (14, 'options to a template without init', 'CREATE TEXT SEARCH DICTIONARY tsd_d1 (TEMPLATE = tsd_noinit, a = 1)'),
 (15, 'an option the init refuses', 'CREATE TEXT SEARCH DICTIONARY tsd_d1 (TEMPLATE = ispell, DictFile = vq_regress, AffFile = vq_regress, Colour = red)'),
 (16, 'unknown configuration parameter', 'CREATE TEXT SEARCH CONFIGURATION tsd_c1 (PARSER = "default", locale = C)'),
 (17, 'both parser and copy', 'CREATE TEXT SEARCH CONFIGURATION tsd_c1 (PARSER = "default", COPY = simple)'),
 (18, 'no such parser', 'CREATE TEXT SEARCH CONFIGURATION tsd_c1 (PARSER = tsd_nosuch)'),
 (19, 'no such source configuration', 'CREATE TEXT SEARCH CONFIGURATION tsd_c1 (COPY = tsd_nosuch)'),
 (20, 'alter a missing configuration', 'ALTER TEXT SEARCH CONFIGURATION tsd_nosuch DROP MAPPING FOR word'),
 (21, 'alter a missing dictionary', 'ALTER TEXT SEARCH DICTIONARY tsd_nosuch (a = 1)'),
 (22, 'template name taken', 'CREATE TEXT SEARCH TEMPLATE tsd_noinit (LEXIZE = dsimple_lexize)'),
 (23, 'dictionary name taken', 'CREATE TEXT SEARCH DICTIONARY vq_catalog.simple (TEMPLATE = simple)'),
 (24, 'configuration name taken', 'CREATE TEXT SEARCH CONFIGURATION vq_catalog.simple (COPY = simple)');
SELECT n, what, try(stmt) AS outcome FROM tsd_cases ORDER BY n;
-- Options are stored as one text and read back, changes applied, by ALTER.
CREATE TEXT SEARCH DICTIONARY tsd_opts (TEMPLATE = tsd_echo, a = 'x', b = E'y\\z', "MixedCase" = 'it''s', c = 3);
SELECT dictinitoption FROM vq_ts_dict WHERE dictname = 'tsd_opts';
ALTER TEXT SEARCH DICTIONARY tsd_opts (A = 'q');
SELECT dictinitoption FROM vq_ts_dict WHERE dictname = 'tsd_opts';
ALTER TEXT SEARCH DICTIONARY tsd_opts (a, mixedcase, "odd ""name""" = 'a,b "c"');
SELECT dictinitoption FROM vq_ts_dict WHERE dictname = 'tsd_opts';
ALTER TEXT SEARCH DICTIONARY tsd_opts (b, c, "odd ""name""");
SELECT dictinitoption IS NULL AS no_options FROM vq_ts_dict WHERE dictname = 'tsd_opts';
CREATE TEXT SEARCH DICTIONARY tsd_plain (TEMPLATE = tsd_noinit);
ALTER TEXT SEARCH DICTIONARY tsd_plain (a = 1);
SELECT d.dictname, t.tmplname, d.dictinitoption FROM vq_ts_dict d JOIN vq_ts_template t ON t.oid = d.dicttemplate
  WHERE d.dictname = 'tsd_plain';
-- An Ispell dictionary over the fixture files, alone and through a configuration.
CREATE TEXT SEARCH DICTIONARY tsd_ispell (TEMPLATE = ispell, DictFile = vq_regress, "AffFile" = vq_regress);
SELECT dictinitoption FROM vq_ts_dict WHERE dictname = 'tsd_ispell';
ALTER TEXT SEARCH DICTIONARY tsd_ispell (Colour = red);
ALTER TEXT SEARCH DICTIONARY tsd_ispell (AffFile);
SELECT dictinitoption FROM vq_ts_dict WHERE dictname = 'tsd_ispell';
SELECT ts_lexize('tsd_ispell', 'unbooks') AS unbooks, ts_lexize('tsd_ispell', 'cries') AS cries,
       ts_lexize('tsd_ispell', 'baked') AS baked, ts_lexize('tsd_ispell', 'zebra') AS zebra;
CREATE TEXT SEARCH CONFIGURATION tsd_cfg (COPY = simple);
SELECT (SELECT count(*) FROM vq_ts_config_map WHERE mapcfg = 'tsd_cfg'::regconfig) AS copied,
       (SELECT count(*) FROM vq_ts_config_map WHERE mapcfg = 'simple'::regconfig) AS source;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg ALTER MAPPING FOR asciiword, word WITH tsd_ispell, simple;
CREATE VIEW tsd_map AS
  SELECT t.alias, m.mapseqno, m.mapdict::regdictionary AS dict
  FROM vq_ts_config_map m JOIN ts_token_type('default') t ON t.tokid = m.maptokentype
  WHERE m.mapcfg = 'tsd_cfg'::regconfig AND t.alias IN ('asciiword', 'word', 'email', 'url', 'int');
SELECT * FROM tsd_map ORDER BY alias, mapseqno;
SELECT to_tsvector('tsd_cfg', 'The rats walked over unbooks, cries 42 zebras') AS document;
SELECT to_tsvector('tsd_cfg', 'rats cries') @@ to_tsquery('tsd_cfg', 'rat & cry') AS matches;
-- A copy keeps every row's token type, position and dictionary.
CREATE TEXT SEARCH CONFIGURATION tsd_copy (COPY = tsd_cfg);
SELECT (SELECT count(*) FROM (SELECT maptokentype, mapseqno, mapdict FROM vq_ts_config_map WHERE mapcfg = 'tsd_copy'::regconfig
          EXCEPT SELECT maptokentype, mapseqno, mapdict FROM vq_ts_config_map WHERE mapcfg = 'tsd_cfg'::regconfig) d) AS differing,
       (SELECT count(*) FROM vq_ts_config_map WHERE mapcfg = 'tsd_copy'::regconfig) AS copied;
-- A configuration depends on the dictionaries its mappings use, and on nothing it stopped using.
DROP TEXT SEARCH DICTIONARY tsd_ispell;
DROP TEXT SEARCH CONFIGURATION tsd_copy;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg ALTER MAPPING REPLACE simple WITH tsd_plain;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg ALTER MAPPING FOR word REPLACE tsd_ispell WITH tsd_plain;
SELECT * FROM tsd_map ORDER BY alias, mapseqno;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg ALTER MAPPING REPLACE tsd_plain WITH simple;
SELECT * FROM tsd_map ORDER BY alias, mapseqno;
DROP TEXT SEARCH DICTIONARY tsd_ispell;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg ALTER MAPPING FOR asciiword WITH simple;
DROP TEXT SEARCH DICTIONARY tsd_ispell;
SELECT * FROM tsd_map ORDER BY alias, mapseqno;
-- Dropping mappings; a token type the parser does not know is refused even with IF EXISTS.
ALTER TEXT SEARCH CONFIGURATION tsd_cfg DROP MAPPING FOR email, url;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg DROP MAPPING FOR email;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg DROP MAPPING IF EXISTS FOR email, int;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg DROP MAPPING IF EXISTS FOR tsd_nosuch;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg ADD MAPPING FOR tsd_nosuch WITH simple;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg ADD MAPPING FOR email WITH tsd_nosuch;
ALTER TEXT SEARCH CONFIGURATION tsd_cfg ADD MAPPING FOR email WITH simple;
SELECT * FROM tsd_map ORDER BY alias, mapseqno;
SELECT to_tsvector('tsd_cfg', 'mail a@example.com 7') AS without_int;
-- A configuration over the new parser; the parser and its methods cannot go while it is used.
CREATE TEXT SEARCH CONFIGURATION tsd_own (PARSER = tsd_prs);
ALTER TEXT SEARCH CONFIGURATION tsd_own ADD MAPPING FOR asciiword WITH simple;
SELECT to_tsvector('tsd_own', 'Two Words 12') AS own_parser;
DROP FUNCTION tsd_start(internal, int4);
DROP TEXT SEARCH PARSER tsd_prs;
DROP TEXT SEARCH TEMPLATE tsd_echo;
-- Rename, schema and owner through the generic commands; the owner keeps a dependency after ALTER MAPPING.
CREATE SCHEMA tsd_schema;
CREATE ROLE tsd_user;
ALTER TEXT SEARCH CONFIGURATION tsd_own RENAME TO tsd_own2;
ALTER TEXT SEARCH CONFIGURATION tsd_own2 SET SCHEMA tsd_schema;
ALTER TEXT SEARCH CONFIGURATION tsd_schema.tsd_own2 OWNER TO tsd_user;
ALTER TEXT SEARCH CONFIGURATION tsd_schema.tsd_own2 ADD MAPPING FOR word WITH simple;
SELECT c.cfgname, n.nspname, r.rolname FROM vq_ts_config c JOIN vq_namespace n ON n.oid = c.cfgnamespace
  JOIN vq_authid r ON r.oid = c.cfgowner WHERE c.cfgname = 'tsd_own2';
SELECT to_tsvector('tsd_schema.tsd_own2', 'Moved Words') AS moved;
ALTER TEXT SEARCH DICTIONARY tsd_plain RENAME TO tsd_plain2;
ALTER TEXT SEARCH DICTIONARY tsd_plain2 SET SCHEMA tsd_schema;
ALTER TEXT SEARCH DICTIONARY tsd_schema.tsd_plain2 OWNER TO tsd_user;
ALTER TEXT SEARCH TEMPLATE tsd_noinit RENAME TO tsd_noinit2;
ALTER TEXT SEARCH TEMPLATE tsd_noinit2 SET SCHEMA tsd_schema;
ALTER TEXT SEARCH PARSER tsd_prs SET SCHEMA tsd_schema;
ALTER TEXT SEARCH PARSER tsd_schema.tsd_prs RENAME TO tsd_prs2;
ALTER TEXT SEARCH PARSER tsd_schema.tsd_prs2 RENAME TO tsd_prs;
ALTER TEXT SEARCH PARSER tsd_schema.tsd_prs SET SCHEMA public;
SELECT d.dictname, n.nspname, r.rolname, t.tmplname, tn.nspname AS tmplschema
  FROM vq_ts_dict d JOIN vq_namespace n ON n.oid = d.dictnamespace JOIN vq_authid r ON r.oid = d.dictowner
  JOIN vq_ts_template t ON t.oid = d.dicttemplate JOIN vq_namespace tn ON tn.oid = t.tmplnamespace
  WHERE d.dictname = 'tsd_plain2';
DROP ROLE tsd_user;
-- Rights: only superusers define parsers and templates; dictionaries and configurations need CREATE and their owner.
CREATE ROLE tsd_other;
GRANT CREATE, USAGE ON SCHEMA tsd_schema TO tsd_other;
SET ROLE tsd_other;
CREATE TEXT SEARCH PARSER tsd_p2 (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end, LEXTYPES = prsd_lextype);
CREATE TEXT SEARCH TEMPLATE tsd_t2 (LEXIZE = dsimple_lexize);
CREATE TEXT SEARCH DICTIONARY public.tsd_d2 (TEMPLATE = simple);
CREATE TEXT SEARCH DICTIONARY tsd_schema.tsd_d2 (TEMPLATE = simple, StopWords = english);
ALTER TEXT SEARCH DICTIONARY tsd_opts (a = 1);
ALTER TEXT SEARCH CONFIGURATION tsd_cfg DROP MAPPING FOR email;
SELECT ts_lexize('tsd_schema.tsd_d2', 'The') AS stop_word;
ALTER TEXT SEARCH DICTIONARY tsd_schema.tsd_d2 (StopWords);
SELECT ts_lexize('tsd_schema.tsd_d2', 'The') AS no_stop_words;
RESET ROLE;
-- Dropping a configuration takes its mappings with it.
SELECT 'tsd_cfg'::regconfig::oid AS cfg_oid \gset
DROP TEXT SEARCH CONFIGURATION tsd_cfg CASCADE;
SELECT count(*) AS mappings_left FROM vq_ts_config_map WHERE mapcfg = :cfg_oid;
DROP TEXT SEARCH PARSER tsd_prs CASCADE;
SELECT count(*) AS configurations_left FROM vq_ts_config WHERE cfgname LIKE 'tsd%';
