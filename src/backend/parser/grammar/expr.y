/*
 * expr.y: value expressions.  value_expr is the full grammar; restricted_expr
 * lacks the boolean connectives, IS NULL and the truth tests, LIKE, SIMILAR,
 * BETWEEN, IN, quantified comparisons, COLLATE and AT TIME ZONE, for the
 * places where those would be ambiguous (BETWEEN bounds, column defaults,
 * POSITION arguments).  SQL's special forms become calls of built-in
 * functions in the system schema.
 */
%type <node> value_expr restricted_expr primary_expr function_call_expr
%type <node> xml_root_version opt_xml_standalone xml_attributes_call xml_attribute
%type <node> xml_passing literal case_expr when_arm opt_else opt_case_operand
%type <node> column_reference accessor call_argument array_brackets
%type <list> xml_attribute_list row_value user_operator sort_operator quantified_operator
%type <list> operator_name expr_list call_argument_list array_brackets_list
%type <list> extract_arguments overlay_arguments position_arguments substring_arguments
%type <list> trim_arguments when_arm_list accessor_list opt_accessors
%type <node> overlay_placing substring_from substring_for in_operand
%type <ival> quantifier document_or_content
%type <boolean> opt_whitespace_option
%type <str> any_operator_symbol single_char_operator parameter_name extract_field

%%

