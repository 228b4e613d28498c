\echo Use "CREATE EXTENSION vqext_demo" to load this file. \quit
CREATE TABLE demo_log (step serial, version text);
INSERT INTO demo_log (version) VALUES ('1.0');
CREATE FUNCTION demo_version() RETURNS text LANGUAGE sql AS $$ SELECT '1.0'::text $$;
CREATE FUNCTION demo_schema() RETURNS text LANGUAGE sql AS $$ SELECT '@extschema@'::text $$;
CREATE FUNCTION demo_try(text) RETURNS text AS 'MODULE_PATHNAME', 'vq_test_try' LANGUAGE c STRICT;
CREATE TABLE demo_config (id int, keep bool);
SELECT vq_extension_config_dump('demo_config', 'WHERE keep');
SELECT vq_extension_config_dump('demo_config', 'WHERE NOT keep');
CREATE TABLE demo_settings (name text);
SELECT vq_extension_config_dump('demo_settings', '');
-- Only a line that begins with the meta-command is blanked.
CREATE FUNCTION demo_echo() RETURNS text LANGUAGE sql AS $$ SELECT $q$kept \echo text$q$::text $$;
