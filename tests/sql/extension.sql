-- Extensions: CREATE, ALTER and DROP EXTENSION with the fixture extensions
-- of tests/extension (installed into the build tree's share directory).
-- vq_test_try answers ok or the SQLSTATE and message; the share
-- directory's path is shown as <share>.
SET search_path = public;
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE FUNCTION try_here(text) RETURNS text LANGUAGE sql
  AS $$ SELECT regexp_replace(try($1), '"/[^"]*/extension/', '"<share>/extension/') $$;
CREATE VIEW ext_state AS
  SELECT e.extname, e.extversion, n.nspname, e.extrelocatable
  FROM vq_extension e JOIN vq_namespace n ON n.oid = e.extnamespace;
-- the members of an extension, described
CREATE FUNCTION members(name) RETURNS SETOF text LANGUAGE sql AS $$
  SELECT vq_describe_object(d.classid, d.objid, 0) FROM vq_depend d
  WHERE d.refclassid = 'vq_extension'::regclass AND d.deptype = 'e'
    AND d.refobjid = (SELECT oid FROM vq_extension WHERE extname = $1)
  ORDER BY 1 $$;
-- names, missing files and options
CREATE TEMP TABLE cases (n int, stmt text);
INSERT INTO cases VALUES
 (1, 'CREATE EXTENSION nosuch'),
 (2, 'CREATE EXTENSION "a--b"'),
 (3, 'CREATE EXTENSION "-a"'),
 (4, 'CREATE EXTENSION "a/b"'),
 (5, 'CREATE EXTENSION vqext_demo VERSION ''1.0-'''),
 (6, 'CREATE EXTENSION vqext_demo VERSION ''9.9'''),
 (7, 'CREATE EXTENSION vqext_demo VERSION ''1.0'' FROM ''1.0'''),
 (8, 'CREATE EXTENSION vqext_demo SCHEMA nosuch_schema'),
 (9, 'CREATE EXTENSION vqext_demo VERSION ''1.0'' VERSION ''1.1'''),
 (10, 'CREATE EXTENSION vqext_demo VERSION ''2.0'' FROM ''1.9'''),
 (11, 'CREATE EXTENSION vqext_fixed'),
 (12, 'CREATE EXTENSION vqext_commit'),
 (13, 'ALTER EXTENSION nosuch UPDATE');
SELECT n, try_here(stmt) AS outcome FROM cases ORDER BY n;
-- the script that ran into COMMIT left nothing
SELECT count(*) FROM vq_class WHERE relname LIKE 'commit_%';
SELECT * FROM ext_state;
-- the fixture at its default version; the echo line is blanked, the schema and module path substituted
CREATE SCHEMA demo;
CREATE EXTENSION vqext_demo SCHEMA demo;
SELECT * FROM ext_state;
SELECT demo.demo_version(), demo.demo_schema(), demo.demo_try('SELECT 1'), demo.demo_echo();
SELECT obj_description(oid, 'vq_extension') FROM vq_extension WHERE extname = 'vqext_demo';
SELECT * FROM members('vqext_demo');
-- registering a table twice kept one entry with the second condition
SELECT extconfig::regclass[], extcondition FROM vq_extension WHERE extname = 'vqext_demo';
CREATE EXTENSION vqext_demo;
CREATE EXTENSION IF NOT EXISTS vqext_demo;
-- one step, then the installed version only notices
ALTER EXTENSION vqext_demo UPDATE TO '1.1';
ALTER EXTENSION vqext_demo UPDATE TO '1.1';
SELECT demo.demo_version(), (SELECT string_agg(version, ' ' ORDER BY step) FROM demo.demo_log);
-- 2.0 requires the relocatable fixture, not installed yet
SELECT try('ALTER EXTENSION vqext_demo UPDATE TO ''2.0''');
SELECT * FROM ext_state;
-- outside a script the configuration registry refuses
SELECT try('SELECT vq_extension_config_dump(''demo.demo_config'', '''')');
-- dropping a configuration table from the extension removes it from both arrays
ALTER EXTENSION vqext_demo DROP TABLE demo.demo_config;
SELECT extconfig::regclass[], extcondition FROM vq_extension WHERE extname = 'vqext_demo';
ALTER EXTENSION vqext_demo DROP TABLE demo.demo_settings;
SELECT extconfig, extcondition FROM vq_extension WHERE extname = 'vqext_demo';
ALTER EXTENSION vqext_demo ADD TABLE demo.demo_config;
SELECT try('ALTER EXTENSION vqext_demo ADD TABLE demo.demo_config');
SELECT try('ALTER EXTENSION vqext_demo DROP TABLE demo.demo_settings');
SELECT try('ALTER EXTENSION vqext_demo ADD SCHEMA demo');
-- a member cannot be dropped alone
DROP FUNCTION demo.demo_version();
SELECT try('ALTER EXTENSION vqext_demo SET SCHEMA public');
DROP EXTENSION vqext_demo;
SELECT count(*) FROM vq_class WHERE relname LIKE 'demo_%';
SELECT count(*) FROM vq_proc WHERE proname LIKE 'demo_%';
DROP TABLE demo.demo_settings;
-- three steps at once, with the requirement installed
CREATE EXTENSION vqext_reloc;
CREATE EXTENSION vqext_demo SCHEMA demo VERSION '1.0';
ALTER EXTENSION vqext_demo UPDATE TO '2.0';
SELECT demo.demo_version(), demo.demo_base_call(), (SELECT string_agg(version, ' ' ORDER BY step) FROM demo.demo_log);
SELECT e.extname, r.extname AS requires FROM vq_depend d JOIN vq_extension e ON e.oid = d.objid
  JOIN vq_extension r ON r.oid = d.refobjid
  WHERE d.classid = 'vq_extension'::regclass AND d.refclassid = 'vq_extension'::regclass;
-- the required extension cannot go before the one that needs it
DROP EXTENSION vqext_reloc;
DROP EXTENSION vqext_demo;
-- FROM: only the update scripts run, over objects made beforehand
CREATE TABLE public.demo_log (step serial, version text);
CREATE FUNCTION public.demo_version() RETURNS text LANGUAGE sql AS $$ SELECT 'loose'::text $$;
CREATE EXTENSION vqext_demo VERSION '1.1' FROM '1.0';
SELECT * FROM ext_state WHERE extname = 'vqext_demo';
SELECT demo_version(), (SELECT string_agg(version, ' ' ORDER BY step) FROM demo_log);
-- the replaced function joined the extension, the table joins by ADD
ALTER EXTENSION vqext_demo ADD TABLE demo_log;
ALTER EXTENSION vqext_demo ADD SEQUENCE demo_log_step_seq;
SELECT * FROM members('vqext_demo');
SELECT try('DROP TABLE demo_log');
DROP EXTENSION vqext_demo;
SELECT count(*) FROM vq_class WHERE relname LIKE 'demo_%';
-- a relocatable extension keeps @extschema@ literally and moves as a whole
SELECT public.reloc_hello();
SELECT * FROM members('vqext_reloc');
CREATE SCHEMA elsewhere;
ALTER EXTENSION vqext_reloc SET SCHEMA elsewhere;
SELECT * FROM ext_state;
SELECT n.nspname, count(*) FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace
  WHERE c.relname LIKE 'reloc_%' GROUP BY 1;
INSERT INTO elsewhere.reloc_items (name) VALUES ('moved');
SELECT * FROM elsewhere.reloc_items;
SELECT proname, (SELECT nspname FROM vq_namespace WHERE oid = pronamespace) FROM vq_proc WHERE proname = 'reloc_hello';
SELECT typname, (SELECT nspname FROM vq_namespace WHERE oid = typnamespace) FROM vq_type WHERE typname = 'reloc_pair';
-- to its own schema changes nothing
ALTER EXTENSION vqext_reloc SET SCHEMA elsewhere;
-- a member in another schema is refused, naming it
CREATE FUNCTION public.reloc_stray() RETURNS int LANGUAGE sql AS $$ SELECT 1 $$;
ALTER EXTENSION vqext_reloc ADD FUNCTION public.reloc_stray();
CREATE SCHEMA third;
ALTER EXTENSION vqext_reloc SET SCHEMA third;
SELECT * FROM ext_state;
ALTER EXTENSION vqext_reloc DROP FUNCTION public.reloc_stray();
-- nor into a schema that is its own member
ALTER EXTENSION vqext_reloc ADD SCHEMA third;
SELECT try('ALTER EXTENSION vqext_reloc SET SCHEMA third');
ALTER EXTENSION vqext_reloc DROP SCHEMA third;
SELECT try('ALTER EXTENSION vqext_reloc DROP FUNCTION public.reloc_stray()');
SELECT try('ALTER EXTENSION "a.b".vqext_reloc SET SCHEMA public');
-- a fixed schema: the option must agree, and the missing schema is made
SELECT try('CREATE EXTENSION vqext_fixed SCHEMA public');
SELECT try('CREATE EXTENSION vqext_fixed SCHEMA vqext_home');
CREATE EXTENSION vqext_fixed;
SELECT * FROM ext_state ORDER BY extname;
SELECT vqext_home.fixed_where(), greeting FROM vqext_home.fixed_greeting;
SELECT nspname, (SELECT rolname FROM vq_authid WHERE oid = nspowner) FROM vq_namespace WHERE nspname = 'vqext_home';
SELECT try('ALTER EXTENSION vqext_fixed SET SCHEMA public');
-- a script may drop its own members, but not its extension, nor run another extension command
CREATE EXTENSION vqext_nested;
SELECT * FROM members('vqext_nested');
SELECT try('ALTER EXTENSION vqext_nested UPDATE TO ''1.1''');
SELECT try('ALTER EXTENSION vqext_nested UPDATE TO ''1.2''');
-- a script registers only its own tables
SELECT try('ALTER EXTENSION vqext_nested UPDATE TO ''1.3''');
SELECT try('ALTER EXTENSION vqext_nested UPDATE TO ''1.4''');
SELECT * FROM ext_state WHERE extname = 'vqext_nested';
-- only a superuser runs a script that needs one; the owner alone alters
CREATE ROLE ext_user;
GRANT CREATE ON SCHEMA public TO ext_user;
SET ROLE ext_user;
SELECT try('CREATE EXTENSION vqext_quick');
SELECT try('ALTER EXTENSION vqext_nested UPDATE TO ''1.1''');
SELECT try('ALTER EXTENSION vqext_reloc SET SCHEMA public');
RESET ROLE;
-- an extension that needs no superuser belongs to the user who made it
DROP EXTENSION vqext_fixed;
DROP EXTENSION vqext_reloc;
SET ROLE ext_user;
CREATE EXTENSION vqext_reloc;
ALTER EXTENSION vqext_reloc SET SCHEMA elsewhere;
RESET ROLE;
GRANT CREATE ON SCHEMA elsewhere TO ext_user;
SET ROLE ext_user;
ALTER EXTENSION vqext_reloc SET SCHEMA elsewhere;
RESET ROLE;
SELECT e.extname, a.rolname, n.nspname FROM vq_extension e JOIN vq_authid a ON a.oid = e.extrole
  JOIN vq_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'vqext_reloc';
-- event triggers fire around CREATE EXTENSION
CREATE FUNCTION ev_record() RETURNS event_trigger AS 'vq_test_plugin', 'event_recorder' LANGUAGE c;
CREATE EVENT TRIGGER ext_start ON ddl_command_start WHEN tag IN ('CREATE EXTENSION', 'DROP EXTENSION')
  EXECUTE PROCEDURE ev_record();
CREATE EVENT TRIGGER ext_end ON ddl_command_end WHEN tag IN ('CREATE EXTENSION', 'DROP EXTENSION')
  EXECUTE PROCEDURE ev_record();
CREATE EXTENSION vqext_quick;
SELECT quick_f();
DROP EXTENSION vqext_quick;
DROP EVENT TRIGGER ext_start;
DROP EVENT TRIGGER ext_end;
-- what the share directory offers
SELECT * FROM vq_available_extensions() WHERE name LIKE 'vqext%' ORDER BY name;
SELECT * FROM vq_available_extension_versions() WHERE name LIKE 'vqext%' ORDER BY name, version;
SELECT * FROM vq_extension_update_paths('vqext_demo') ORDER BY 1, 2;
SELECT try('SELECT * FROM vq_extension_update_paths(''a--b'')');
SELECT try_here('SELECT * FROM vq_extension_update_paths(''nosuch'')');
