-- The SQL declarations of the plug-in vqstattuple.
CREATE FUNCTION vqstattuple(IN relname text,
    OUT table_len int8, OUT tuple_count int8, OUT tuple_len int8, OUT tuple_percent float8,
    OUT dead_tuple_count int8, OUT dead_tuple_len int8, OUT dead_tuple_percent float8,
    OUT free_space int8, OUT free_percent float8)
AS 'MODULE_PATHNAME', 'vqstattuple' LANGUAGE c STRICT;

CREATE FUNCTION vqstattuplebyid(IN reloid oid,
    OUT table_len int8, OUT tuple_count int8, OUT tuple_len int8, OUT tuple_percent float8,
    OUT dead_tuple_count int8, OUT dead_tuple_len int8, OUT dead_tuple_percent float8,
    OUT free_space int8, OUT free_percent float8)
AS 'MODULE_PATHNAME', 'vqstattuplebyid' LANGUAGE c STRICT;

CREATE FUNCTION vqstatindex(IN relname text,
    OUT version int4, OUT tree_level int4, OUT index_size int8, OUT root_block_no int8,
    OUT internal_pages int8, OUT leaf_pages int8, OUT empty_pages int8, OUT deleted_pages int8,
    OUT avg_leaf_density float8, OUT leaf_fragmentation float8)
AS 'MODULE_PATHNAME', 'vqstatindex' LANGUAGE c STRICT;

CREATE FUNCTION vq_relpages(IN relname text) RETURNS int8
AS 'MODULE_PATHNAME', 'vq_relpages' LANGUAGE c STRICT;

CREATE FUNCTION vqstatginindex(IN relname regclass,
    OUT version int4, OUT pending_pages int4, OUT pending_tuples int8)
AS 'MODULE_PATHNAME', 'vqstatginindex' LANGUAGE c STRICT;