value_expr:
      primary_expr
    | value_expr DOUBLE_COLON type_spec	{ $$ = build_type_cast($1, $3, @2); }
    | value_expr COLLATE dotted_name
			{
				CollateClause *n = makeNode(CollateClause);

				n->arg = $1;
				n->collname = $3;
				n->location = @2;
				$$ = (Node *) n;
			}
    | value_expr AT TIME ZONE value_expr
			{
				/* the zone comes first */
				$$ = build_function_call("timezone", list_pair($5, $1), @2);
			}
    | '+' value_expr %prec UNARY_MINUS_PREC
			{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, (char *) "+", nullptr, $2, @1); }
    | '-' value_expr %prec UNARY_MINUS_PREC	{ $$ = negate_expression($2, @1); }
    | value_expr '+' value_expr		{ $$ = build_operator("+", $1, $3, @2); }
    | value_expr '-' value_expr		{ $$ = build_operator("-", $1, $3, @2); }
    | value_expr '*' value_expr		{ $$ = build_operator("*", $1, $3, @2); }
    | value_expr '/' value_expr		{ $$ = build_operator("/", $1, $3, @2); }
    | value_expr '%' value_expr		{ $$ = build_operator("%", $1, $3, @2); }
    | value_expr '^' value_expr		{ $$ = build_operator("^", $1, $3, @2); }
    | value_expr '<' value_expr		{ $$ = build_operator("<", $1, $3, @2); }
    | value_expr '>' value_expr		{ $$ = build_operator(">", $1, $3, @2); }
    | value_expr '=' value_expr		{ $$ = build_operator("=", $1, $3, @2); }
    | value_expr user_operator value_expr %prec OPERATOR_SYMBOL
			{ $$ = (Node *) makeA_Expr(AEXPR_OP, $2, $1, $3, @2); }
    | user_operator value_expr %prec OPERATOR_SYMBOL
			{ $$ = (Node *) makeA_Expr(AEXPR_OP, $1, nullptr, $2, @1); }
    /*
     * After x op inside XMLPARSE, PRESERVE and STRIP (which could start the
     * right operand) are shifted as the whitespace option instead.
     */
    | value_expr user_operator %prec POSTFIX_OP_PREC %expect 2
			{ $$ = (Node *) makeA_Expr(AEXPR_OP, $2, $1, nullptr, @2); }
    | value_expr AND value_expr
			{ $$ = (Node *) makeA_Expr(AEXPR_AND, NIL, $1, $3, @2); }
    | value_expr OR value_expr
			{ $$ = (Node *) makeA_Expr(AEXPR_OR, NIL, $1, $3, @2); }
    | NOT value_expr
			{ $$ = (Node *) makeA_Expr(AEXPR_NOT, NIL, nullptr, $2, @1); }
    | value_expr LIKE value_expr	{ $$ = build_operator("~~", $1, $3, @2); }
    | value_expr LIKE value_expr ESCAPE value_expr
			{
				$$ = build_operator("~~", $1,
									build_function_call("like_escape", list_pair($3, $5), @2), @2);
			}
    | value_expr NOT LIKE value_expr	{ $$ = build_operator("!~~", $1, $4, @2); }
    | value_expr NOT LIKE value_expr ESCAPE value_expr
			{
				$$ = build_operator("!~~", $1,
									build_function_call("like_escape", list_pair($4, $6), @2), @2);
			}
    | value_expr ILIKE value_expr	{ $$ = build_operator("~~*", $1, $3, @2); }
    | value_expr ILIKE value_expr ESCAPE value_expr
			{
				$$ = build_operator("~~*", $1,
									build_function_call("like_escape", list_pair($3, $5), @2), @2);
			}
    | value_expr NOT ILIKE value_expr	{ $$ = build_operator("!~~*", $1, $4, @2); }
    | value_expr NOT ILIKE value_expr ESCAPE value_expr
			{
				$$ = build_operator("!~~*", $1,
									build_function_call("like_escape", list_pair($4, $6), @2), @2);
			}
    | value_expr SIMILAR TO value_expr %prec SIMILAR
			{
				Node	   *pattern = build_function_call("similar_escape",
														  list_pair($4, build_null_constant(-1)), @2);

				$$ = build_operator("~", $1, pattern, @2);
			}
    | value_expr SIMILAR TO value_expr ESCAPE value_expr
			{
				$$ = build_operator("~", $1,
									build_function_call("similar_escape", list_pair($4, $6), @2), @2);
			}
    | value_expr NOT SIMILAR TO value_expr %prec SIMILAR
			{
				Node	   *pattern = build_function_call("similar_escape",
														  list_pair($5, build_null_constant(-1)), @2);

				$$ = build_operator("!~", $1, pattern, @2);
			}
    | value_expr NOT SIMILAR TO value_expr ESCAPE value_expr
			{
				$$ = build_operator("!~", $1,
									build_function_call("similar_escape", list_pair($5, $7), @2), @2);
			}
    | value_expr IS NULL			{ $$ = build_null_test($1, IS_NULL); }
    | value_expr ISNULL				{ $$ = build_null_test($1, IS_NULL); }
    | value_expr IS NOT NULL		{ $$ = build_null_test($1, IS_NOT_NULL); }
    | value_expr NOTNULL			{ $$ = build_null_test($1, IS_NOT_NULL); }
    | row_value OVERLAPS row_value
			{
				if (list_length($1) != 2)
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("wrong number of parameters on left side of OVERLAPS expression"),
							 scanner_errposition(@1, yyscanner)));
				if (list_length($3) != 2)
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("wrong number of parameters on right side of OVERLAPS expression"),
							 scanner_errposition(@3, yyscanner)));
				$$ = build_function_call("overlaps", list_concat($1, $3), @2);
			}
    | value_expr IS TRUE			{ $$ = build_boolean_test($1, IS_TRUE); }
    | value_expr IS NOT TRUE		{ $$ = build_boolean_test($1, IS_NOT_TRUE); }
    | value_expr IS FALSE			{ $$ = build_boolean_test($1, IS_FALSE); }
    | value_expr IS NOT FALSE		{ $$ = build_boolean_test($1, IS_NOT_FALSE); }
    | value_expr IS UNKNOWN			{ $$ = build_boolean_test($1, IS_UNKNOWN); }
    | value_expr IS NOT UNKNOWN		{ $$ = build_boolean_test($1, IS_NOT_UNKNOWN); }
    | value_expr IS DISTINCT FROM value_expr %prec IS
			{ $$ = (Node *) makeSimpleA_Expr(AEXPR_DISTINCT, (char *) "=", $1, $5, @2); }
    | value_expr IS NOT DISTINCT FROM value_expr %prec IS
			{
				$$ = (Node *) makeA_Expr(AEXPR_NOT, NIL, nullptr,
										 (Node *) makeSimpleA_Expr(AEXPR_DISTINCT, (char *) "=",
																   $1, $6, @2), @2);
			}
    | value_expr IS OF '(' type_spec_list ')'
			{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OF, (char *) "=", $1, (Node *) $5, @2); }
    | value_expr IS NOT OF '(' type_spec_list ')'
			{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OF, (char *) "<>", $1, (Node *) $6, @2); }
    | value_expr BETWEEN opt_asymmetric restricted_expr AND restricted_expr %prec BETWEEN
			{
				$$ = (Node *) makeA_Expr(AEXPR_AND, NIL,
										 build_operator(">=", $1, $4, @2),
										 build_operator("<=", $1, $6, @2), @2);
			}
    | value_expr NOT BETWEEN opt_asymmetric restricted_expr AND restricted_expr %prec BETWEEN
			{
				$$ = (Node *) makeA_Expr(AEXPR_OR, NIL,
										 build_operator("<", $1, $5, @2),
										 build_operator(">", $1, $7, @2), @2);
			}
    | value_expr BETWEEN SYMMETRIC restricted_expr AND restricted_expr %prec BETWEEN
			{
				Node	   *forward = (Node *) makeA_Expr(AEXPR_AND, NIL,
														  build_operator(">=", $1, $4, @2),
														  build_operator("<=", $1, $6, @2), @2);
				Node	   *backward = (Node *) makeA_Expr(AEXPR_AND, NIL,
														   build_operator(">=", $1, $6, @2),
														   build_operator("<=", $1, $4, @2), @2);

				$$ = (Node *) makeA_Expr(AEXPR_OR, NIL, forward, backward, @2);
			}
    | value_expr NOT BETWEEN SYMMETRIC restricted_expr AND restricted_expr %prec BETWEEN
			{
				Node	   *forward = (Node *) makeA_Expr(AEXPR_OR, NIL,
														  build_operator("<", $1, $5, @2),
														  build_operator(">", $1, $7, @2), @2);
				Node	   *backward = (Node *) makeA_Expr(AEXPR_OR, NIL,
														   build_operator("<", $1, $7, @2),
														   build_operator(">", $1, $5, @2), @2);

				$$ = (Node *) makeA_Expr(AEXPR_AND, NIL, forward, backward, @2);
			}
    | value_expr IN in_operand
			{
				if (IsA($3, SubLink))
				{
					SubLink    *n = (SubLink *) $3;

					n->subLinkType = ANY_SUBLINK;
					n->testexpr = $1;
					n->operName = list1(makeString((char *) "="));
					n->location = @2;
					$$ = (Node *) n;
				}
				else
					$$ = (Node *) makeSimpleA_Expr(AEXPR_IN, (char *) "=", $1, $3, @2);
			}
    | value_expr NOT IN in_operand
			{
				if (IsA($4, SubLink))
				{
					SubLink    *n = (SubLink *) $4;

					n->subLinkType = ANY_SUBLINK;
					n->testexpr = $1;
					n->operName = list1(makeString((char *) "="));
					n->location = @3;
					$$ = (Node *) makeA_Expr(AEXPR_NOT, NIL, nullptr, (Node *) n, @2);
				}
				else
					$$ = (Node *) makeSimpleA_Expr(AEXPR_IN, (char *) "<>", $1, $4, @2);
			}
    | value_expr quantified_operator quantifier parenthesized_query
			{
				SubLink    *n = makeNode(SubLink);

				n->subLinkType = (SubLinkType) $3;
				n->testexpr = $1;
				n->operName = $2;
				n->subselect = $4;
				n->location = @2;
				$$ = (Node *) n;
			}
    | value_expr quantified_operator quantifier '(' value_expr ')'
			{
				$$ = (Node *) makeA_Expr($3 == ANY_SUBLINK ? AEXPR_OP_ANY : AEXPR_OP_ALL,
										 $2, $1, $5, @2);
			}
    | UNIQUE parenthesized_query
			{
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("UNIQUE predicate is not yet implemented"),
						 scanner_errposition(@1, yyscanner)));
			}
    | value_expr IS DOCUMENT
			{ $$ = build_xml_expression(IS_DOCUMENT, nullptr, NIL, list1($1), @2); }
    | value_expr IS NOT DOCUMENT
			{
				$$ = (Node *) makeA_Expr(AEXPR_NOT, NIL, nullptr,
										 build_xml_expression(IS_DOCUMENT, nullptr, NIL,
															  list1($1), @2), @2);
			}
    ;

