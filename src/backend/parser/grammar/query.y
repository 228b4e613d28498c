/*
 * query.y: query expressions.  A whole query is a SelectStmt; set
 * operations make a tree of them.  ORDER BY, LIMIT/OFFSET, locking and WITH
 * may follow a parenthesised query or a set operation, so they are attached
 * afterwards by insertSelectOptions, which refuses a second one.
 */
%union {
	RangeVar   *range;
	Alias	   *alias;
	WindowDef  *windef;
}

%stmt select_query

%type <node> select_query parenthesized_query bare_query query_operand query_body
%type <node> values_list value_or_default with_item preparable_stmt opt_into
%type <node> select_item from_item join_expr join_condition field_definition
%type <node> opt_type_collate opt_where opt_where_or_current opt_having order_item
%type <node> limit_value offset_value fetch_count fetch_offset_count locking_item
%type <node> with_part opt_with_part
%type <list> value_row value_or_default_list with_item_list opt_column_name_list
%type <list> distinct_spec select_list opt_from from_item_list function_alias
%type <list> relation_spec_list opt_field_definitions field_definition_list
%type <list> opt_group_by opt_order_by order_by order_item_list limit_offset
%type <list> opt_limit_offset limit_part offset_part locking_part opt_locking_part
%type <list> locking_item_list opt_locked_relations opt_window window_definition_list
%type <list> opt_partition_by
%type <range> into_target relation_spec
%type <alias> alias opt_alias
%type <windef> window_definition opt_over window_spec opt_frame frame_extent frame_bound
%type <node> from_function
%type <str> opt_base_window
%type <ival> join_kind opt_direction opt_nulls_position lock_strength
%type <boolean> set_quantifier opt_nowait

%%

/*
 * A rule action list in parentheses, DO ((SELECT ...)) or DO (SELECT ...),
 * takes the parenthesised query as one query: the closing parenthesis is
 * shifted (the single action is the same either way).
 */
select_query:
      bare_query %expect 1
    | parenthesized_query %expect 1
    ;

parenthesized_query:
      '(' bare_query ')'			{ $$ = $2; }
    | '(' parenthesized_query ')'	{ $$ = $2; }
    ;

bare_query:
      query_body
    | query_operand order_by
			{
				insertSelectOptions((SelectStmt *) $1, $2, NIL, nullptr, nullptr, nullptr, yyscanner);
				$$ = $1;
			}
    | query_operand opt_order_by locking_part opt_limit_offset
			{
				insertSelectOptions((SelectStmt *) $1, $2, $3, (Node *) linitial($4),
									(Node *) lsecond($4), nullptr, yyscanner);
				$$ = $1;
			}
    | query_operand opt_order_by limit_offset opt_locking_part
			{
				insertSelectOptions((SelectStmt *) $1, $2, $4, (Node *) linitial($3),
									(Node *) lsecond($3), nullptr, yyscanner);
				$$ = $1;
			}
    | with_part query_operand
			{
				insertSelectOptions((SelectStmt *) $2, NIL, NIL, nullptr, nullptr,
									(WithClause *) $1, yyscanner);
				$$ = $2;
			}
    | with_part query_operand order_by
			{
				insertSelectOptions((SelectStmt *) $2, $3, NIL, nullptr, nullptr,
									(WithClause *) $1, yyscanner);
				$$ = $2;
			}
    | with_part query_operand opt_order_by locking_part opt_limit_offset
			{
				insertSelectOptions((SelectStmt *) $2, $3, $4, (Node *) linitial($5),
									(Node *) lsecond($5), (WithClause *) $1, yyscanner);
				$$ = $2;
			}
    | with_part query_operand opt_order_by limit_offset opt_locking_part
			{
				insertSelectOptions((SelectStmt *) $2, $3, $5, (Node *) linitial($4),
									(Node *) lsecond($4), (WithClause *) $1, yyscanner);
				$$ = $2;
			}
    ;

query_operand:
      query_body
    | parenthesized_query
    ;

