--
-- Every operator of the catalog that names a restriction estimator is
-- planned over an ANALYZEd column of each type it takes, with the column
-- on either side of a constant, under NOT and against a null constant.
-- try answers ok or the SQLSTATE and message of the statement it runs.
--
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE TYPE est_mood AS ENUM ('sad', 'ok', 'happy');
CREATE TYPE est_pair AS (a int4, b text);
-- values of each type an estimated operator takes (a polymorphic operand
-- stands for the types of est_poly below); line has no input routine, so
-- its column holds nulls only and its constants are null
CREATE TABLE est_sample (typ regtype PRIMARY KEY, vals text[]);
INSERT INTO est_sample VALUES
 ('"char"', '{a,b,c}'),
 ('abstime', '{"2000-01-01 00:00:00+00","2010-06-01 12:00:00+00"}'),
 ('aclitem', '{vqsuper=r/vqsuper,vqsuper=arw/vqsuper}'),
 ('int8', '{1,2,3,100}'),
 ('bit', '{0,1}'),
 ('varbit', '{101,1100,1}'),
 ('bool', '{true,false}'),
 ('box', '{"(1,1),(0,0)","(3,3),(2,2)","(10,10),(5,5)"}'),
 ('bytea', '{abc,abd,xyz}'),
 ('bpchar', '{a,b,c}'),
 ('cid', '{1,2}'),
 ('circle', '{"<(0,0),1>","<(5,5),2>"}'),
 ('date', '{2000-01-01,2010-06-01,2020-12-31}'),
 ('float8', '{1.5,2.5,-3}'),
 ('inet', '{10.0.0.1,192.168.1.0/24,::1}'),
 ('int2vector', '{"1 2",3}'),
 ('int4', '{1,2,3,100}'),
 ('interval', '{"1 day","2 hours","3 years"}'),
 ('line', '{}'),
 ('lseg', '{"[(0,0),(1,1)]","[(2,2),(3,5)]"}'),
 ('macaddr', '{08:00:2b:01:02:03,08:00:2b:01:02:04}'),
 ('money', '{1.00,2.50}'),
 ('name', '{alpha,beta,gamma}'),
 ('numeric', '{1.5,2,300}'),
 ('oid', '{1,2,3}'),
 ('oidvector', '{"1 2",3}'),
 ('path', '{"((0,0),(1,1),(2,0))","[(0,0),(3,3)]"}'),
 ('point', '{"(0,0)","(1,1)","(5,2)"}'),
 ('polygon', '{"((0,0),(1,1),(2,0))","((0,0),(4,0),(4,4),(0,4))"}'),
 ('float4', '{1.5,2.5}'),
 ('reltime', '{"1 day","2 hours"}'),
 ('int2', '{1,2,3}'),
 ('smgr', '{"magnetic disk"}'),
 ('text', '{alpha,beta,w123}'),
 ('tid', '{"(0,1)","(0,2)"}'),
 ('timetz', '{10:00+01,11:30-05}'),
 ('time', '{10:00,23:59:59}'),
 ('timestamptz', '{"2000-01-01 10:00+00","2010-05-05 12:00+00"}'),
 ('timestamp', '{"2000-01-01 10:00","2010-05-05 12:00"}'),
 ('tinterval', '{"[\"2000-01-01 00:00:00+00\" \"2010-01-01 00:00:00+00\"]"}'),
 ('tsquery', '{"a & b",c}'),
 ('tsvector', '{"a b c","d e"}'),
 ('uuid', '{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11,00000000-0000-0000-0000-000000000001}'),
 ('xid', '{1,2}'),
 ('int4[]', '{"{1,2}","{3}","{1,2,3}"}'),
 ('text[]', '{"{a,b}","{c}"}'),
 ('int4range', '{"[1,5)","[5,7)",empty,"(,3)"}'),
 ('int8range', '{"[1,5)","[5,7)",empty}'),
 ('numrange', '{"[1.5,2.5)","[2.5,9)",empty}'),
 ('daterange', '{"[2000-01-01,2000-02-01)","[2000-02-01,2001-01-01)",empty}'),
 ('tsrange', '{"[2000-01-01 10:00,2000-01-02 10:00)","[2001-01-01,2002-01-01)"}'),
 ('tstzrange', '{"[2000-01-01 10:00+00,2000-01-02 10:00+00)","[2001-01-01 00:00+00,)"}'),
 ('est_mood', '{sad,ok,happy}'),
 ('est_pair', '{"(1,a)","(2,b)"}');
-- the concrete operand types of the polymorphic operators
CREATE TABLE est_poly (pl regtype, pr regtype, lt regtype, rt regtype);
INSERT INTO est_poly
 SELECT 'anyrange'::regtype, 'anyrange'::regtype, r, r FROM unnest('{int4range,int8range,numrange,daterange,tsrange,tstzrange}'::regtype[]) r
 UNION ALL SELECT 'anyrange'::regtype, 'anyelement'::regtype, r, e FROM (VALUES ('int4range'::regtype, 'int4'::regtype), ('daterange', 'date'), ('numrange', 'numeric')) v(r, e)
 UNION ALL SELECT 'anyelement'::regtype, 'anyrange'::regtype, e, r FROM (VALUES ('int4range'::regtype, 'int4'::regtype), ('tsrange', 'timestamp')) v(r, e)
 UNION ALL SELECT 'anyarray'::regtype, 'anyarray'::regtype, a, a FROM unnest('{int4[],text[]}'::regtype[]) a
 UNION ALL VALUES ('anyenum'::regtype, 'anyenum'::regtype, 'est_mood'::regtype, 'est_mood'::regtype),
                  ('record', 'record', 'est_pair', 'est_pair');
