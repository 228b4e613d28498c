CREATE TABLE reloc_items (id serial, name text);
CREATE TYPE reloc_pair AS (a int, b int);
CREATE FUNCTION reloc_hello() RETURNS text LANGUAGE sql AS $$ SELECT 'hello from @extschema@'::text $$;
