CREATE TABLE commit_before (a int);
COMMIT;
CREATE TABLE commit_after (a int);
