INSERT INTO demo_log (version) VALUES ('1.2');
CREATE OR REPLACE FUNCTION demo_version() RETURNS text LANGUAGE sql AS $$ SELECT '1.2'::text $$;