query_body:
      SELECT distinct_spec select_list opt_into opt_from opt_where opt_group_by opt_having opt_window
			{
				SelectStmt *n = makeNode(SelectStmt);

				n->distinctClause = $2;
				n->targetList = $3;
				n->intoClause = (IntoClause *) $4;
				n->fromClause = $5;
				n->whereClause = $6;
				n->groupClause = $7;
				n->havingClause = $8;
				n->windowClause = $9;
				$$ = (Node *) n;
			}
    | values_list
    | TABLE relation_spec
			{
				/* SELECT * FROM relation */
				SelectStmt *n = makeNode(SelectStmt);
				ColumnRef  *cr = makeNode(ColumnRef);

				cr->fields = list1(makeNode(A_Star));
				cr->location = -1;
				n->targetList = list1(build_result_target(nullptr, (Node *) cr, -1));
				n->fromClause = list1($2);
				$$ = (Node *) n;
			}
    | query_operand UNION set_quantifier query_operand
			{ $$ = build_set_operation(SETOP_UNION, $3, $1, $4); }
    | query_operand INTERSECT set_quantifier query_operand
			{ $$ = build_set_operation(SETOP_INTERSECT, $3, $1, $4); }
    | query_operand EXCEPT set_quantifier query_operand
			{ $$ = build_set_operation(SETOP_EXCEPT, $3, $1, $4); }
    ;

values_list:
      VALUES value_row
			{
				SelectStmt *n = makeNode(SelectStmt);

				n->valuesLists = list1($2);
				$$ = (Node *) n;
			}
    | values_list ',' value_row
			{
				SelectStmt *n = (SelectStmt *) $1;

				n->valuesLists = lappend(n->valuesLists, $3);
				$$ = (Node *) n;
			}
    ;

value_row:
      '(' value_or_default_list ')'	{ $$ = $2; }
    ;

value_or_default_list:
      value_or_default				{ $$ = list1($1); }
    | value_or_default_list ',' value_or_default	{ $$ = lappend($1, $3); }
    ;

value_or_default:
      value_expr
    | DEFAULT
			{
				SetToDefault *n = makeNode(SetToDefault);

				n->location = @1;
				$$ = (Node *) n;
			}
    ;

with_part:
      WITH with_item_list			{ $$ = build_with_clause($2, false, @1); }
    | WITH RECURSIVE with_item_list	{ $$ = build_with_clause($3, true, @1); }
    ;

with_item_list:
      with_item						{ $$ = list1($1); }
    | with_item_list ',' with_item	{ $$ = lappend($1, $3); }
    ;

with_item:
      object_name opt_column_name_list AS '(' preparable_stmt ')'
			{
				CommonTableExpr *n = makeNode(CommonTableExpr);

				n->ctename = $1;
				n->aliascolnames = $2;
				n->ctequery = $5;
				n->location = @1;
				$$ = (Node *) n;
			}
    ;

opt_with_part:
      with_part
    | %empty						{ $$ = nullptr; }
    ;

/*
 * The data-changing statements add their alternatives to preparable_stmt
 * in their own fragment.
 */
preparable_stmt:
      select_query
    ;

opt_column_name_list:
      '(' identifier_list ')'		{ $$ = $2; }
    | %empty						{ $$ = NIL; }
    ;

opt_into:
      INTO into_target
			{
				IntoClause *n = makeNode(IntoClause);

				n->rel = $2;
				$$ = (Node *) n;
			}
    | %empty						{ $$ = nullptr; }
    ;

into_target:
      TEMPORARY opt_table_word relation_name	{ $$ = $3; $$->relpersistence = 't'; }
    | TEMP opt_table_word relation_name	{ $$ = $3; $$->relpersistence = 't'; }
    | LOCAL TEMPORARY opt_table_word relation_name	{ $$ = $4; $$->relpersistence = 't'; }
    | LOCAL TEMP opt_table_word relation_name	{ $$ = $4; $$->relpersistence = 't'; }
    | GLOBAL TEMPORARY opt_table_word relation_name
			{
				warn_global_temporary(@1, yyscanner);
				$$ = $4;
				$$->relpersistence = 't';
			}
    | GLOBAL TEMP opt_table_word relation_name
			{
				warn_global_temporary(@1, yyscanner);
				$$ = $4;
				$$->relpersistence = 't';
			}
    | UNLOGGED opt_table_word relation_name	{ $$ = $3; $$->relpersistence = 'u'; }
    | TABLE relation_name			{ $$ = $2; $$->relpersistence = 'p'; }
    | relation_name					{ $$ = $1; $$->relpersistence = 'p'; }
    ;

