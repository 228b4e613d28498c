/*
 * dml.y
 *	  Grammar of INSERT, UPDATE and DELETE, the cursor statements (DECLARE,
 *	  FETCH, MOVE, CLOSE), PREPARE, EXECUTE, DEALLOCATE, EXPLAIN, COPY, LOCK
 *	  and TRUNCATE, and the small option words several statement families
 *	  share (flag words, number literals, drop behaviour, column-name lists).
 */

%stmt insert_stmt
%stmt update_stmt
%stmt delete_stmt
%stmt declare_cursor_stmt
%stmt fetch_stmt
%stmt close_stmt
%stmt prepare_stmt
%stmt execute_stmt
%stmt deallocate_stmt
%stmt explain_stmt
%stmt copy_stmt
%stmt lock_stmt
%stmt truncate_stmt

%code {
#include "commands/defrem.h"
#include "nodes/nodetags.h"
#include "parser/gramstmts.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
}

%type <node>	insert_stmt insert_source insert_target
				delete_stmt update_stmt assignment_target target_relation
				declare_cursor_stmt fetch_stmt fetch_spec close_stmt
				prepare_stmt execute_stmt deallocate_stmt explain_stmt
				explainable_stmt explain_option explain_option_value
				copy_stmt copy_option copy_option_arg copy_option_arg_item
				legacy_copy_option lock_stmt truncate_stmt
				column_name_item number_literal
%type <list>	insert_target_list opt_returning opt_using_list
				assignment_list assignment single_assignment row_assignment
				assignment_target_list opt_parameter_types
				opt_execute_arguments explain_option_list copy_option_part
				legacy_copy_option_list copy_option_list
				copy_option_arg_list opt_column_names column_name_list
%type <str>		explain_option_name copy_endpoint flag_word
				word_or_string analyze_word
%type <ival>	cursor_flags opt_hold copy_direction opt_program opt_binary
				opt_oids opt_lock_mode lock_mode opt_identity_handling
				opt_drop_behaviour opt_verbose
%type <node>	opt_delimiters

%%

insert_stmt:
			opt_with_part INSERT INTO relation_name insert_source opt_returning
				{
					InsertStmt *n = (InsertStmt *) $5;

					n->relation = (RangeVar *) $4;
					n->returning_list = $6;
					n->with_clause = (WithClause *) $1;
					$$ = (Node *) n;
				}
		;

/* The data-changing alternatives of the statements a WITH item or PREPARE takes. */
preparable_stmt:
			insert_stmt
			| update_stmt
			| delete_stmt
		;

insert_source:
			select_query
				{
					InsertStmt *n = makeNode(InsertStmt);

					n->source_query = $1;
					$$ = (Node *) n;
				}
			| '(' insert_target_list ')' select_query
				{
					InsertStmt *n = makeNode(InsertStmt);

					n->column_names = $2;
					n->source_query = $4;
					$$ = (Node *) n;
				}
			| DEFAULT VALUES
				{
					$$ = (Node *) makeNode(InsertStmt);
				}
		;

insert_target_list:
			insert_target							{ $$ = list1($1); }
			| insert_target_list ',' insert_target	{ $$ = lappend($1, $3); }
		;

insert_target:
			identifier_word opt_accessors
				{
					$$ = (Node *) build_named_target($1, $2, @1, yyscanner);
				}
		;

