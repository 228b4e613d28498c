SELECT numeric_send('NaN'::numeric) AS nan, numeric_send('-1.5'::numeric) AS minus_one_and_a_half;
SELECT domain_in('abc'::cstring, 0::oid, 2);
SELECT domain_in('abc'::cstring, 12345::oid, 2);
SELECT domain_in('abc'::cstring, 23::oid, 2);
SELECT hashvarlena(2);
SELECT hashvarlena(''::text);