opt_table_word:
      TABLE
    | %empty
    ;

set_quantifier:
      ALL							{ $$ = true; }
    | DISTINCT						{ $$ = false; }
    | %empty						{ $$ = false; }
    ;

/* Plain DISTINCT is a list of one null pointer. */
distinct_spec:
      DISTINCT						{ $$ = list1(nullptr); }
    | DISTINCT ON '(' expr_list ')'	{ $$ = $4; }
    | ALL							{ $$ = NIL; }
    | %empty						{ $$ = NIL; }
    ;

select_list:
      select_item					{ $$ = list1($1); }
    | select_list ',' select_item	{ $$ = lappend($1, $3); }
    ;

select_item:
      value_expr AS label_word		{ $$ = build_result_target($3, $1, @1); }
    | value_expr IDENTIFIER			{ $$ = build_result_target($2, $1, @1); }
    | value_expr					{ $$ = build_result_target(nullptr, $1, @1); }
    | '*'
			{
				ColumnRef  *n = makeNode(ColumnRef);

				n->fields = list1(makeNode(A_Star));
				n->location = @1;
				$$ = build_result_target(nullptr, (Node *) n, @1);
			}
    ;

opt_from:
      FROM from_item_list			{ $$ = $2; }
    | %empty						{ $$ = NIL; }
    ;

from_item_list:
      from_item						{ $$ = list1($1); }
    | from_item_list ',' from_item	{ $$ = lappend($1, $3); }
    ;

from_item:
      relation_spec opt_alias
			{
				$1->alias = $2;
				$$ = (Node *) $1;
			}
    | from_function function_alias	{ $$ = build_range_function(false, $1, $2); }
    | LATERAL from_function function_alias	{ $$ = build_range_function(true, $2, $3); }
    | parenthesized_query opt_alias	{ $$ = build_range_subselect(false, $1, $2, @1, yyscanner); }
    | LATERAL parenthesized_query opt_alias
			{ $$ = build_range_subselect(true, $2, $3, @2, yyscanner); }
    | join_expr
    | '(' join_expr ')' alias
			{
				((JoinExpr *) $2)->alias = $4;
				$$ = $2;
			}
    ;

join_expr:
      '(' join_expr ')'				{ $$ = $2; }
    | from_item CROSS JOIN from_item	{ $$ = build_join(JOIN_INNER, false, $1, $4, nullptr); }
    | from_item join_kind JOIN from_item join_condition
			{ $$ = build_join((JoinType) $2, false, $1, $4, $5); }
    | from_item JOIN from_item join_condition
			{ $$ = build_join(JOIN_INNER, false, $1, $3, $4); }
    | from_item NATURAL join_kind JOIN from_item
			{ $$ = build_join((JoinType) $3, true, $1, $5, nullptr); }
    | from_item NATURAL JOIN from_item
			{ $$ = build_join(JOIN_INNER, true, $1, $4, nullptr); }
    ;

join_kind:
      FULL opt_outer				{ $$ = JOIN_FULL; }
    | LEFT opt_outer				{ $$ = JOIN_LEFT; }
    | RIGHT opt_outer				{ $$ = JOIN_RIGHT; }
    | INNER							{ $$ = JOIN_INNER; }
    ;

opt_outer:
      OUTER
    | %empty
    ;

/* USING gives a list of names, ON an expression; build_join tells them apart. */
join_condition:
      USING '(' identifier_list ')'	{ $$ = (Node *) $3; }
    | ON value_expr					{ $$ = $2; }
    ;

alias:
      AS identifier_word '(' identifier_list ')'	{ $$ = makeAlias($2, $4); }
    | AS identifier_word			{ $$ = makeAlias($2, NIL); }
    | identifier_word '(' identifier_list ')'	{ $$ = makeAlias($1, $3); }
    | identifier_word				{ $$ = makeAlias($1, NIL); }
    ;

opt_alias:
      alias
    | %empty						{ $$ = nullptr; }
    ;