restricted_expr:
      primary_expr
    | restricted_expr DOUBLE_COLON type_spec	{ $$ = build_type_cast($1, $3, @2); }
    | '+' restricted_expr %prec UNARY_MINUS_PREC
			{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, (char *) "+", nullptr, $2, @1); }
    | '-' restricted_expr %prec UNARY_MINUS_PREC	{ $$ = negate_expression($2, @1); }
    | restricted_expr '+' restricted_expr	{ $$ = build_operator("+", $1, $3, @2); }
    | restricted_expr '-' restricted_expr	{ $$ = build_operator("-", $1, $3, @2); }
    | restricted_expr '*' restricted_expr	{ $$ = build_operator("*", $1, $3, @2); }
    | restricted_expr '/' restricted_expr	{ $$ = build_operator("/", $1, $3, @2); }
    | restricted_expr '%' restricted_expr	{ $$ = build_operator("%", $1, $3, @2); }
    | restricted_expr '^' restricted_expr	{ $$ = build_operator("^", $1, $3, @2); }
    | restricted_expr '<' restricted_expr	{ $$ = build_operator("<", $1, $3, @2); }
    | restricted_expr '>' restricted_expr	{ $$ = build_operator(">", $1, $3, @2); }
    | restricted_expr '=' restricted_expr	{ $$ = build_operator("=", $1, $3, @2); }
    | restricted_expr user_operator restricted_expr %prec OPERATOR_SYMBOL
			{ $$ = (Node *) makeA_Expr(AEXPR_OP, $2, $1, $3, @2); }
    | user_operator restricted_expr %prec OPERATOR_SYMBOL
			{ $$ = (Node *) makeA_Expr(AEXPR_OP, $1, nullptr, $2, @1); }
    /* As for value_expr: PRESERVE and STRIP after x op are shifted. */
    | restricted_expr user_operator %prec POSTFIX_OP_PREC %expect 2
			{ $$ = (Node *) makeA_Expr(AEXPR_OP, $2, $1, nullptr, @2); }
    | restricted_expr IS DISTINCT FROM restricted_expr %prec IS
			{ $$ = (Node *) makeSimpleA_Expr(AEXPR_DISTINCT, (char *) "=", $1, $5, @2); }
    | restricted_expr IS NOT DISTINCT FROM restricted_expr %prec IS
			{
				$$ = (Node *) makeA_Expr(AEXPR_NOT, NIL, nullptr,
										 (Node *) makeSimpleA_Expr(AEXPR_DISTINCT, (char *) "=",
																   $1, $6, @2), @2);
			}
    | restricted_expr IS OF '(' type_spec_list ')'
			{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OF, (char *) "=", $1, (Node *) $5, @2); }
    | restricted_expr IS NOT OF '(' type_spec_list ')'
			{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OF, (char *) "<>", $1, (Node *) $6, @2); }
    | restricted_expr IS DOCUMENT
			{ $$ = build_xml_expression(IS_DOCUMENT, nullptr, NIL, list1($1), @2); }
    | restricted_expr IS NOT DOCUMENT
			{
				$$ = (Node *) makeA_Expr(AEXPR_NOT, NIL, nullptr,
										 build_xml_expression(IS_DOCUMENT, nullptr, NIL,
															  list1($1), @2), @2);
			}
    ;

