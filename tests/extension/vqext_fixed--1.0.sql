CREATE FUNCTION fixed_where() RETURNS text LANGUAGE sql AS $$ SELECT '@extschema@'::text $$;
-- The required extension's schema is on the script's search path.
CREATE TABLE fixed_greeting AS SELECT reloc_hello() AS greeting;
