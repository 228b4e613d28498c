INSERT INTO demo_log (version) VALUES ('1.1');
CREATE OR REPLACE FUNCTION demo_version() RETURNS text LANGUAGE sql AS $$ SELECT '1.1'::text $$;