primary_expr:
      column_reference
    | literal
    | PARAMETER opt_accessors
			{
				ParamRef   *p = makeNode(ParamRef);

				p->number = $1;
				p->location = @1;
				$$ = build_indirection((Node *) p, $2, yyscanner);
			}
    | '(' value_expr ')' opt_accessors	{ $$ = build_indirection($2, $4, yyscanner); }
    | case_expr
    | function_call_expr
    /*
     * ((SELECT ...)) is one parenthesised query, not a sub-select in
     * parentheses: the closing parenthesis is shifted.
     */
    | parenthesized_query %expect 1
			{
				$$ = build_sublink(EXPR_SUBLINK, $1, @1);
			}
    | parenthesized_query accessor_list
			{
				$$ = build_indirection(build_sublink(EXPR_SUBLINK, $1, @1), $2, yyscanner);
			}
    | EXISTS parenthesized_query	{ $$ = build_sublink(EXISTS_SUBLINK, $2, @1); }
    | ARRAY parenthesized_query		{ $$ = build_sublink(ARRAY_SUBLINK, $2, @1); }
    | ARRAY array_brackets
			{
				A_ArrayExpr *n = (A_ArrayExpr *) $2;

				n->location = @1;
				$$ = (Node *) n;
			}
    | row_value
			{
				RowConstructorExpr *r = makeNode(RowConstructorExpr);

				r->args = $1;
				r->location = @1;
				$$ = (Node *) r;
			}
    ;

