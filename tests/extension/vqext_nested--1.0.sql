CREATE TABLE nested_dropped (a int);
DROP TABLE nested_dropped;
CREATE TABLE nested_kept (a int);
