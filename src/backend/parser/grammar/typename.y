/*
 * typename.y: type names.  SQL's built-in spellings become the catalog's
 * internal names in the system schema, with their modifiers left as raw
 * expressions for type analysis.  type_spec is the full form; literal_type
 * the types that may precede a string literal, which give CHARACTER and BIT
 * no default length.
 */
%union {
	TypeName   *typnam;
}

%type <typnam> type_spec base_type literal_type named_type numeric_type_word
%type <typnam> bit_type literal_bit_type bit_with_length bit_without_length
%type <typnam> character_type literal_character_type character_with_length
%type <typnam> character_without_length datetime_type interval_word
%type <typnam> routine_type routine_result_type
%type <list> array_dims type_spec_list opt_modifiers opt_interval_fields seconds_field
%type <ival> opt_float_precision
%type <str> character_word opt_character_set
%type <boolean> opt_varying opt_zone_spec

%%

type_spec:
      base_type array_dims
			{
				$$ = $1;
				$$->arrayBounds = $2;
			}
    | SETOF base_type array_dims
			{
				$$ = $2;
				$$->arrayBounds = $3;
				$$->setof = true;
			}
    | base_type ARRAY '[' integer ']'
			{
				$$ = $1;
				$$->arrayBounds = list1(makeInteger($4));
			}
    | SETOF base_type ARRAY '[' integer ']'
			{
				$$ = $2;
				$$->arrayBounds = list1(makeInteger($5));
				$$->setof = true;
			}
    | base_type ARRAY
			{
				$$ = $1;
				$$->arrayBounds = list1(makeInteger(-1));
			}
    | SETOF base_type ARRAY
			{
				$$ = $2;
				$$->arrayBounds = list1(makeInteger(-1));
				$$->setof = true;
			}
    ;

array_dims:
      array_dims '[' ']'			{ $$ = lappend($1, makeInteger(-1)); }
    | array_dims '[' integer ']'	{ $$ = lappend($1, makeInteger($3)); }
    | %empty						{ $$ = NIL; }
    ;

type_spec_list:
      type_spec						{ $$ = list1($1); }
    | type_spec_list ',' type_spec	{ $$ = lappend($1, $3); }
    ;

base_type:
      named_type
    | numeric_type_word
    | bit_type
    | character_type
    | datetime_type
    | interval_word opt_interval_fields
			{
				$$ = $1;
				$$->typmods = $2;
			}
    | interval_word '(' integer ')' opt_interval_fields
			{
				$$ = $1;
				$$->typmods = interval_precision_modifiers($5, $3, @3, @1, yyscanner);
			}
    ;

literal_type:
      numeric_type_word
    | literal_bit_type
    | literal_character_type
    | datetime_type
    ;

named_type:
      type_or_function_word opt_modifiers
			{
				$$ = makeTypeName($1);
				$$->typmods = $2;
				$$->location = @1;
			}
    | type_or_function_word dotted_tail opt_modifiers
			{
				$$ = makeTypeNameFromNameList(lcons(makeString($1), $2));
				$$->typmods = $3;
				$$->location = @1;
			}
    ;

opt_modifiers:
      '(' expr_list ')'				{ $$ = $2; }
    | %empty						{ $$ = NIL; }
    ;

numeric_type_word:
      INT							{ $$ = SystemTypeName("int4"); $$->location = @1; }
    | INTEGER						{ $$ = SystemTypeName("int4"); $$->location = @1; }
    | SMALLINT						{ $$ = SystemTypeName("int2"); $$->location = @1; }
    | BIGINT						{ $$ = SystemTypeName("int8"); $$->location = @1; }
    | REAL							{ $$ = SystemTypeName("float4"); $$->location = @1; }
    | FLOAT opt_float_precision
			{
				/* up to 24 bits fit a float4 */
				$$ = SystemTypeName($2 >= 1 && $2 <= 24 ? "float4" : "float8");
				$$->location = @1;
			}
    | DOUBLE PRECISION				{ $$ = SystemTypeName("float8"); $$->location = @1; }
    | DECIMAL opt_modifiers
			{
				$$ = SystemTypeName("numeric");
				$$->typmods = $2;
				$$->location = @1;
			}
    | DEC opt_modifiers
			{
				$$ = SystemTypeName("numeric");
				$$->typmods = $2;
				$$->location = @1;
			}
    | NUMERIC opt_modifiers
			{
				$$ = SystemTypeName("numeric");
				$$->typmods = $2;
				$$->location = @1;
			}
    | BOOLEAN						{ $$ = SystemTypeName("bool"); $$->location = @1; }
    ;