function_call_expr:
      routine_name '(' ')' opt_over
			{ $$ = build_call($1, NIL, NIL, $4, @1); }
    | routine_name '(' call_argument_list ')' opt_over
			{ $$ = build_call($1, $3, NIL, $5, @1); }
    | routine_name '(' VARIADIC call_argument ')' opt_over
			{
				FuncCall   *n = (FuncCall *) build_call($1, list1($4), NIL, $6, @1);

				n->func_variadic = true;
				$$ = (Node *) n;
			}
    | routine_name '(' call_argument_list ',' VARIADIC call_argument ')' opt_over
			{
				FuncCall   *n = (FuncCall *) build_call($1, lappend($3, $6), NIL, $8, @1);

				n->func_variadic = true;
				$$ = (Node *) n;
			}
    | routine_name '(' call_argument_list order_by ')' opt_over
			{ $$ = build_call($1, $3, $4, $6, @1); }
    | routine_name '(' ALL call_argument_list opt_order_by ')' opt_over
			{ $$ = build_call($1, $4, $5, $7, @1); }
    | routine_name '(' DISTINCT call_argument_list opt_order_by ')' opt_over
			{
				FuncCall   *n = (FuncCall *) build_call($1, $4, $5, $7, @1);

				n->agg_distinct = true;
				$$ = (Node *) n;
			}
    | routine_name '(' '*' ')' opt_over
			{
				FuncCall   *n = (FuncCall *) build_call($1, NIL, NIL, $5, @1);

				n->agg_star = true;
				$$ = (Node *) n;
			}
    | COLLATION FOR '(' value_expr ')'
			{ $$ = build_function_call("vq_collation_for", list1($4), @1); }
    | CURRENT_DATE					{ $$ = build_now_cast("date", -1, @1); }
    | CURRENT_TIME					{ $$ = build_now_cast("timetz", -1, @1); }
    | CURRENT_TIME '(' integer ')'	{ $$ = build_now_cast("timetz", $3, @1, @3); }
    | CURRENT_TIMESTAMP				{ $$ = build_function_call("now", NIL, @1); }
    | CURRENT_TIMESTAMP '(' integer ')'	{ $$ = build_now_cast("timestamptz", $3, @1, @3); }
    | LOCALTIME						{ $$ = build_now_cast("time", -1, @1); }
    | LOCALTIME '(' integer ')'		{ $$ = build_now_cast("time", $3, @1, @3); }
    | LOCALTIMESTAMP				{ $$ = build_now_cast("timestamp", -1, @1); }
    | LOCALTIMESTAMP '(' integer ')'	{ $$ = build_now_cast("timestamp", $3, @1, @3); }
    | CURRENT_ROLE					{ $$ = build_function_call("current_user", NIL, @1); }
    | CURRENT_USER					{ $$ = build_function_call("current_user", NIL, @1); }
    | SESSION_USER					{ $$ = build_function_call("session_user", NIL, @1); }
    | USER							{ $$ = build_function_call("current_user", NIL, @1); }
    | CURRENT_CATALOG				{ $$ = build_function_call("current_database", NIL, @1); }
    | CURRENT_SCHEMA				{ $$ = build_function_call("current_schema", NIL, @1); }
    | CAST '(' value_expr AS type_spec ')'	{ $$ = build_type_cast($3, $5, @1); }
    | EXTRACT '(' extract_arguments ')'	{ $$ = build_function_call("date_part", $3, @1); }
    | OVERLAY '(' overlay_arguments ')'	{ $$ = build_function_call("overlay", $3, @1); }
    | POSITION '(' position_arguments ')'	{ $$ = build_function_call("position", $3, @1); }
    | SUBSTRING '(' substring_arguments ')'	{ $$ = build_function_call("substring", $3, @1); }
    | TREAT '(' value_expr AS type_spec ')'
			{
				/* a call of the function named by the type's last word */
				$$ = build_function_call(strVal(llast($5->names)), list1($3), @1);
			}
    | TRIM '(' BOTH trim_arguments ')'	{ $$ = build_function_call("btrim", $4, @1); }
    | TRIM '(' LEADING trim_arguments ')'	{ $$ = build_function_call("ltrim", $4, @1); }
    | TRIM '(' TRAILING trim_arguments ')'	{ $$ = build_function_call("rtrim", $4, @1); }
    | TRIM '(' trim_arguments ')'	{ $$ = build_function_call("btrim", $3, @1); }
    | NULLIF '(' value_expr ',' value_expr ')'
			{ $$ = (Node *) makeSimpleA_Expr(AEXPR_NULLIF, (char *) "=", $3, $5, @1); }
    | COALESCE '(' expr_list ')'
			{
				CoalesceExpression *c = makeNode(CoalesceExpression);

				c->args = $3;
				c->location = @1;
				$$ = (Node *) c;
			}
    | GREATEST '(' expr_list ')'	{ $$ = build_greatest_least(IS_GREATEST, $3, @1); }
    | LEAST '(' expr_list ')'		{ $$ = build_greatest_least(IS_LEAST, $3, @1); }
    | XMLCONCAT '(' expr_list ')'
			{ $$ = build_xml_expression(IS_XMLCONCAT, nullptr, NIL, $3, @1); }
    | XMLELEMENT '(' NAME label_word ')'
			{ $$ = build_xml_expression(IS_XMLELEMENT, $4, NIL, NIL, @1); }
    | XMLELEMENT '(' NAME label_word ',' xml_attributes_call ')'
			{ $$ = build_xml_expression(IS_XMLELEMENT, $4, (List *) $6, NIL, @1); }
    | XMLELEMENT '(' NAME label_word ',' expr_list ')'
			{ $$ = build_xml_expression(IS_XMLELEMENT, $4, NIL, $6, @1); }
    | XMLELEMENT '(' NAME label_word ',' xml_attributes_call ',' expr_list ')'
			{ $$ = build_xml_expression(IS_XMLELEMENT, $4, (List *) $6, $8, @1); }
    | XMLEXISTS '(' primary_expr xml_passing ')'
			{ $$ = build_function_call("xmlexists", list_pair($3, $4), @1); }
    | XMLFOREST '(' xml_attribute_list ')'
			{ $$ = build_xml_expression(IS_XMLFOREST, nullptr, $3, NIL, @1); }
    | XMLPARSE '(' document_or_content value_expr opt_whitespace_option ')'
			{
				XmlExpr    *x = (XmlExpr *) build_xml_expression(IS_XMLPARSE, nullptr, NIL,
																 list_pair($4, build_boolean_constant($5, -1)),
																 @1);

				x->xmloption = (XmlOptionType) $3;
				$$ = (Node *) x;
			}
    | XMLPI '(' NAME label_word ')'
			{ $$ = build_xml_expression(IS_XMLPI, $4, NIL, NIL, @1); }
    | XMLPI '(' NAME label_word ',' value_expr ')'
			{ $$ = build_xml_expression(IS_XMLPI, $4, NIL, list1($6), @1); }
    | XMLROOT '(' value_expr ',' xml_root_version opt_xml_standalone ')'
			{
				$$ = build_xml_expression(IS_XMLROOT, nullptr, NIL,
										  lappend(list_pair($3, $5), $6), @1);
			}
    | XMLSERIALIZE '(' document_or_content value_expr AS base_type ')'
			{
				XmlSerialize *n = makeNode(XmlSerialize);

				n->xmloption = (XmlOptionType) $3;
				n->expr = $4;
				n->typeName = $6;
				n->location = @1;
				$$ = (Node *) n;
			}
    ;

