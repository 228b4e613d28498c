-- Procedural languages and encoding conversions.  vq_test_try answers ok
-- or the SQLSTATE and message of the statement it runs.
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
-- A custom language whose handler still returns opaque: repaired with a WARNING.
CREATE FUNCTION toy_handler() RETURNS opaque AS 'vq_test_plugin', 'vq_test_language_handler' LANGUAGE c;
CREATE FUNCTION toy_inline(internal) RETURNS void AS 'vq_test_plugin', 'vq_test_inline_handler' LANGUAGE c STRICT;
CREATE FUNCTION toy_int() RETURNS int AS 'vq_test_plugin', 'vq_test_language_handler' LANGUAGE c;
CREATE LANGUAGE toy HANDLER toy_handler INLINE toy_inline;
SELECT prorettype::regtype FROM vq_proc WHERE proname = 'toy_handler';
SELECT lanname, lanispl, lanpltrusted, lanplcallfoid::regproc, laninline::regproc, lanvalidator, lanacl
  FROM vq_language WHERE lanname = 'toy';
DO LANGUAGE toy 'hello';
CREATE FUNCTION in_toy() RETURNS int AS 'body' LANGUAGE toy;
SELECT in_toy();
-- The cases of CREATE LANGUAGE.
CREATE ROLE lang_user;
CREATE TEMP TABLE lang_cases (n int, note text, stmt text);
INSERT INTO lang_cases VALUES
 (1, 'the name is taken', 'CREATE LANGUAGE toy HANDLER toy_handler'),
 (2, 'a handler of another result', 'CREATE LANGUAGE bad HANDLER toy_int'),
 (3, 'a missing handler', 'CREATE LANGUAGE bad HANDLER no_handler'),
 (4, 'a missing inline handler', 'CREATE LANGUAGE bad HANDLER toy_handler INLINE no_inline'),
 (5, 'a missing validator', 'CREATE LANGUAGE bad HANDLER toy_handler VALIDATOR no_validator'),
 (6, 'no handler and no template', 'CREATE LANGUAGE bad');
SELECT n, note, try(stmt) AS outcome FROM lang_cases ORDER BY n;
SET ROLE lang_user;
SELECT try('CREATE LANGUAGE bad HANDLER toy_handler') AS custom_by_user, try('DO LANGUAGE toy ''x''') AS untrusted_do;
RESET ROLE;
-- CREATE OR REPLACE rewrites the row but keeps its owner and privileges.
CREATE OR REPLACE TRUSTED LANGUAGE toy HANDLER toy_handler INLINE toy_inline;
REVOKE USAGE ON LANGUAGE toy FROM PUBLIC;
GRANT USAGE ON LANGUAGE toy TO lang_user;
CREATE TEMP TABLE toy_before AS SELECT oid, lanowner, lanacl FROM vq_language WHERE lanname = 'toy';
CREATE OR REPLACE TRUSTED LANGUAGE toy HANDLER toy_handler INLINE toy_inline;
SELECT l.oid = b.oid AS same_oid, l.lanowner = b.lanowner AS same_owner, l.lanacl::text = b.lanacl::text AS same_acl,
       l.lanpltrusted
  FROM vq_language l, toy_before b WHERE l.lanname = 'toy';
SET ROLE lang_user;
DO LANGUAGE toy 'as a user';
RESET ROLE;
-- A template language: the functions are made in vq_catalog from the template.
INSERT INTO vq_pltemplate VALUES ('tmpl', true, true, 'vq_test_language_handler', 'vq_test_inline_handler', NULL,
                                  'vq_test_plugin', NULL);
SELECT try('CREATE FUNCTION f() RETURNS int AS ''x'' LANGUAGE tmpl') AS before_create;
\set VERBOSITY verbose
CREATE FUNCTION f() RETURNS int AS 'x' LANGUAGE tmpl;
\set VERBOSITY default
CREATE LANGUAGE tmpl HANDLER toy_handler;
SELECT p.proname, n.nspname, p.prorettype::regtype, p.proisstrict, p.prosrc, p.probin, p.proowner = 10 AS bootstrap
  FROM vq_proc p JOIN vq_namespace n ON n.oid = p.pronamespace
 WHERE p.proname IN ('vq_test_language_handler', 'vq_test_inline_handler') ORDER BY 1;