opt_returning:
			RETURNING select_list					{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

delete_stmt:
			opt_with_part DELETE FROM target_relation opt_using_list
			opt_where_or_current opt_returning
				{
					DeleteFromStmt *n = makeNode(DeleteFromStmt);

					n->relation = (RangeVar *) $4;
					n->using_list = $5;
					n->where_clause = $6;
					n->returning_list = $7;
					n->with_clause = (WithClause *) $1;
					$$ = (Node *) n;
				}
		;

opt_using_list:
			USING from_item_list					{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

update_stmt:
			opt_with_part UPDATE target_relation SET assignment_list opt_from
			opt_where_or_current opt_returning
				{
					UpdateStmt *n = makeNode(UpdateStmt);

					n->relation = (RangeVar *) $3;
					n->target_list = $5;
					n->from_list = $6;
					n->where_clause = $7;
					n->returning_list = $8;
					n->with_clause = (WithClause *) $1;
					$$ = (Node *) n;
				}
		;

assignment_list:
			assignment								{ $$ = $1; }
			| assignment_list ',' assignment		{ $$ = list_concat($1, $3); }
		;

assignment:
			single_assignment						{ $$ = $1; }
			| row_assignment						{ $$ = $1; }
		;

single_assignment:
			assignment_target '=' value_or_default
				{
					((ResTarget *) $1)->val = $3;
					$$ = list1($1);
				}
		;

row_assignment:
			'(' assignment_target_list ')' '=' value_row
				{
					if (list_length($2) != list_length($5))
						ereport(ERROR,
								(errcode(ERRCODE_SYNTAX_ERROR),
								 errmsg("number of columns does not match number of values"),
								 scanner_errposition(@1, yyscanner)));
					ListElement *value = list_head($5);

					for (ListElement *target = list_head($2); target != nullptr;
						 target = lnext(target), value = lnext(value))
						((ResTarget *) lfirst(target))->val = (Node *) lfirst(value);
					$$ = $2;
				}
		;

assignment_target:
			identifier_word opt_accessors
				{
					$$ = (Node *) build_named_target($1, $2, @1, yyscanner);
				}
		;

assignment_target_list:
			assignment_target						{ $$ = list1($1); }
			| assignment_target_list ',' assignment_target
													{ $$ = lappend($1, $3); }
		;

target_relation:
			relation_spec %prec UNARY_MINUS_PREC	{ $$ = $1; }
			| relation_spec identifier_word
				{
					((RangeVar *) $1)->alias = makeAlias($2, NIL);
					$$ = $1;
				}
			| relation_spec AS identifier_word
				{
					((RangeVar *) $1)->alias = makeAlias($3, NIL);
					$$ = $1;
				}
		;

declare_cursor_stmt:
			DECLARE cursor_name cursor_flags CURSOR opt_hold FOR select_query
				{
					DeclareCursorStmt *n = makeNode(DeclareCursorStmt);

					n->portalname = $2;
					n->options = $3 | $5 | CURSOR_OPT_FAST_PLAN;
					n->query = $7;
					$$ = (Node *) n;
				}
		;

cursor_flags:
			%empty								{ $$ = 0; }
			| cursor_flags NO SCROLL				{ $$ = $1 | CURSOR_OPT_NO_SCROLL; }
			| cursor_flags SCROLL					{ $$ = $1 | CURSOR_OPT_SCROLL; }
			| cursor_flags BINARY					{ $$ = $1 | CURSOR_OPT_BINARY; }
			| cursor_flags INSENSITIVE				{ $$ = $1 | CURSOR_OPT_INSENSITIVE; }
		;

opt_hold:
			%empty								{ $$ = 0; }
			| WITH HOLD								{ $$ = CURSOR_OPT_HOLD; }
			| WITHOUT HOLD							{ $$ = 0; }
		;

fetch_stmt:
			FETCH fetch_spec
				{
					((FetchMoveStmt *) $2)->is_move = false;
					$$ = $2;
				}
			| MOVE fetch_spec
				{
					((FetchMoveStmt *) $2)->is_move = true;
					$$ = $2;
				}
		;

fetch_spec:
			cursor_name
				{ $$ = make_fetch(FETCH_FORWARD, 1, $1); }
			| from_or_in cursor_name
				{ $$ = make_fetch(FETCH_FORWARD, 1, $2); }
			| NEXT opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_FORWARD, 1, $3); }
			| PRIOR opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_BACKWARD, 1, $3); }
			| FIRST opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_ABSOLUTE, 1, $3); }
			| LAST opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_ABSOLUTE, -1, $3); }
			| ABSOLUTE signed_integer opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_ABSOLUTE, $2, $4); }
			| RELATIVE signed_integer opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_RELATIVE, $2, $4); }
			| signed_integer opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_FORWARD, $1, $3); }
			| ALL opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_FORWARD, FETCH_ALL, $3); }
			| FORWARD opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_FORWARD, 1, $3); }
			| FORWARD signed_integer opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_FORWARD, $2, $4); }
			| FORWARD ALL opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_FORWARD, FETCH_ALL, $4); }
			| BACKWARD opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_BACKWARD, 1, $3); }
			| BACKWARD signed_integer opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_BACKWARD, $2, $4); }
			| BACKWARD ALL opt_from_or_in cursor_name
				{ $$ = make_fetch(FETCH_BACKWARD, FETCH_ALL, $4); }
		;