xml_root_version:
      VERSION value_expr			{ $$ = $2; }
    | VERSION NO VALUE				{ $$ = build_null_constant(-1); }
    ;

/* The standalone setting: YES 0, NO 1, NO VALUE 2, omitted 3. */
opt_xml_standalone:
      ',' STANDALONE YES			{ $$ = build_integer_constant(0, -1); }
    | ',' STANDALONE NO				{ $$ = build_integer_constant(1, -1); }
    | ',' STANDALONE NO VALUE		{ $$ = build_integer_constant(2, -1); }
    | %empty						{ $$ = build_integer_constant(3, -1); }
    ;

xml_attributes_call:
      XMLATTRIBUTES '(' xml_attribute_list ')'	{ $$ = (Node *) $3; }
    ;

xml_attribute_list:
      xml_attribute					{ $$ = list1($1); }
    | xml_attribute_list ',' xml_attribute	{ $$ = lappend($1, $3); }
    ;

xml_attribute:
      value_expr AS label_word		{ $$ = build_result_target($3, $1, @1); }
    | value_expr					{ $$ = build_result_target(nullptr, $1, @1); }
    ;

document_or_content:
      DOCUMENT						{ $$ = XMLOPTION_DOCUMENT; }
    | CONTENT						{ $$ = XMLOPTION_CONTENT; }
    ;

/* True only for PRESERVE WHITESPACE. */
opt_whitespace_option:
      PRESERVE WHITESPACE			{ $$ = true; }
    | STRIP WHITESPACE				{ $$ = false; }
    | %empty						{ $$ = false; }
    ;

xml_passing:
      PASSING primary_expr			{ $$ = $2; }
    | PASSING primary_expr BY REF	{ $$ = $2; }
    | PASSING BY REF primary_expr	{ $$ = $4; }
    | PASSING BY REF primary_expr BY REF	{ $$ = $4; }
    ;

row_value:
      ROW '(' expr_list ')'			{ $$ = $3; }
    | ROW '(' ')'					{ $$ = NIL; }
    | '(' expr_list ',' value_expr ')'	{ $$ = lappend($2, $4); }
    ;

quantifier:
      ANY							{ $$ = ANY_SUBLINK; }
    | SOME							{ $$ = ANY_SUBLINK; }
    | ALL							{ $$ = ALL_SUBLINK; }
    ;

any_operator_symbol:
      OPERATOR_SYMBOL
    | single_char_operator
    ;