/* The precision in bits; -1 when none is given. */
opt_float_precision:
      '(' integer ')'
			{
				if ($2 < 1)
					ereport(ERROR,
							(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							 errmsg("precision for type float must be at least 1 bit"),
							 scanner_errposition(@2, yyscanner)));
				if ($2 > 53)
					ereport(ERROR,
							(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							 errmsg("precision for type float must be less than 54 bits"),
							 scanner_errposition(@2, yyscanner)));
				$$ = $2;
			}
    | %empty						{ $$ = -1; }
    ;

bit_type:
      bit_with_length
    | bit_without_length
    ;

/* A typed literal BIT 'string' keeps the literal's own length. */
literal_bit_type:
      bit_with_length
    | bit_without_length			{ $$ = $1; $$->typmods = NIL; }
    ;

bit_with_length:
      BIT opt_varying '(' expr_list ')'
			{
				$$ = SystemTypeName($2 ? "varbit" : "bit");
				$$->typmods = $4;
				$$->location = @1;
			}
    ;

bit_without_length:
      BIT opt_varying
			{
				if ($2)
					$$ = SystemTypeName("varbit");
				else
				{
					/* BIT means BIT(1) */
					$$ = SystemTypeName("bit");
					$$->typmods = list1(build_integer_constant(1, -1));
				}
				$$->location = @1;
			}
    ;

character_type:
      character_with_length
    | character_without_length
    ;

/* A typed literal CHAR 'string' is not cut to one character. */
literal_character_type:
      character_with_length
    | character_without_length		{ $$ = $1; $$->typmods = NIL; }
    ;

character_with_length:
      character_word '(' integer ')' opt_character_set
			{
				$$ = SystemTypeName(character_type_name($1, $5));
				$$->typmods = list1(build_integer_constant($3, @3));
				$$->location = @1;
			}
    ;

character_without_length:
      character_word opt_character_set
			{
				char	   *name = character_type_name($1, $2);

				$$ = SystemTypeName(name);
				/* CHAR means CHAR(1) */
				if (strcmp(name, "bpchar") == 0)
					$$->typmods = list1(build_integer_constant(1, -1));
				$$->location = @1;
			}
    ;

character_word:
      CHARACTER opt_varying			{ $$ = (char *) ($2 ? "varchar" : "bpchar"); }
    | CHAR opt_varying				{ $$ = (char *) ($2 ? "varchar" : "bpchar"); }
    | VARCHAR						{ $$ = (char *) "varchar"; }
    | NATIONAL CHARACTER opt_varying	{ $$ = (char *) ($3 ? "varchar" : "bpchar"); }
    | NATIONAL CHAR opt_varying		{ $$ = (char *) ($3 ? "varchar" : "bpchar"); }
    | NCHAR opt_varying				{ $$ = (char *) ($2 ? "varchar" : "bpchar"); }
    ;

opt_varying:
      VARYING						{ $$ = true; }
    | %empty						{ $$ = false; }
    ;

opt_character_set:
      CHARACTER SET identifier_word	{ $$ = $3; }
    | %empty						{ $$ = nullptr; }
    ;

