INSERT INTO demo_log (version) VALUES ('2.0');
CREATE OR REPLACE FUNCTION demo_version() RETURNS text LANGUAGE sql AS $$ SELECT '2.0'::text $$;
CREATE FUNCTION demo_base_call() RETURNS text LANGUAGE sql AS $$ SELECT reloc_hello() $$;
