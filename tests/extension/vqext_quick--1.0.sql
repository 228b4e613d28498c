CREATE TABLE quick_t (a int);
INSERT INTO quick_t VALUES (1), (2), (3);
CREATE FUNCTION quick_f() RETURNS int LANGUAGE sql AS $$ SELECT count(*)::int FROM quick_t $$;