from_or_in:
			FROM
			| IN
		;

opt_from_or_in:
			from_or_in
			| %empty
		;

close_stmt:
			CLOSE cursor_name
				{
					CloseCursorStmt *n = makeNode(CloseCursorStmt);

					n->portalname = $2;
					$$ = (Node *) n;
				}
			| CLOSE ALL
				{
					$$ = (Node *) makeNode(CloseCursorStmt);
				}
		;

prepare_stmt:
			PREPARE object_name opt_parameter_types AS preparable_stmt
				{
					PrepareQueryStmt *n = makeNode(PrepareQueryStmt);

					n->name = $2;
					n->argument_types = $3;
					n->query = $5;
					$$ = (Node *) n;
				}
		;

opt_parameter_types:
			'(' type_spec_list ')'					{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

execute_stmt:
			EXECUTE object_name opt_execute_arguments
				{
					ExecutePreparedStmt *n = makeNode(ExecutePreparedStmt);

					n->name = $2;
					n->parameters = $3;
					$$ = (Node *) n;
				}
			| CREATE opt_persistence TABLE create_as_target AS
			EXECUTE object_name opt_execute_arguments opt_data_clause
				{
					CreateTableAsStmt *ctas = makeNode(CreateTableAsStmt);
					ExecutePreparedStmt *n = makeNode(ExecutePreparedStmt);
					IntoClause *into = (IntoClause *) $4;

					n->name = $7;
					n->parameters = $8;
					ctas->query = (Node *) n;
					ctas->into = into;
					ctas->object_type = OBJECT_TABLE;
					ctas->from_select_into = false;
					into->rel->relpersistence = $2;
					into->skipData = $9;
					$$ = (Node *) ctas;
				}
		;

opt_execute_arguments:
			'(' expr_list ')'						{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

deallocate_stmt:
			DEALLOCATE object_name
				{
					DeallocatePreparedStmt *n = makeNode(DeallocatePreparedStmt);

					n->name = $2;
					$$ = (Node *) n;
				}
			| DEALLOCATE PREPARE object_name
				{
					DeallocatePreparedStmt *n = makeNode(DeallocatePreparedStmt);

					n->name = $3;
					$$ = (Node *) n;
				}
			| DEALLOCATE ALL
				{ $$ = (Node *) makeNode(DeallocatePreparedStmt); }
			| DEALLOCATE PREPARE ALL
				{ $$ = (Node *) makeNode(DeallocatePreparedStmt); }
		;

explain_stmt:
			EXPLAIN explainable_stmt
				{
					ExplainQueryStmt *n = makeNode(ExplainQueryStmt);

					n->query = $2;
					$$ = (Node *) n;
				}
			| EXPLAIN analyze_word opt_verbose explainable_stmt
				{
					ExplainQueryStmt *n = makeNode(ExplainQueryStmt);

					n->query = $4;
					n->options = list1(makeDefElem(pstrdup("analyze"), nullptr));
					if ($3)
						n->options = lappend(n->options,
											 makeDefElem(pstrdup("verbose"), nullptr));
					$$ = (Node *) n;
				}
			| EXPLAIN VERBOSE explainable_stmt
				{
					ExplainQueryStmt *n = makeNode(ExplainQueryStmt);

					n->query = $3;
					n->options = list1(makeDefElem(pstrdup("verbose"), nullptr));
					$$ = (Node *) n;
				}
			| EXPLAIN '(' explain_option_list ')' explainable_stmt
				{
					ExplainQueryStmt *n = makeNode(ExplainQueryStmt);

					n->query = $5;
					n->options = $3;
					$$ = (Node *) n;
				}
		;

explainable_stmt:
			select_query
			| insert_stmt
			| update_stmt
			| delete_stmt
			| declare_cursor_stmt
			| create_table_as_stmt
			| create_matview_stmt
			| refresh_matview_stmt
			| execute_stmt
		;

explain_option_list:
			explain_option							{ $$ = list1($1); }
			| explain_option_list ',' explain_option { $$ = lappend($1, $3); }
		;

explain_option:
			explain_option_name explain_option_value
				{ $$ = (Node *) makeDefElem($1, $2); }
		;

explain_option_name:
			free_word								{ $$ = $1; }
			| analyze_word							{ $$ = pstrdup("analyze"); }
		;

explain_option_value:
			flag_word								{ $$ = (Node *) makeString($1); }
			| number_literal						{ $$ = $1; }
			| %empty							{ $$ = nullptr; }
		;

analyze_word:
			ANALYZE									{ $$ = pstrdup($1); }
			| ANALYSE								{ $$ = pstrdup($1); }
		;

opt_verbose:
			VERBOSE									{ $$ = true; }
			| %empty							{ $$ = false; }
		;

copy_stmt:
			COPY opt_binary relation_name opt_column_names opt_oids
			copy_direction opt_program copy_endpoint opt_delimiters opt_with
			copy_option_part
				{
					CopyDataStmt *n = makeNode(CopyDataStmt);

					n->relation = (RangeVar *) $3;
					n->column_names = $4;
					n->copy_from = $6;
					n->via_program = $7;
					n->file_name = $8;
					if (n->via_program && n->file_name == nullptr)
						ereport(ERROR,
								(errcode(ERRCODE_SYNTAX_ERROR),
								 errmsg("STDIN/STDOUT not allowed with PROGRAM"),
								 scanner_errposition(@8, yyscanner)));
					if ($2)
						n->options = lappend(n->options,
											 makeDefElem(pstrdup("format"),
														 (Node *) makeString(pstrdup("binary"))));
					if ($5)
						n->options = lappend(n->options,
											 makeDefElem(pstrdup("oids"),
														 (Node *) makeInteger(1)));
					if ($9)
						n->options = lappend(n->options, $9);
					n->options = list_concat(n->options, $11);
					$$ = (Node *) n;
				}
			| COPY parenthesized_query TO opt_program copy_endpoint opt_with
			copy_option_part
				{
					CopyDataStmt *n = makeNode(CopyDataStmt);

					n->query = $2;
					n->copy_from = false;
					n->via_program = $4;
					n->file_name = $5;
					n->options = $7;
					if (n->via_program && n->file_name == nullptr)
						ereport(ERROR,
								(errcode(ERRCODE_SYNTAX_ERROR),
								 errmsg("STDIN/STDOUT not allowed with PROGRAM"),
								 scanner_errposition(@5, yyscanner)));
					$$ = (Node *) n;
				}
		;

copy_direction:
			FROM									{ $$ = true; }
			| TO									{ $$ = false; }
		;

opt_program:
			PROGRAM									{ $$ = true; }
			| %empty							{ $$ = false; }
		;

copy_endpoint:
			string									{ $$ = $1; }
			| STDIN									{ $$ = nullptr; }
			| STDOUT								{ $$ = nullptr; }
		;

copy_option_part:
			legacy_copy_option_list					{ $$ = $1; }
			| '(' copy_option_list ')'				{ $$ = $2; }
		;

legacy_copy_option_list:
			legacy_copy_option_list legacy_copy_option { $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

legacy_copy_option:
			BINARY
				{ $$ = (Node *) makeDefElem(pstrdup("format"), (Node *) makeString(pstrdup("binary"))); }
			| OIDS
				{ $$ = (Node *) makeDefElem(pstrdup("oids"), (Node *) makeInteger(1)); }
			| FREEZE
				{ $$ = (Node *) makeDefElem(pstrdup("freeze"), (Node *) makeInteger(1)); }
			| DELIMITER opt_as string
				{ $$ = (Node *) makeDefElem(pstrdup("delimiter"), (Node *) makeString($3)); }
			| NULL opt_as string
				{ $$ = (Node *) makeDefElem(pstrdup("null"), (Node *) makeString($3)); }
			| CSV
				{ $$ = (Node *) makeDefElem(pstrdup("format"), (Node *) makeString(pstrdup("csv"))); }
			| HEADER
				{ $$ = (Node *) makeDefElem(pstrdup("header"), (Node *) makeInteger(1)); }
			| QUOTE opt_as string
				{ $$ = (Node *) makeDefElem(pstrdup("quote"), (Node *) makeString($3)); }
			| ESCAPE opt_as string
				{ $$ = (Node *) makeDefElem(pstrdup("escape"), (Node *) makeString($3)); }
			| FORCE QUOTE column_name_list
				{ $$ = (Node *) makeDefElem(pstrdup("force_quote"), (Node *) $3); }
			| FORCE QUOTE '*'
				{ $$ = (Node *) makeDefElem(pstrdup("force_quote"), (Node *) makeNode(A_Star)); }
			| FORCE NOT NULL column_name_list
				{ $$ = (Node *) makeDefElem(pstrdup("force_not_null"), (Node *) $4); }
			| ENCODING string
				{ $$ = (Node *) makeDefElem(pstrdup("encoding"), (Node *) makeString($2)); }
		;

opt_binary:
			BINARY									{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_oids:
			WITH OIDS								{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_delimiters:
			opt_using DELIMITERS string
				{ $$ = (Node *) makeDefElem(pstrdup("delimiter"), (Node *) makeString($3)); }
			| %empty							{ $$ = nullptr; }
		;

opt_using:
			USING
			| %empty
		;

copy_option_list:
			copy_option								{ $$ = list1($1); }
			| copy_option_list ',' copy_option		{ $$ = lappend($1, $3); }
		;

copy_option:
			label_word copy_option_arg
				{ $$ = (Node *) makeDefElem($1, $2); }
		;

copy_option_arg:
			flag_word								{ $$ = (Node *) makeString($1); }
			| number_literal						{ $$ = $1; }
			| '*'									{ $$ = (Node *) makeNode(A_Star); }
			| '(' copy_option_arg_list ')'			{ $$ = (Node *) $2; }
			| %empty							{ $$ = nullptr; }
		;

copy_option_arg_list:
			copy_option_arg_item					{ $$ = list1($1); }
			| copy_option_arg_list ',' copy_option_arg_item
													{ $$ = lappend($1, $3); }
		;

copy_option_arg_item:
			flag_word								{ $$ = (Node *) makeString($1); }
		;

lock_stmt:
			LOCK opt_table_word relation_spec_list opt_lock_mode opt_nowait
				{
					LockTablesStmt *n = makeNode(LockTablesStmt);

					n->relations = $3;
					n->mode = $4;
					n->no_wait = $5;
					$$ = (Node *) n;
				}
		;

opt_lock_mode:
			IN lock_mode MODE						{ $$ = $2; }
			| %empty							{ $$ = 8; }
		;

lock_mode:
			ACCESS SHARE							{ $$ = 1; }
			| ROW SHARE								{ $$ = 2; }
			| ROW EXCLUSIVE							{ $$ = 3; }
			| SHARE UPDATE EXCLUSIVE				{ $$ = 4; }
			| SHARE									{ $$ = 5; }
			| SHARE ROW EXCLUSIVE					{ $$ = 6; }
			| EXCLUSIVE								{ $$ = 7; }
			| ACCESS EXCLUSIVE						{ $$ = 8; }
		;

truncate_stmt:
			TRUNCATE opt_table_word relation_spec_list opt_identity_handling
			opt_drop_behaviour
				{
					TruncateTableStmt *n = makeNode(TruncateTableStmt);

					n->relations = $3;
					n->restart_sequences = $4;
					n->drop_behaviour = (DropBehavior) $5;
					$$ = (Node *) n;
				}
		;

opt_identity_handling:
			CONTINUE IDENTITY						{ $$ = false; }
			| RESTART IDENTITY						{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_drop_behaviour:
			CASCADE									{ $$ = DROP_CASCADE; }
			| RESTRICT								{ $$ = DROP_RESTRICT; }
			| %empty							{ $$ = DROP_RESTRICT; }
		;

opt_column_names:
			'(' column_name_list ')'				{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

column_name_list:
			column_name_item						{ $$ = list1($1); }
			| column_name_list ',' column_name_item	{ $$ = lappend($1, $3); }
		;

column_name_item:
			identifier_word							{ $$ = (Node *) makeString($1); }
		;

flag_word:
			TRUE									{ $$ = pstrdup("true"); }
			| FALSE									{ $$ = pstrdup("false"); }
			| ON									{ $$ = pstrdup("on"); }
			| word_or_string						{ $$ = $1; }
		;

word_or_string:
			free_word								{ $$ = $1; }
			| string								{ $$ = $1; }
		;

number_literal:
			NUMERIC_LITERAL							{ $$ = (Node *) makeFloat($1); }
			| '-' NUMERIC_LITERAL
				{
					Value *v = makeFloat($2);

					negate_numeric_text(v);
					$$ = (Node *) v;
				}
			| signed_integer						{ $$ = (Node *) makeInteger($1); }
		;
