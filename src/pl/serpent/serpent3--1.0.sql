-- The SQL declarations of the Python language serpent3.
CREATE FUNCTION serpent3_call_handler() RETURNS language_handler
AS 'MODULE_PATHNAME' LANGUAGE c;

CREATE FUNCTION serpent3_inline_handler(internal) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE c STRICT;

CREATE FUNCTION serpent3_validator(oid) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE c STRICT;

CREATE LANGUAGE serpent3
    HANDLER serpent3_call_handler INLINE serpent3_inline_handler VALIDATOR serpent3_validator;