/* A pair: the alias (or null) and the column definition list. */
function_alias:
      alias							{ $$ = list_pair($1, NIL); }
    | AS '(' field_definition_list ')'	{ $$ = list_pair(nullptr, $3); }
    | AS identifier_word '(' field_definition_list ')'
			{ $$ = list_pair(makeAlias($2, NIL), $4); }
    | identifier_word '(' field_definition_list ')'
			{ $$ = list_pair(makeAlias($1, NIL), $3); }
    | %empty						{ $$ = list_pair(nullptr, NIL); }
    ;

from_function:
      function_call_expr
    ;

/* The default inheritance follows the sql_inheritance setting. */
relation_spec:
      relation_name					{ $$ = $1; $$->inhOpt = INH_DEFAULT; $$->alias = nullptr; }
    | relation_name '*'				{ $$ = $1; $$->inhOpt = INH_YES; $$->alias = nullptr; }
    | ONLY relation_name			{ $$ = $2; $$->inhOpt = INH_NO; $$->alias = nullptr; }
    | ONLY '(' relation_name ')'	{ $$ = $3; $$->inhOpt = INH_NO; $$->alias = nullptr; }
    ;

relation_spec_list:
      relation_spec					{ $$ = list1($1); }
    | relation_spec_list ',' relation_spec	{ $$ = lappend($1, $3); }
    ;

opt_field_definitions:
      field_definition_list
    | %empty						{ $$ = NIL; }
    ;

field_definition_list:
      field_definition				{ $$ = list1($1); }
    | field_definition_list ',' field_definition	{ $$ = lappend($1, $3); }
    ;

field_definition:
      identifier_word type_spec opt_type_collate
			{
				ColumnDef  *n = makeNode(ColumnDef);

				n->colname = $1;
				n->typeName = $2;
				n->is_local = true;
				n->collClause = (CollateClause *) $3;
				$$ = (Node *) n;
			}
    ;

opt_type_collate:
      COLLATE dotted_name
			{
				CollateClause *n = makeNode(CollateClause);

				n->collname = $2;
				n->location = @1;
				$$ = (Node *) n;
			}
    | %empty						{ $$ = nullptr; }
    ;

opt_where:
      WHERE value_expr				{ $$ = $2; }
    | %empty						{ $$ = nullptr; }
    ;

opt_where_or_current:
      WHERE value_expr				{ $$ = $2; }
    | WHERE CURRENT OF cursor_name
			{
				CurrentOfExpr *n = makeNode(CurrentOfExpr);

				n->cursor_name = $4;
				$$ = (Node *) n;
			}
    | %empty						{ $$ = nullptr; }
    ;

opt_group_by:
      GROUP BY expr_list			{ $$ = $3; }
    | %empty						{ $$ = NIL; }
    ;

opt_having:
      HAVING value_expr				{ $$ = $2; }
    | %empty						{ $$ = nullptr; }
    ;

opt_order_by:
      order_by
    | %empty						{ $$ = NIL; }
    ;

order_by:
      ORDER BY order_item_list		{ $$ = $3; }
    ;

order_item_list:
      order_item					{ $$ = list1($1); }
    | order_item_list ',' order_item	{ $$ = lappend($1, $3); }
    ;

order_item:
      value_expr USING sort_operator opt_nulls_position
			{
				SortBy	   *n = makeNode(SortBy);

				n->node = $1;
				n->sortby_dir = SORTBY_USING;
				n->sortby_nulls = (SortByNulls) $4;
				n->useOp = $3;
				n->location = @3;
				$$ = (Node *) n;
			}
    | value_expr opt_direction opt_nulls_position
			{
				SortBy	   *n = makeNode(SortBy);

				n->node = $1;
				n->sortby_dir = (SortByDir) $2;
				n->sortby_nulls = (SortByNulls) $3;
				n->location = -1;
				$$ = (Node *) n;
			}
    ;

opt_direction:
      ASC							{ $$ = SORTBY_ASC; }
    | DESC							{ $$ = SORTBY_DESC; }
    | %empty						{ $$ = SORTBY_DEFAULT; }
    ;

opt_nulls_position:
      NULLS_FIRST					{ $$ = SORTBY_NULLS_FIRST; }
    | NULLS_LAST					{ $$ = SORTBY_NULLS_LAST; }
    | %empty						{ $$ = SORTBY_NULLS_DEFAULT; }
    ;

