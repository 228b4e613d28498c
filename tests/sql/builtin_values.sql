SELECT numeric_send('NaN'::numeric) AS nan, numeric_send('-1.5'::numeric) AS minus_one_and_a_half;
SELECT domain_in('abc'::cstring, 0::oid, 2);
SELECT domain_in('abc'::cstring, 12345::oid, 2);
SELECT domain_in('abc'::cstring, 23::oid, 2);
SELECT hashvarlena(2);
SELECT hashvarlena(''::text);
SELECT 5 # 3 AS i4, 5::int2 # 3::int2 AS i2, 5::int8 # 3::int8 AS i8, B'1100' # B'1010' AS bits;
SELECT '{"a":{"b":1}}'::json #> '{a,b}' AS path, '{"a":{"b":1}}'::json #>> '{a}' AS path_text;
SELECT oprname, oprcom = oid AS own_commutator, oprnegate FROM vq_operator WHERE oprname = '&' AND oprleft = 'int4'::regtype;