single_char_operator:
      '+'							{ $$ = (char *) "+"; }
    | '-'							{ $$ = (char *) "-"; }
    | '*'							{ $$ = (char *) "*"; }
    | '/'							{ $$ = (char *) "/"; }
    | '%'							{ $$ = (char *) "%"; }
    | '^'							{ $$ = (char *) "^"; }
    | '<'							{ $$ = (char *) "<"; }
    | '>'							{ $$ = (char *) ">"; }
    | '='							{ $$ = (char *) "="; }
    ;

user_operator:
      OPERATOR_SYMBOL				{ $$ = list1(makeString($1)); }
    | OPERATOR '(' operator_name ')'	{ $$ = $3; }
    ;

sort_operator:
      any_operator_symbol			{ $$ = list1(makeString($1)); }
    | OPERATOR '(' operator_name ')'	{ $$ = $3; }
    ;

quantified_operator:
      any_operator_symbol			{ $$ = list1(makeString($1)); }
    | OPERATOR '(' operator_name ')'	{ $$ = $3; }
    | LIKE							{ $$ = list1(makeString((char *) "~~")); }
    | NOT LIKE						{ $$ = list1(makeString((char *) "!~~")); }
    | ILIKE							{ $$ = list1(makeString((char *) "~~*")); }
    | NOT ILIKE						{ $$ = list1(makeString((char *) "!~~*")); }
    ;

operator_name:
      any_operator_symbol			{ $$ = list1(makeString($1)); }
    | identifier_word '.' operator_name	{ $$ = lcons(makeString($1), $3); }
    ;

expr_list:
      value_expr					{ $$ = list1($1); }
    | expr_list ',' value_expr		{ $$ = lappend($1, $3); }
    ;

call_argument_list:
      call_argument					{ $$ = list1($1); }
    | call_argument_list ',' call_argument	{ $$ = lappend($1, $3); }
    ;

call_argument:
      value_expr
    | parameter_name COLON_ASSIGN value_expr
			{
				NamedArgExpr *na = makeNode(NamedArgExpr);

				na->name = $1;
				na->arg = (Expr *) $3;
				na->argnumber = -1;
				na->location = @1;
				$$ = (Node *) na;
			}
    ;

parameter_name:
      type_or_function_word
    ;

array_brackets:
      '[' expr_list ']'				{ $$ = build_array_constructor($2, @1); }
    | '[' array_brackets_list ']'	{ $$ = build_array_constructor($2, @1); }
    | '[' ']'						{ $$ = build_array_constructor(NIL, @1); }
    ;

array_brackets_list:
      array_brackets				{ $$ = list1($1); }
    | array_brackets_list ',' array_brackets	{ $$ = lappend($1, $3); }
    ;

extract_arguments:
      extract_field FROM value_expr
			{ $$ = list_pair(build_string_constant($1, @1), $3); }
    | %empty						{ $$ = NIL; }
    ;

extract_field:
      IDENTIFIER
    | YEAR							{ $$ = (char *) "year"; }
    | MONTH							{ $$ = (char *) "month"; }
    | DAY							{ $$ = (char *) "day"; }
    | HOUR							{ $$ = (char *) "hour"; }
    | MINUTE						{ $$ = (char *) "minute"; }
    | SECOND						{ $$ = (char *) "second"; }
    | string
    ;

overlay_arguments:
      value_expr overlay_placing substring_from substring_for
			{ $$ = lappend(lappend(list_pair($1, $2), $3), $4); }
    | value_expr overlay_placing substring_from
			{ $$ = lappend(list_pair($1, $2), $3); }
    ;

overlay_placing:
      PLACING value_expr			{ $$ = $2; }
    ;

/* POSITION(a IN b) is position(b, a). */
position_arguments:
      restricted_expr IN restricted_expr	{ $$ = list_pair($3, $1); }
    | %empty						{ $$ = NIL; }
    ;

substring_arguments:
      value_expr substring_from substring_for	{ $$ = lappend(list_pair($1, $2), $3); }
    | value_expr substring_for substring_from	{ $$ = lappend(list_pair($1, $3), $2); }
    | value_expr substring_from		{ $$ = list_pair($1, $2); }
    | value_expr substring_for
			{
				/* from the first character on */
				$$ = lappend(list_pair($1, build_integer_constant(1, -1)),
							 build_type_cast($2, SystemTypeName("int4"), -1));
			}
    | expr_list
    | %empty						{ $$ = NIL; }
    ;

substring_from:
      FROM value_expr				{ $$ = $2; }
    ;

substring_for:
      FOR value_expr				{ $$ = $2; }
    ;