/* A pair: the offset and the count, either null. */
limit_offset:
      limit_part offset_part		{ $$ = list_pair(linitial($2), lsecond($1)); }
    | offset_part limit_part		{ $$ = list_pair(linitial($1), lsecond($2)); }
    | limit_part
    | offset_part
    ;

opt_limit_offset:
      limit_offset
    | %empty						{ $$ = list_pair(nullptr, nullptr); }
    ;

limit_part:
      LIMIT limit_value				{ $$ = list_pair(nullptr, $2); }
    | LIMIT limit_value ',' offset_value
			{
				ereport(ERROR,
						(errcode(ERRCODE_SYNTAX_ERROR),
						 errmsg("LIMIT #,# syntax is not supported"),
						 errhint("Use separate LIMIT and OFFSET clauses."),
						 scanner_errposition(@1, yyscanner)));
			}
    | FETCH first_or_next fetch_count row_word ONLY	{ $$ = list_pair(nullptr, $3); }
    ;

offset_part:
      OFFSET offset_value			{ $$ = list_pair($2, nullptr); }
    | OFFSET fetch_offset_count row_word	{ $$ = list_pair($2, nullptr); }
    ;

/* LIMIT ALL is no limit: a null constant. */
limit_value:
      value_expr
    | ALL							{ $$ = build_null_constant(@1); }
    ;

offset_value:
      value_expr
    ;

fetch_count:
      signed_integer				{ $$ = build_integer_constant($1, @1); }
    | '(' value_expr ')'			{ $$ = $2; }
    | %empty						{ $$ = build_integer_constant(1, -1); }
    ;

fetch_offset_count:
      primary_expr
    ;

row_word:
      ROW
    | ROWS
    ;

first_or_next:
      FIRST
    | NEXT
    ;

locking_part:
      locking_item_list
    | FOR READ ONLY					{ $$ = NIL; }
    ;

opt_locking_part:
      locking_part
    | %empty						{ $$ = NIL; }
    ;

locking_item_list:
      locking_item					{ $$ = list1($1); }
    | locking_item_list locking_item	{ $$ = lappend($1, $2); }
    ;

locking_item:
      lock_strength opt_locked_relations opt_nowait
			{
				LockingClause *n = makeNode(LockingClause);

				n->lockedRels = $2;
				n->strength = (LockClauseStrength) $1;
				n->noWait = $3;
				$$ = (Node *) n;
			}
    ;

lock_strength:
      FOR UPDATE					{ $$ = LCS_FORUPDATE; }
    | FOR NO KEY UPDATE				{ $$ = LCS_FORNOKEYUPDATE; }
    | FOR SHARE						{ $$ = LCS_FORSHARE; }
    | FOR KEY SHARE					{ $$ = LCS_FORKEYSHARE; }
    ;

opt_locked_relations:
      OF relation_name_list			{ $$ = $2; }
    | %empty						{ $$ = NIL; }
    ;

opt_nowait:
      NOWAIT						{ $$ = true; }
    | %empty						{ $$ = false; }
    ;

opt_window:
      WINDOW window_definition_list	{ $$ = $2; }
    | %empty						{ $$ = NIL; }
    ;

window_definition_list:
      window_definition				{ $$ = list1($1); }
    | window_definition_list ',' window_definition	{ $$ = lappend($1, $3); }
    ;

window_definition:
      identifier_word AS window_spec	{ $$ = $3; $$->name = $1; }
    ;

opt_over:
      OVER window_spec				{ $$ = $2; }
    | OVER identifier_word
			{
				WindowDef  *n = makeNode(WindowDef);

				n->name = $2;
				n->frameOptions = FRAMEOPTION_DEFAULTS;
				n->location = @2;
				$$ = n;
			}
    | %empty						{ $$ = nullptr; }
    ;

window_spec:
      '(' opt_base_window opt_partition_by opt_order_by opt_frame ')'
			{
				WindowDef  *n = makeNode(WindowDef);

				n->refname = $2;
				n->partitionClause = $3;
				n->orderClause = $4;
				n->frameOptions = $5->frameOptions;
				n->startOffset = $5->startOffset;
				n->endOffset = $5->endOffset;
				n->location = @1;
				$$ = n;
			}
    ;

/*
 * At the start of a window specification PARTITION, RANGE and ROWS always
 * begin their clauses; the empty alternative outranks their use as a name.
 */