datetime_type:
      TIMESTAMP '(' integer ')' opt_zone_spec
			{
				$$ = SystemTypeName($5 ? "timestamptz" : "timestamp");
				$$->typmods = list1(build_integer_constant($3, @3));
				$$->location = @1;
			}
    | TIMESTAMP opt_zone_spec
			{
				$$ = SystemTypeName($2 ? "timestamptz" : "timestamp");
				$$->location = @1;
			}
    | TIME '(' integer ')' opt_zone_spec
			{
				$$ = SystemTypeName($5 ? "timetz" : "time");
				$$->typmods = list1(build_integer_constant($3, @3));
				$$->location = @1;
			}
    | TIME opt_zone_spec
			{
				$$ = SystemTypeName($2 ? "timetz" : "time");
				$$->location = @1;
			}
    ;

/* True for WITH TIME ZONE. */
opt_zone_spec:
      WITH_TIME ZONE				{ $$ = true; }
    | WITHOUT TIME ZONE				{ $$ = false; }
    | %empty						{ $$ = false; }
    ;

interval_word:
      INTERVAL
			{
				$$ = SystemTypeName("interval");
				$$->location = @1;
			}
    ;

opt_interval_fields:
      YEAR							{ $$ = list1(build_integer_constant(INTERVAL_MASK_YEAR, @1)); }
    | MONTH							{ $$ = list1(build_integer_constant(INTERVAL_MASK_MONTH, @1)); }
    | DAY							{ $$ = list1(build_integer_constant(INTERVAL_MASK_DAY, @1)); }
    | HOUR							{ $$ = list1(build_integer_constant(INTERVAL_MASK_HOUR, @1)); }
    | MINUTE						{ $$ = list1(build_integer_constant(INTERVAL_MASK_MINUTE, @1)); }
    | seconds_field
    | YEAR TO MONTH
			{
				$$ = list1(build_integer_constant(INTERVAL_MASK_YEAR | INTERVAL_MASK_MONTH, @1));
			}
    | DAY TO HOUR
			{
				$$ = list1(build_integer_constant(INTERVAL_MASK_DAY | INTERVAL_MASK_HOUR, @1));
			}
    | DAY TO MINUTE
			{
				$$ = list1(build_integer_constant(INTERVAL_MASK_DAY | INTERVAL_MASK_HOUR |
												  INTERVAL_MASK_MINUTE, @1));
			}
    | DAY TO seconds_field
			{
				$$ = $3;
				linitial($$) = build_integer_constant(INTERVAL_MASK_DAY | INTERVAL_MASK_HOUR |
													  INTERVAL_MASK_MINUTE | INTERVAL_MASK_SECOND, @1);
			}
    | HOUR TO MINUTE
			{
				$$ = list1(build_integer_constant(INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE, @1));
			}
    | HOUR TO seconds_field
			{
				$$ = $3;
				linitial($$) = build_integer_constant(INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE |
													  INTERVAL_MASK_SECOND, @1);
			}
    | MINUTE TO seconds_field
			{
				$$ = $3;
				linitial($$) = build_integer_constant(INTERVAL_MASK_MINUTE | INTERVAL_MASK_SECOND, @1);
			}
    | %empty						{ $$ = NIL; }
    ;

seconds_field:
      SECOND						{ $$ = list1(build_integer_constant(INTERVAL_MASK_SECOND, @1)); }
    | SECOND '(' integer ')'
			{
				$$ = lappend(list1(build_integer_constant(INTERVAL_MASK_SECOND, @1)),
							 build_integer_constant($3, @3));
			}
    ;

routine_type:
      type_spec
    | type_or_function_word dotted_tail '%' TYPE
			{
				$$ = makeTypeNameFromNameList(lcons(makeString($1), $2));
				$$->pct_type = true;
				$$->location = @1;
			}
    | SETOF type_or_function_word dotted_tail '%' TYPE
			{
				$$ = makeTypeNameFromNameList(lcons(makeString($2), $3));
				$$->pct_type = true;
				$$->setof = true;
				$$->location = @2;
			}
    ;

routine_result_type:
      routine_type
    ;
