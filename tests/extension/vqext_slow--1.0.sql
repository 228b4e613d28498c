CREATE TABLE slow_before (a int);
CREATE FUNCTION slow_f() RETURNS int LANGUAGE sql AS $$ SELECT 1 $$;
SELECT vq_sleep(600);
CREATE TABLE slow_after (a int);