/* The characters to trim come after the string. */
trim_arguments:
      value_expr FROM expr_list		{ $$ = lappend($3, $1); }
    | FROM expr_list				{ $$ = $2; }
    | expr_list
    ;

in_operand:
      parenthesized_query
			{
				SubLink    *n = makeNode(SubLink);

				n->subselect = $1;
				/* the rest is set by the IN production */
				$$ = (Node *) n;
			}
    | '(' expr_list ')'				{ $$ = (Node *) $2; }
    ;

case_expr:
      CASE opt_case_operand when_arm_list opt_else END
			{
				CaseExpression *c = makeNode(CaseExpression);

				c->arg = (Expr *) $2;
				c->args = $3;
				c->defresult = (Expr *) $4;
				c->location = @1;
				$$ = (Node *) c;
			}
    ;

when_arm_list:
      when_arm						{ $$ = list1($1); }
    | when_arm_list when_arm		{ $$ = lappend($1, $2); }
    ;

when_arm:
      WHEN value_expr THEN value_expr
			{
				CaseWhenArm *w = makeNode(CaseWhenArm);

				w->expr = (Expr *) $2;
				w->result = (Expr *) $4;
				w->location = @1;
				$$ = (Node *) w;
			}
    ;

opt_else:
      ELSE value_expr				{ $$ = $2; }
    | %empty						{ $$ = nullptr; }
    ;

opt_case_operand:
      value_expr
    | %empty						{ $$ = nullptr; }
    ;

column_reference:
      identifier_word				{ $$ = build_column_reference($1, NIL, @1, yyscanner); }
    | identifier_word accessor_list	{ $$ = build_column_reference($1, $2, @1, yyscanner); }
    ;

accessor:
      '.' field_name				{ $$ = (Node *) makeString($2); }
    | '.' '*'						{ $$ = (Node *) makeNode(A_Star); }
    | '[' value_expr ']'
			{
				A_Indices  *ai = makeNode(A_Indices);

				ai->uidx = $2;
				$$ = (Node *) ai;
			}
    | '[' value_expr ':' value_expr ']'
			{
				A_Indices  *ai = makeNode(A_Indices);

				ai->lidx = $2;
				ai->uidx = $4;
				$$ = (Node *) ai;
			}
    ;

accessor_list:
      accessor						{ $$ = list1($1); }
    | accessor_list accessor		{ $$ = lappend($1, $2); }
    ;

opt_accessors:
      %empty						{ $$ = NIL; }
    | opt_accessors accessor		{ $$ = lappend($1, $2); }
    ;

opt_asymmetric:
      ASYMMETRIC
    | %empty
    ;

literal:
      integer						{ $$ = build_integer_constant($1, @1); }
    | NUMERIC_LITERAL				{ $$ = build_numeric_constant($1, @1); }
    | string						{ $$ = build_string_constant($1, @1); }
    | BIT_STRING_LITERAL			{ $$ = build_bit_string_constant($1, @1); }
    | HEX_STRING_LITERAL			{ $$ = build_bit_string_constant($1, @1); }
    | routine_name string
			{
				/* a generic typed literal: type 'text' */
				TypeName   *t = makeTypeNameFromNameList($1);

				t->location = @1;
				$$ = build_cast_string_constant($2, @2, t);
			}
    | routine_name '(' call_argument_list ')' string
			{
				TypeName   *t = makeTypeNameFromNameList($1);
				ListElement *lc;

				foreach(lc, $3)
				{
					NamedArgExpr *arg = (NamedArgExpr *) lfirst(lc);

					if (IsA(arg, NamedArgExpr))
						ereport(ERROR,
								(errcode(ERRCODE_SYNTAX_ERROR),
								 errmsg("type modifier cannot have parameter name"),
								 scanner_errposition(arg->location, yyscanner)));
				}
				t->typmods = $3;
				t->location = @1;
				$$ = build_cast_string_constant($5, @5, t);
			}
    | literal_type string			{ $$ = build_cast_string_constant($2, @2, $1); }
    | interval_word string opt_interval_fields
			{
				TypeName   *t = $1;

				t->typmods = $3;
				$$ = build_cast_string_constant($2, @2, t);
			}
    | interval_word '(' integer ')' string opt_interval_fields
			{
				TypeName   *t = $1;

				t->typmods = interval_precision_modifiers($6, $3, @3, @1, yyscanner);
				$$ = build_cast_string_constant($5, @5, t);
			}
    | TRUE							{ $$ = build_boolean_constant(true, @1); }
    | FALSE							{ $$ = build_boolean_constant(false, @1); }
    | NULL							{ $$ = build_null_constant(@1); }
    ;