SELECT lanpltrusted, lanplcallfoid::regproc, laninline::regproc FROM vq_language WHERE lanname = 'tmpl';
DO LANGUAGE tmpl 'from the template';
-- A database owner who is no superuser may create a template language
-- whose template allows it, and no other.
INSERT INTO vq_pltemplate VALUES ('owner_ok', false, true, 'vq_test_language_handler', NULL, NULL, 'vq_test_plugin', NULL),
                                 ('owner_no', false, false, 'vq_test_language_handler', NULL, NULL, 'vq_test_plugin', NULL);
CREATE ROLE db_owner;
ALTER DATABASE template1 OWNER TO db_owner;
SET ROLE db_owner;
SELECT try('CREATE LANGUAGE owner_ok') AS allowed, try('CREATE LANGUAGE owner_no') AS refused;
RESET ROLE;
SET ROLE lang_user;
SELECT try('CREATE LANGUAGE owner_ok') AS not_the_owner;
RESET ROLE;
SELECT lanname, lanpltrusted, lanowner = (SELECT oid FROM vq_authid WHERE rolname = 'db_owner') AS by_db_owner
  FROM vq_language WHERE lanname LIKE 'owner%' ORDER BY 1;
-- Dropping a language removes its row; its functions go with CASCADE.
SELECT try('DROP LANGUAGE toy') AS restrict;
DROP LANGUAGE toy CASCADE;
SELECT count(*) AS left FROM vq_language WHERE lanname = 'toy';
SELECT count(*) AS functions_left FROM vq_proc WHERE proname = 'in_toy';
-- Encoding conversions: the function is tried once on empty input first.
CREATE FUNCTION conv_int(int, int, cstring, internal, int) RETURNS int
  AS 'vq_test_plugin', 'vq_test_language_handler' LANGUAGE c;
CREATE TEMP TABLE conv_cases (n int, note text, stmt text);
INSERT INTO conv_cases VALUES
 (1, 'a supported pair', 'CREATE CONVERSION latin1_utf8 FOR ''LATIN1'' TO ''UTF8'' FROM local_to_utf8'),
 (2, 'the name is taken', 'CREATE CONVERSION latin1_utf8 FOR ''LATIN1'' TO ''UTF8'' FROM local_to_utf8'),
 (3, 'a pair the function refuses', 'CREATE CONVERSION utf8_latin1 FOR ''UTF8'' TO ''LATIN1'' FROM local_to_utf8'),
 (4, 'an unknown source encoding', 'CREATE CONVERSION c4 FOR ''NOSUCH'' TO ''UTF8'' FROM local_to_utf8'),
 (5, 'an unknown destination', 'CREATE CONVERSION c5 FOR ''LATIN1'' TO ''NOSUCH'' FROM local_to_utf8'),
 (6, 'a function not returning void', 'CREATE CONVERSION c6 FOR ''LATIN1'' TO ''UTF8'' FROM conv_int'),
 (7, 'a function of other arguments', 'CREATE CONVERSION c7 FOR ''LATIN1'' TO ''UTF8'' FROM textin'),
 (8, 'a default one', 'CREATE DEFAULT CONVERSION latin2_utf8 FOR ''LATIN2'' TO ''UTF8'' FROM local_to_utf8'),
 (9, 'a second default for the pair', 'CREATE DEFAULT CONVERSION latin2_utf8_b FOR ''LATIN2'' TO ''UTF8'' FROM local_to_utf8');
SELECT n, note, try(stmt) AS outcome FROM conv_cases ORDER BY n;
-- The probe call: empty input, length 0, room for the terminator.
CREATE FUNCTION test_conversion(int, int, cstring, internal, int) RETURNS void
  AS 'vq_test_plugin', 'vq_test_conversion' LANGUAGE c STRICT;
CREATE CONVERSION probed FOR 'LATIN1' TO 'UTF8' FROM test_conversion;
SELECT conname, vq_encoding_to_char(conforencoding) AS source, vq_encoding_to_char(contoencoding) AS target,
       conproc, condefault
  FROM vq_conversion WHERE connamespace = (SELECT oid FROM vq_namespace WHERE nspname = 'public') ORDER BY 1;
SELECT convert('caf\351'::bytea, 'LATIN1', 'UTF8') AS converted;
