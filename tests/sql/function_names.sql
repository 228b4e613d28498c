\set VERBOSITY verbose
-- Built-in functions are called by the names SQL users know; the overloaded
-- forms of one function share its name.
-- Geometric measures and constructors.
SELECT area(box '((0,0),(2,3))') AS box_area, width(box '((0,0),(2,3))') AS width, height(box '((0,0),(2,3))') AS height, area(path '((0,0),(3,0),(3,4))') AS closed_path_area, area(path '[(0,0),(3,0),(3,4)]') IS NULL AS open_path_area_null, area(circle '<(0,0),2>') AS circle_area;
SELECT diagonal(box '((2,2),(0,0))') AS diagonal, slope(point '(0,0)', point '(4,2)') AS slope, lseg(point '(0,0)', point '(1,2)') AS lseg, line(point '(0,0)', point '(1,1)') ?|| line(point '(0,1)', point '(2,3)') AS parallel_lines;
SELECT point(1.0::float8, 2.0::float8) AS from_float8, point(3, 4.5) AS from_numbers, box(point '(0,0)', point '(2,1)') AS from_points, box(polygon '((0,0),(1,3),(2,0))') AS of_polygon, box(circle '<(0,0),2>') AS of_circle;
SELECT isclosed(path '((0,0),(1,1),(2,0))') AS closed_closed, isclosed(path '[(0,0),(1,1)]') AS open_closed, isopen(path '[(0,0),(1,1)]') AS open_open, pclose(path '[(0,0),(1,1)]') AS pclose, popen(path '((0,0),(1,1))') AS popen, path(polygon '((0,0),(1,1),(2,0))') AS of_polygon;
SELECT polygon(box '((0,0),(1,2))') AS of_box, polygon(path '((0,0),(1,1),(2,0))') AS of_path, npoints(polygon(4, circle '<(1,1),2>')) AS points_of_circle;
SELECT circle(point '(1,2)', 3.0::float8) AS from_center, circle(box '((0,0),(2,2))') AS of_box, circle(polygon '((0,0),(2,0),(2,2),(0,2))') AS of_polygon, radius(circle '<(1,2),3>') AS radius, diameter(circle '<(1,2),3>') AS diameter;
-- A literal given to a function named after a geometric type is still read
-- as a value of that type.
SELECT box('(1,1),(0,0)') AS box, circle('<(0,0),1>') AS circle, polygon('((0,0),(1,1),(1,0))') AS polygon, path('[(0,0),(1,1)]') AS path, lseg('[(0,0),(1,1)]') AS lseg, point('(1,2)') AS point;
-- Range accessors, and lower and upper of text beside them.
SELECT lower(int4range(1,5)) AS lower, upper(int4range(1,5)) AS upper, lower(numrange(1.5,2.5)) AS num_lower, upper(int4range(NULL,5)) AS upper_of_unbounded_lower, lower(int4range(NULL,5)) IS NULL AS lower_unbounded, upper('[1,3]'::int4range) AS canonical_upper;
SELECT isempty(int4range(1,1)) AS empty, isempty(int4range(1,2)) AS not_empty, lower_inc(int4range(1,5)) AS lower_inc, upper_inc(int4range(1,5)) AS upper_inc, upper_inc(numrange(1,5,'[]')) AS closed_upper_inc, lower_inf(int4range(NULL,5)) AS lower_inf, upper_inf(int4range(NULL,5)) AS upper_inf, upper_inf(daterange('2020-01-01', NULL)) AS date_upper_inf;
SELECT lower('AbC') AS lower_text, upper('AbC') AS upper_text, lower(NULL) IS NULL AS lower_null, lower('AbC'::varchar) AS lower_varchar, upper(NULL::int4range) IS NULL AS null_range;
-- Bit lengths of strings, byte strings and bit strings.
SELECT bit_length('abc'::text) AS text, bit_length('ab '::char(3)) AS char_padded, bit_length(decode('0102ff', 'hex')) AS bytea, bit_length(B'10101') AS bit, bit_length(B'101'::varbit) AS varbit, bit_length(NULL::text) IS NULL AS null_text;
-- Descriptions after COMMENT ON.
CREATE TABLE described (a int4, b text);
COMMENT ON TABLE described IS 'a described table';
COMMENT ON COLUMN described.b IS 'the second column';
COMMENT ON ROLE vqsuper IS 'the superuser';
SELECT obj_description('described'::regclass, 'vq_class') AS of_table, obj_description('described'::regclass, 'vq_type') IS NULL AS other_catalog_null, col_description('described'::regclass, 2) AS of_b, col_description('described'::regclass, 1) IS NULL AS of_a_null, shobj_description(r.oid, 'vq_authid') AS of_role FROM vq_authid r WHERE r.rolname = 'vqsuper';
COMMENT ON TABLE described IS NULL;
SELECT obj_description('described'::regclass, 'vq_class') IS NULL AS removed, col_description('described'::regclass, 2) AS still_there;
-- Functions whose routines are not built yet are bound under their names
-- too: each signature finds the routine that serves it.
SELECT proname, prosrc, oidvectortypes(proargtypes) AS args FROM vq_proc WHERE oid IN ('ts_rank(tsvector,tsquery)'::regprocedure, 'ts_rank(tsvector,tsquery,int4)'::regprocedure, 'ts_rank(float4[],tsvector,tsquery)'::regprocedure, 'ts_rank(float4[],tsvector,tsquery,int4)'::regprocedure, 'ts_rank_cd(tsvector,tsquery)'::regprocedure, 'ts_rank_cd(tsvector,tsquery,int4)'::regprocedure, 'ts_rank_cd(float4[],tsvector,tsquery)'::regprocedure, 'ts_rank_cd(float4[],tsvector,tsquery,int4)'::regprocedure) ORDER BY prosrc;
SELECT proname, prosrc, oidvectortypes(proargtypes) AS args FROM vq_proc WHERE oid IN ('ts_stat(text)'::regprocedure, 'ts_stat(text,text)'::regprocedure, 'ts_headline(text,tsquery)'::regprocedure, 'ts_headline(text,tsquery,text)'::regprocedure, 'ts_headline(regconfig,text,tsquery)'::regprocedure, 'ts_headline(regconfig,text,tsquery,text)'::regprocedure, 'ts_rewrite(tsquery,text)'::regprocedure, 'ts_rewrite(tsquery,tsquery,tsquery)'::regprocedure, 'tsvector_update_trigger()'::regprocedure, 'tsvector_update_trigger_column()'::regprocedure, 'lo_import(text)'::regprocedure, 'lo_import(text,oid)'::regprocedure) ORDER BY prosrc;
SELECT proname, prosrc, oidvectortypes(proargtypes) AS args FROM vq_proc WHERE oid IN ('vq_get_viewdef(oid)'::regprocedure, 'vq_get_viewdef(oid,bool)'::regprocedure, 'vq_get_viewdef(oid,int4)'::regprocedure, 'vq_get_viewdef(text)'::regprocedure, 'vq_get_viewdef(text,bool)'::regprocedure, 'vq_get_ruledef(oid,bool)'::regprocedure, 'vq_get_indexdef(oid,int4,bool)'::regprocedure, 'vq_get_constraintdef(oid,bool)'::regprocedure, 'vq_get_expr(text,oid,bool)'::regprocedure, 'vq_get_triggerdef(oid,bool)'::regprocedure) ORDER BY prosrc;
