-- FETCH_COUNT: row-returning statements run through a cursor and print in
-- batches under one header, each batch as wide as its own rows.
create table fetch_rows as select g as n from generate_series(1, 250) g;
create table fetch_widths (w int);
insert into fetch_widths values (1), (10), (100);
\set FETCH_COUNT 1
-- Cursor mode: each batch is one row wide.
select w from fetch_widths order by w;
values (1), (100);
(select 1) union all (select 1000);
/* a comment */ ( ( select w from fetch_widths order by w ) );
-- Not row-returning by its first word: fetched whole.
with x as (select w from fetch_widths) select w from x order by w;
\set FETCH_COUNT 2
-- Five rows in batches of two: the header once, the footer after the last
-- batch of one.
select n from fetch_rows where n in (1, 100, 101, 200, 250) order by n;
-- Exactly four rows: a third, empty fetch closes the table.
select n from fetch_rows where n in (1, 100, 101, 200) order by n;
\pset tuples_only on
select n from fetch_rows where n in (1, 100, 101) order by n;
\pset tuples_only off
\set FETCH_COUNT 100
-- An error inside the cursor is reported once and rolls back the block
-- the cursor began; the next statement runs.
select 1 / (n - 2) from fetch_rows order by n;
select 'after the error' as next;
-- In a block of the user's own the cursor's error fails the block.
begin;
select 1 / (n - 1) from fetch_rows order by n;
select 1;
rollback;
-- \gset fetches two rows at a time.
select n as got from fetch_rows where n = 7 \gset
\echo :got
select n from fetch_rows where n < 3 \gset
\unset FETCH_COUNT
-- With AUTOCOMMIT off, statements that cannot run in a block get no BEGIN.
\set AUTOCOMMIT off
/* -- a block comment with dashes */ vacuum fetch_widths;
-- a line comment
vacuum fetch_widths;
create unique index concurrently fetch_widths_u on fetch_widths (w);
commit;
VACUUM fetch_widths;
-- These begin a block, which the rollback ends.
create unique index fetch_widths_u2 on fetch_widths (w);
rollback;
select 1;
rollback;
-- Outside a block the rollback warns.
rollback;
\set AUTOCOMMIT on
drop table fetch_rows;
drop table fetch_widths;
