-- The SQL declarations of the debugger stepdebug: the row types its
-- functions answer and the functions a debugging front end calls.
CREATE TYPE breakpoint AS (func oid, linenumber integer, targetname text);
CREATE TYPE frame AS (level integer, targetname text, func oid, linenumber integer, args text);
CREATE TYPE var AS (name text, varclass char, linenumber integer, isunique bool, isconst bool, isnotnull bool,
                    dtype oid, value text);
CREATE TYPE proxyinfo AS (serverversionstr text, serverversionnum integer, proxyapiver integer,
                          serverprocessid integer);
CREATE FUNCTION stepdbg_oid_debug(oid) RETURNS integer AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_attach_to_port(integer) RETURNS integer AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_create_listener() RETURNS integer AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_set_global_breakpoint(integer, oid, integer, integer) RETURNS boolean
    AS 'MODULE_PATHNAME' LANGUAGE c;
CREATE FUNCTION stepdbg_wait_for_target(integer) RETURNS integer AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_wait_for_breakpoint(integer) RETURNS breakpoint AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_step_into(integer) RETURNS breakpoint AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_step_over(integer) RETURNS breakpoint AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_continue(integer) RETURNS breakpoint AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_abort_target(integer) RETURNS boolean AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_select_frame(integer, integer) RETURNS breakpoint AS 'MODULE_PATHNAME' LANGUAGE c;
CREATE FUNCTION stepdbg_get_source(integer, oid) RETURNS text AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_get_breakpoints(integer) RETURNS SETOF breakpoint AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_get_stack(integer) RETURNS SETOF frame AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_get_variables(integer) RETURNS SETOF var AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_set_breakpoint(integer, oid, integer) RETURNS boolean AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_drop_breakpoint(integer, oid, integer) RETURNS boolean AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_deposit_value(integer, text, integer, text) RETURNS boolean
    AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
CREATE FUNCTION stepdbg_get_proxy_info() RETURNS proxyinfo AS 'MODULE_PATHNAME' LANGUAGE c STRICT;