CREATE VIEW est_instance AS
 SELECT o.oid::regoperator AS opr, o.oprname, coalesce(p.lt, o.oprleft::regtype) AS lt,
        coalesce(p.rt, o.oprright::regtype) AS rt
 FROM vq_operator o LEFT JOIN est_poly p ON p.pl = o.oprleft AND p.pr = o.oprright
 WHERE o.oprrest <> 0;
-- every estimated operator has an instance whose operand types have samples
SELECT o.oid::regoperator AS operator_without_samples FROM vq_operator o
WHERE o.oprrest <> 0 AND NOT EXISTS (
  SELECT 1 FROM est_instance i JOIN est_sample l ON l.typ = i.lt JOIN est_sample r ON r.typ = i.rt
  WHERE i.opr = o.oid)
ORDER BY 1::text;
-- a table per sampled type: its values, some repeated, and nulls; ANALYZEd
CREATE TABLE est_setup AS
 SELECT typ,
        try(format('CREATE TABLE est_col_%s (c %s)', typ::oid, typ)) AS created,
        try(format('INSERT INTO est_col_%s SELECT v::%s FROM unnest(%L::text[]) v, generate_series(1, 3) g '
                   'UNION ALL SELECT (%L::text[])[1]::%s FROM generate_series(1, 5) '
                   'UNION ALL SELECT NULL', typ::oid, typ, vals, vals, typ)) AS filled,
        try(format('ANALYZE est_col_%s', typ::oid)) AS analyzed
 FROM est_sample;
SELECT * FROM est_setup WHERE created <> 'ok' OR filled <> 'ok' OR analyzed <> 'ok';
-- the clauses: each with the column on the left, on the right, under NOT,
-- and against a null constant; every one must plan and run
CREATE VIEW est_query AS
 SELECT i.opr, i.lt, i.rt, f.form,
        CASE f.form
          WHEN 'column left' THEN format('SELECT count(*) FROM est_col_%s WHERE c %s %L::%s', i.lt::oid, i.oprname, r.vals[1], i.rt)
          WHEN 'column right' THEN format('SELECT count(*) FROM est_col_%s WHERE %L::%s %s c', i.rt::oid, l.vals[1], i.lt, i.oprname)
          WHEN 'negated' THEN format('SELECT count(*) FROM est_col_%s WHERE NOT (c %s %L::%s)', i.lt::oid, i.oprname, r.vals[2], i.rt)
          WHEN 'null constant' THEN format('SELECT count(*) FROM est_col_%s WHERE c %s NULL::%s', i.lt::oid, i.oprname, i.rt)
        END AS stmt
 FROM est_instance i JOIN est_sample l ON l.typ = i.lt JOIN est_sample r ON r.typ = i.rt,
      unnest('{column left,column right,negated,null constant}'::text[]) f(form);
SELECT count(DISTINCT opr) > 400 AS many_operators, count(DISTINCT lt) > 45 AS many_types,
       count(*) = count(stmt) AS each_form_written
FROM est_query;
CREATE TABLE est_outcome AS SELECT opr, lt, rt, form, try(stmt) AS outcome FROM est_query;
SELECT count(*) = (SELECT count(*) FROM est_query) AS each_query_run FROM est_outcome;
SELECT * FROM est_outcome WHERE outcome <> 'ok' ORDER BY opr::text, lt::text, rt::text, form;
-- the adjacency of ranges, whose estimate once failed once the column had
-- statistics: the counts, with either side constant, under NOT and with an
-- empty constant
CREATE TABLE est_adjacent (r int4range, d daterange);
INSERT INTO est_adjacent VALUES ('[1,5)', '[2000-01-01,2000-01-05)'), ('[5,7)', '[2000-01-05,2000-01-07)'),
 ('empty', 'empty'), (NULL, NULL);
ANALYZE est_adjacent;
SELECT count(*) FROM est_adjacent WHERE r -|- '[5,9)'::int4range;
SELECT count(*) FROM est_adjacent WHERE '[5,9)'::int4range -|- r;
SELECT count(*) FROM est_adjacent WHERE NOT (r -|- '[5,9)'::int4range);
SELECT count(*) FROM est_adjacent WHERE r -|- 'empty'::int4range;
SELECT count(*) FROM est_adjacent WHERE d -|- '[2000-01-07,2000-02-01)'::daterange;
-- the range operators that have an estimator, and those that have none
SELECT oid::regoperator, oprrest FROM vq_operator
WHERE (oprleft = 'anyrange'::regtype OR oprright = 'anyrange'::regtype) AND oprresult = 'bool'::regtype
ORDER BY oid;
