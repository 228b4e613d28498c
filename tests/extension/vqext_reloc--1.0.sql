CREATE TABLE reloc_items (id int);
CREATE TYPE reloc_pair AS (a int, b int);
CREATE FUNCTION reloc_hello() RETURNS text LANGUAGE sql AS $$ SELECT 'hello from @extschema@'::text $$;