opt_base_window:
      identifier_word
    | %empty %prec OPERATOR_SYMBOL	{ $$ = nullptr; }
    ;

opt_partition_by:
      PARTITION BY expr_list		{ $$ = $3; }
    | %empty						{ $$ = NIL; }
    ;

opt_frame:
      RANGE frame_extent
			{
				WindowDef  *n = $2;

				n->frameOptions |= FRAMEOPTION_NONDEFAULT | FRAMEOPTION_RANGE;
				if (n->frameOptions & (FRAMEOPTION_START_VALUE_PRECEDING |
									   FRAMEOPTION_END_VALUE_PRECEDING))
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("RANGE PRECEDING is only supported with UNBOUNDED"),
							 scanner_errposition(@1, yyscanner)));
				if (n->frameOptions & (FRAMEOPTION_START_VALUE_FOLLOWING |
									   FRAMEOPTION_END_VALUE_FOLLOWING))
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("RANGE FOLLOWING is only supported with UNBOUNDED"),
							 scanner_errposition(@1, yyscanner)));
				$$ = n;
			}
    | ROWS frame_extent
			{
				WindowDef  *n = $2;

				n->frameOptions |= FRAMEOPTION_NONDEFAULT | FRAMEOPTION_ROWS;
				$$ = n;
			}
    | %empty
			{
				WindowDef  *n = makeNode(WindowDef);

				n->frameOptions = FRAMEOPTION_DEFAULTS;
				$$ = n;
			}
    ;

frame_extent:
      frame_bound
			{
				WindowDef  *n = $1;

				if (n->frameOptions & FRAMEOPTION_START_UNBOUNDED_FOLLOWING)
					frame_error("frame start cannot be UNBOUNDED FOLLOWING", @1, yyscanner);
				if (n->frameOptions & FRAMEOPTION_START_VALUE_FOLLOWING)
					frame_error("frame starting from following row cannot end with current row",
								@1, yyscanner);
				n->frameOptions |= FRAMEOPTION_END_CURRENT_ROW;
				$$ = n;
			}
    | BETWEEN frame_bound AND frame_bound
			{
				WindowDef  *n1 = $2;
				WindowDef  *n2 = $4;
				int			frameOptions = n1->frameOptions;

				/* the end bound's start bits become end bits */
				frameOptions |= n2->frameOptions << 1;
				frameOptions |= FRAMEOPTION_BETWEEN;
				if (frameOptions & FRAMEOPTION_START_UNBOUNDED_FOLLOWING)
					frame_error("frame start cannot be UNBOUNDED FOLLOWING", @2, yyscanner);
				if (frameOptions & FRAMEOPTION_END_UNBOUNDED_PRECEDING)
					frame_error("frame end cannot be UNBOUNDED PRECEDING", @4, yyscanner);
				if ((frameOptions & FRAMEOPTION_START_CURRENT_ROW) &&
					(frameOptions & FRAMEOPTION_END_VALUE_PRECEDING))
					frame_error("frame starting from current row cannot have preceding rows",
								@4, yyscanner);
				if ((frameOptions & FRAMEOPTION_START_VALUE_FOLLOWING) &&
					(frameOptions & (FRAMEOPTION_END_CURRENT_ROW |
									 FRAMEOPTION_END_VALUE_PRECEDING)))
					frame_error("frame starting from following row cannot have preceding rows",
								@4, yyscanner);
				n1->frameOptions = frameOptions;
				n1->endOffset = n2->startOffset;
				$$ = n1;
			}
    ;

frame_bound:
      UNBOUNDED PRECEDING			{ $$ = build_frame_bound(FRAMEOPTION_START_UNBOUNDED_PRECEDING, nullptr); }
    | UNBOUNDED FOLLOWING			{ $$ = build_frame_bound(FRAMEOPTION_START_UNBOUNDED_FOLLOWING, nullptr); }
    | CURRENT ROW					{ $$ = build_frame_bound(FRAMEOPTION_START_CURRENT_ROW, nullptr); }
    | value_expr PRECEDING			{ $$ = build_frame_bound(FRAMEOPTION_START_VALUE_PRECEDING, $1); }
    | value_expr FOLLOWING			{ $$ = build_frame_bound(FRAMEOPTION_START_VALUE_FOLLOWING, $1); }
    ;
