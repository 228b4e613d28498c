-- The terminal's backslash commands as a table of cases: unknown names,
-- extra arguments, semicolons kept or dropped, the simple handlers and the
-- printing options.
\drx a b
\dez
\dX
\P
\set dir `mktemp -d`
\setenv WORKDIR :dir
\cd :dir
select 1 as one
\p extra
\g out_g;
\o out_o;
select 2 as two;
\o
\! ls; cat 'out_g;' out_o
\cd /nonexistent_dir_for_cd
\cd
\! rm -rf "$WORKDIR"
\setenv a=b x
\setenv VQ_SOME_NAME some value
\setenv VQ_SOME_NAME 'some value'
\! echo "$VQ_SOME_NAME"
\setenv VQ_SOME_NAME
\! echo "[$VQ_SOME_NAME]"
\! exit 127
\! exit 3
\echo a -n b
\echo
\echo '-n' 'a\tb'
\qecho to the query output
\set x a b c
\echo :x
\set x
\echo [:x]
\unset
\prompt
\s
\Copy t (a from x
\COPY t from '.'
\copy
\i
-- \pset: every option, with and without values; its confirmations show
-- without QUIET (under -q it is silent, like its shortcuts).
\set QUIET off
\pset pager always
\pset pager
\pset pager
\pset Format aligned
\pset format w
\pset format latex-l
\pset format x
\pset format ''
\pset format a
\pset expanded auto
\pset expanded
\pset x
\pset vertical off
\pset border 3x
\pset border x
\pset border 1
\pset recordsep
\pset recordsep_zero
\pset recordsep '|'
\pset null
\pset null '(null)'
\pset fieldsep_zero
\pset fieldsep
\pset fieldsep ,
\pset title
\pset title T
\pset T
\pset tableattr x
\pset columns 40
\pset linestyle u
\pset linestyle old
\pset linestyle z
\pset linestyle a
\pset numericlocale
\pset numericlocale off
\pset footer off
\pset footer
\pset t
\pset tuples_only
\pset nosuch
\pset
\set QUIET on
-- The shortcuts, quiet under -q; \pset without QUIET shows what they set.
\set QUIET off
\pset title
\set QUIET on
\a
\set QUIET off
\pset format
\set QUIET on
\a
\set QUIET off
\pset format
\set QUIET on
\H
\set QUIET off
\pset format
\set QUIET on
\H
\set QUIET off
\pset format
\set QUIET on
\f ;
\set QUIET off
\pset fieldsep
\set QUIET on
\T
\set QUIET off
\pset tableattr
\set QUIET on
\t on
select 3;
\t off
\x
select 4 as four;
\x
\C 'A title'
select 5 as five;
\C
select 6 as six;
-- Failures discard the rest of the line; a success only warns.
\pset nosuch \echo not shown
\echo shown \\ \echo also shown
\encoding nosuch
\echo done
