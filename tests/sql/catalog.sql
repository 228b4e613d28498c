SELECT relname FROM vq_class WHERE relname = 'vq_type';
SELECT typname, typlen, typbyval FROM vq_type WHERE oid = 23;
SELECT relname FROM vq_class WHERE relname = 'no_such_relation';
SELECT no_such_column FROM vq_class;
SELECT * FROM no_such_table;
