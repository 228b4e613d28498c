/*
 * table.y
 *	  Grammar of the relation-defining statements: CREATE TABLE (plain,
 *	  typed, foreign, AS), materialized views, sequences, views, indexes,
 *	  ALTER TABLE and its relatives, ALTER TYPE on composite types, column
 *	  definitions, constraints, LIKE clauses, storage and definition options.
 */

%stmt create_table_stmt
%stmt create_foreign_table_stmt
%stmt create_table_as_stmt
%stmt create_matview_stmt
%stmt refresh_matview_stmt
%stmt alter_table_stmt
%stmt alter_foreign_table_stmt
%stmt alter_composite_type_stmt
%stmt create_sequence_stmt
%stmt alter_sequence_stmt
%stmt create_view_stmt
%stmt create_index_stmt

%code {
#include "commands/defrem.h"
#include "nodes/nodetags.h"
#include "parser/gramstmts.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
}

%type <node>	create_table_stmt create_foreign_table_stmt create_table_as_stmt
				create_matview_stmt refresh_matview_stmt create_sequence_stmt
				alter_sequence_stmt create_view_stmt create_index_stmt
				alter_table_stmt alter_foreign_table_stmt
				alter_composite_type_stmt
				table_element typed_table_element column_definition
				typed_column_definition column_qualifier column_constraint_body
				constraint_timing_attr like_clause table_constraint
				table_constraint_body exclusion_item opt_exclusion_predicate
				create_as_target matview_target sequence_option index_column
				alter_table_subcommand column_default_change
				opt_conversion_expr storage_option composite_type_subcommand
				definition_item definition_value
%type <list>	opt_table_elements opt_typed_table_elements table_element_list
				typed_table_element_list column_qualifier_list exclusion_list
				opt_inherits opt_table_options opt_sequence_options
				sequence_option_list index_column_list opt_collation
				opt_operator_class alter_table_subcommand_list storage_options
				opt_with_storage_options storage_option_list
				composite_type_subcommand_list opt_definition_list
				definition_list definition_item_list
%type <str>		opt_tablespace opt_index_tablespace using_existing_index
				opt_access_method opt_index_name
%type <ival>	opt_persistence like_option_list like_option
				constraint_attributes constraint_attribute opt_no_inherit
				opt_match_type opt_referential_actions on_update_action
				on_delete_action referential_action opt_on_commit
				opt_data_clause opt_unlogged opt_check_option opt_unique
				opt_concurrently

%%

create_table_stmt:
			CREATE opt_persistence TABLE relation_name '(' opt_table_elements ')'
			opt_inherits opt_table_options opt_on_commit opt_tablespace
				{
					$$ = make_create_table((RangeVar *) $4, $2, $6, $8, nullptr,
										   $9, $10, $11, false);
				}
			| CREATE opt_persistence TABLE IF NOT EXISTS relation_name '('
			opt_table_elements ')' opt_inherits opt_table_options opt_on_commit
			opt_tablespace
				{
					$$ = make_create_table((RangeVar *) $7, $2, $9, $11, nullptr,
										   $12, $13, $14, true);
				}
			| CREATE opt_persistence TABLE relation_name OF dotted_name
			opt_typed_table_elements opt_table_options opt_on_commit
			opt_tablespace
				{
					TypeName *of = makeTypeNameFromNameList($6);

					of->location = @6;
					$$ = make_create_table((RangeVar *) $4, $2, $7, NIL, of,
										   $8, $9, $10, false);
				}
			| CREATE opt_persistence TABLE IF NOT EXISTS relation_name OF
			dotted_name opt_typed_table_elements opt_table_options
			opt_on_commit opt_tablespace
				{
					TypeName *of = makeTypeNameFromNameList($9);

					of->location = @9;
					$$ = make_create_table((RangeVar *) $7, $2, $10, NIL, of,
										   $11, $12, $13, true);
				}
		;

opt_persistence:
			TEMPORARY								{ $$ = RELPERSISTENCE_TEMP; }
			| TEMP									{ $$ = RELPERSISTENCE_TEMP; }
			| LOCAL TEMPORARY						{ $$ = RELPERSISTENCE_TEMP; }
			| LOCAL TEMP							{ $$ = RELPERSISTENCE_TEMP; }
			| GLOBAL TEMPORARY
				{
					warn_global_temporary(@1, yyscanner);
					$$ = RELPERSISTENCE_TEMP;
				}
			| GLOBAL TEMP
				{
					warn_global_temporary(@1, yyscanner);
					$$ = RELPERSISTENCE_TEMP;
				}
			| UNLOGGED								{ $$ = RELPERSISTENCE_UNLOGGED; }
			| %empty							{ $$ = RELPERSISTENCE_PERMANENT; }
		;

opt_table_elements:
			table_element_list						{ $$ = $1; }
			| %empty							{ $$ = NIL; }
		;

opt_typed_table_elements:
			'(' typed_table_element_list ')'		{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

table_element_list:
			table_element							{ $$ = list1($1); }
			| table_element_list ',' table_element	{ $$ = lappend($1, $3); }
		;

typed_table_element_list:
			typed_table_element						{ $$ = list1($1); }
			| typed_table_element_list ',' typed_table_element
													{ $$ = lappend($1, $3); }
		;

table_element:
			column_definition						{ $$ = $1; }
			| like_clause							{ $$ = $1; }
			| table_constraint						{ $$ = $1; }
		;

typed_table_element:
			typed_column_definition					{ $$ = $1; }
			| table_constraint						{ $$ = $1; }
		;

column_definition:
			identifier_word type_spec opt_options_clause column_qualifier_list
				{
					ColumnDef *n = make_column_definition($1, (TypeName *) $2, $4,
														  yyscanner);

					n->fdwoptions = $3;
					$$ = (Node *) n;
				}
		;

typed_column_definition:
			identifier_word WITH OPTIONS column_qualifier_list
				{
					$$ = (Node *) make_column_definition($1, nullptr, $4, yyscanner);
				}
		;

column_qualifier_list:
			column_qualifier_list column_qualifier	{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

column_qualifier:
			CONSTRAINT object_name column_constraint_body
				{
					Constraint *n = (Constraint *) $3;

					n->conname = $2;
					n->location = @1;
					$$ = (Node *) n;
				}
			| column_constraint_body				{ $$ = $1; }
			| constraint_timing_attr				{ $$ = $1; }
			| COLLATE dotted_name
				{
					CollateClause *n = makeNode(CollateClause);

					n->collname = $2;
					n->location = @1;
					$$ = (Node *) n;
				}
		;

column_constraint_body:
			NOT NULL
				{ $$ = (Node *) make_constraint(CONSTR_NOTNULL, @1); }
			| NULL
				{ $$ = (Node *) make_constraint(CONSTR_NULL, @1); }
			| UNIQUE opt_definition_list opt_index_tablespace
				{
					Constraint *n = make_constraint(CONSTR_UNIQUE, @1);

					n->options = $2;
					n->indexspace = $3;
					$$ = (Node *) n;
				}
			| PRIMARY KEY opt_definition_list opt_index_tablespace
				{
					Constraint *n = make_constraint(CONSTR_PRIMARY, @1);

					n->options = $3;
					n->indexspace = $4;
					$$ = (Node *) n;
				}
			| CHECK '(' value_expr ')' opt_no_inherit
				{
					Constraint *n = make_constraint(CONSTR_CHECK, @1);

					n->raw_expr = $3;
					n->is_no_inherit = $5;
					$$ = (Node *) n;
				}
			| DEFAULT restricted_expr
				{
					Constraint *n = make_constraint(CONSTR_DEFAULT, @1);

					n->raw_expr = $2;
					$$ = (Node *) n;
				}
			| REFERENCES relation_name opt_column_names opt_match_type
			opt_referential_actions
				{
					Constraint *n = make_constraint(CONSTR_FOREIGN, @1);

					n->pktable = (RangeVar *) $2;
					n->pk_attrs = $3;
					n->fk_matchtype = (char) $4;
					n->fk_upd_action = (char) ($5 >> 8);
					n->fk_del_action = (char) ($5 & 0xFF);
					n->skip_validation = false;
					n->initially_valid = true;
					$$ = (Node *) n;
				}
		;

constraint_timing_attr:
			DEFERRABLE
				{ $$ = (Node *) make_constraint(CONSTR_ATTR_DEFERRABLE, @1); }
			| NOT DEFERRABLE
				{ $$ = (Node *) make_constraint(CONSTR_ATTR_NOT_DEFERRABLE, @1); }
			| INITIALLY DEFERRED
				{ $$ = (Node *) make_constraint(CONSTR_ATTR_DEFERRED, @1); }
			| INITIALLY IMMEDIATE
				{ $$ = (Node *) make_constraint(CONSTR_ATTR_IMMEDIATE, @1); }
		;

like_clause:
			LIKE relation_name like_option_list
				{
					TableLikeClause *n = makeNode(TableLikeClause);

					n->relation = (RangeVar *) $2;
					n->options = (uint32) $3;
					$$ = (Node *) n;
				}
		;

like_option_list:
			like_option_list INCLUDING like_option	{ $$ = $1 | $3; }
			| like_option_list EXCLUDING like_option { $$ = $1 & ~$3; }
			| %empty							{ $$ = 0; }
		;

like_option:
			DEFAULTS								{ $$ = CREATE_TABLE_LIKE_DEFAULTS; }
			| CONSTRAINTS							{ $$ = CREATE_TABLE_LIKE_CONSTRAINTS; }
			| INDEXES								{ $$ = CREATE_TABLE_LIKE_INDEXES; }
			| STORAGE								{ $$ = CREATE_TABLE_LIKE_STORAGE; }
			| COMMENTS								{ $$ = CREATE_TABLE_LIKE_COMMENTS; }
			| ALL									{ $$ = CREATE_TABLE_LIKE_ALL; }
		;

table_constraint:
			CONSTRAINT object_name table_constraint_body
				{
					Constraint *n = (Constraint *) $3;

					n->conname = $2;
					n->location = @1;
					$$ = (Node *) n;
				}
			| table_constraint_body					{ $$ = $1; }
		;

table_constraint_body:
			CHECK '(' value_expr ')' constraint_attributes
				{
					Constraint *n = make_constraint(CONSTR_CHECK, @1);

					n->raw_expr = $3;
					processCASbits($5, @5, "CHECK", nullptr, nullptr,
								   &n->skip_validation, &n->is_no_inherit, yyscanner);
					n->initially_valid = !n->skip_validation;
					$$ = (Node *) n;
				}
			| UNIQUE '(' column_name_list ')' opt_definition_list
			opt_index_tablespace constraint_attributes
				{
					Constraint *n = make_constraint(CONSTR_UNIQUE, @1);

					n->keys = $3;
					n->options = $5;
					n->indexspace = $6;
					processCASbits($7, @7, "UNIQUE", &n->deferrable, &n->initdeferred,
								   nullptr, nullptr, yyscanner);
					$$ = (Node *) n;
				}
			| UNIQUE using_existing_index constraint_attributes
				{
					Constraint *n = make_constraint(CONSTR_UNIQUE, @1);

					n->indexname = $2;
					processCASbits($3, @3, "UNIQUE", &n->deferrable, &n->initdeferred,
								   nullptr, nullptr, yyscanner);
					$$ = (Node *) n;
				}
			| PRIMARY KEY '(' column_name_list ')' opt_definition_list
			opt_index_tablespace constraint_attributes
				{
					Constraint *n = make_constraint(CONSTR_PRIMARY, @1);

					n->keys = $4;
					n->options = $6;
					n->indexspace = $7;
					processCASbits($8, @8, "PRIMARY KEY", &n->deferrable,
								   &n->initdeferred, nullptr, nullptr, yyscanner);
					$$ = (Node *) n;
				}
			| PRIMARY KEY using_existing_index constraint_attributes
				{
					Constraint *n = make_constraint(CONSTR_PRIMARY, @1);

					n->indexname = $3;
					processCASbits($4, @4, "PRIMARY KEY", &n->deferrable,
								   &n->initdeferred, nullptr, nullptr, yyscanner);
					$$ = (Node *) n;
				}
			| EXCLUDE opt_access_method '(' exclusion_list ')'
			opt_definition_list opt_index_tablespace opt_exclusion_predicate
			constraint_attributes
				{
					Constraint *n = make_constraint(CONSTR_EXCLUSION, @1);

					n->access_method = $2 ? $2 : pstrdup("btree");
					n->exclusions = $4;
					n->options = $6;
					n->indexspace = $7;
					n->where_clause = $8;
					processCASbits($9, @9, "EXCLUDE", &n->deferrable,
								   &n->initdeferred, nullptr, nullptr, yyscanner);
					$$ = (Node *) n;
				}
			| FOREIGN KEY '(' column_name_list ')' REFERENCES relation_name
			opt_column_names opt_match_type opt_referential_actions
			constraint_attributes
				{
					Constraint *n = make_constraint(CONSTR_FOREIGN, @1);

					n->fk_attrs = $4;
					n->pktable = (RangeVar *) $7;
					n->pk_attrs = $8;
					n->fk_matchtype = (char) $9;
					n->fk_upd_action = (char) ($10 >> 8);
					n->fk_del_action = (char) ($10 & 0xFF);
					processCASbits($11, @11, "FOREIGN KEY", &n->deferrable,
								   &n->initdeferred, &n->skip_validation, nullptr,
								   yyscanner);
					n->initially_valid = !n->skip_validation;
					$$ = (Node *) n;
				}
		;

constraint_attributes:
			%empty								{ $$ = 0; }
			| constraint_attributes constraint_attribute
				{
					/* the list is located at its first attribute, where the
					 * constraint kind's refusals point */
					if ($1 == 0)
						@$ = @2;
					$$ = add_constraint_attribute($1, $2, @2, yyscanner);
				}
		;

constraint_attribute:
			NOT DEFERRABLE							{ $$ = CAS_NOT_DEFERRABLE; }
			| DEFERRABLE							{ $$ = CAS_DEFERRABLE; }
			| INITIALLY IMMEDIATE					{ $$ = CAS_INITIALLY_IMMEDIATE; }
			| INITIALLY DEFERRED					{ $$ = CAS_INITIALLY_DEFERRED; }
			| NOT VALID								{ $$ = CAS_NOT_VALID; }
			| NO INHERIT							{ $$ = CAS_NO_INHERIT; }
		;

opt_no_inherit:
			NO INHERIT								{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_match_type:
			MATCH FULL								{ $$ = FKCONSTR_MATCH_FULL; }
			| MATCH PARTIAL
				{
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("MATCH PARTIAL not yet implemented"),
							 scanner_errposition(@1, yyscanner)));
				}
			| MATCH SIMPLE							{ $$ = FKCONSTR_MATCH_SIMPLE; }
			| %empty							{ $$ = FKCONSTR_MATCH_SIMPLE; }
		;

exclusion_list:
			exclusion_item							{ $$ = list1($1); }
			| exclusion_list ',' exclusion_item		{ $$ = lappend($1, $3); }
		;

exclusion_item:
			index_column WITH operator_name
				{ $$ = (Node *) lappend(list1($1), $3); }
			| index_column WITH OPERATOR '(' operator_name ')'
				{ $$ = (Node *) lappend(list1($1), $5); }
		;

opt_exclusion_predicate:
			WHERE '(' value_expr ')'				{ $$ = $3; }
			| %empty							{ $$ = nullptr; }
		;

opt_referential_actions:
			on_update_action						{ $$ = ($1 << 8) | FKCONSTR_ACTION_NOACTION; }
			| on_delete_action						{ $$ = (FKCONSTR_ACTION_NOACTION << 8) | $1; }
			| on_update_action on_delete_action		{ $$ = ($1 << 8) | $2; }
			| on_delete_action on_update_action		{ $$ = ($2 << 8) | $1; }
			| %empty
				{ $$ = (FKCONSTR_ACTION_NOACTION << 8) | FKCONSTR_ACTION_NOACTION; }
		;

on_update_action:
			ON UPDATE referential_action			{ $$ = $3; }
		;

on_delete_action:
			ON DELETE referential_action			{ $$ = $3; }
		;

referential_action:
			NO ACTION								{ $$ = FKCONSTR_ACTION_NOACTION; }
			| RESTRICT								{ $$ = FKCONSTR_ACTION_RESTRICT; }
			| CASCADE								{ $$ = FKCONSTR_ACTION_CASCADE; }
			| SET NULL								{ $$ = FKCONSTR_ACTION_SETNULL; }
			| SET DEFAULT							{ $$ = FKCONSTR_ACTION_SETDEFAULT; }
		;

opt_inherits:
			INHERITS '(' relation_name_list ')'		{ $$ = $3; }
			| %empty							{ $$ = NIL; }
		;

opt_table_options:
			WITH storage_options					{ $$ = $2; }
			| WITH OIDS								{ $$ = list1(defWithOids(true)); }
			| WITHOUT OIDS							{ $$ = list1(defWithOids(false)); }
			| %empty							{ $$ = NIL; }
		;

opt_on_commit:
			ON COMMIT DROP							{ $$ = ONCOMMIT_DROP; }
			| ON COMMIT DELETE ROWS					{ $$ = ONCOMMIT_DELETE_ROWS; }
			| ON COMMIT PRESERVE ROWS				{ $$ = ONCOMMIT_PRESERVE_ROWS; }
			| %empty							{ $$ = ONCOMMIT_NOOP; }
		;

opt_tablespace:
			TABLESPACE object_name					{ $$ = $2; }
			| %empty							{ $$ = nullptr; }
		;

opt_index_tablespace:
			USING INDEX TABLESPACE object_name		{ $$ = $4; }
			| %empty							{ $$ = nullptr; }
		;

using_existing_index:
			USING INDEX idx_name					{ $$ = $3; }
		;

create_table_as_stmt:
			CREATE opt_persistence TABLE create_as_target AS select_query
			opt_data_clause
				{
					CreateTableAsStmt *n = makeNode(CreateTableAsStmt);
					IntoClause *into = (IntoClause *) $4;

					n->query = $6;
					n->into = into;
					n->object_type = OBJECT_TABLE;
					n->from_select_into = false;
					into->rel->relpersistence = (char) $2;
					into->skipData = $7;
					$$ = (Node *) n;
				}
		;

create_as_target:
			relation_name opt_column_names opt_table_options opt_on_commit
			opt_tablespace
				{
					IntoClause *n = makeNode(IntoClause);

					n->rel = (RangeVar *) $1;
					n->colNames = $2;
					n->options = $3;
					n->onCommit = (OnCommitBehaviour) $4;
					n->tableSpaceName = $5;
					$$ = (Node *) n;
				}
		;

opt_data_clause:
			WITH DATA								{ $$ = false; }
			| WITH NO DATA							{ $$ = true; }
			| %empty							{ $$ = false; }
		;

create_matview_stmt:
			CREATE opt_unlogged MATERIALIZED VIEW matview_target AS select_query
			opt_data_clause
				{
					CreateTableAsStmt *n = makeNode(CreateTableAsStmt);
					IntoClause *into = (IntoClause *) $5;

					n->query = $7;
					n->into = into;
					n->object_type = OBJECT_MATVIEW;
					n->from_select_into = false;
					into->rel->relpersistence = (char) $2;
					into->skipData = $8;
					$$ = (Node *) n;
				}
		;

matview_target:
			relation_name opt_column_names opt_with_storage_options opt_tablespace
				{
					IntoClause *n = makeNode(IntoClause);

					n->rel = (RangeVar *) $1;
					n->colNames = $2;
					n->options = $3;
					n->onCommit = ONCOMMIT_NOOP;
					n->tableSpaceName = $4;
					$$ = (Node *) n;
				}
		;

opt_unlogged:
			UNLOGGED								{ $$ = RELPERSISTENCE_UNLOGGED; }
			| %empty							{ $$ = RELPERSISTENCE_PERMANENT; }
		;

refresh_matview_stmt:
			REFRESH MATERIALIZED VIEW relation_name opt_data_clause
				{
					RefreshMaterializedStmt *n = makeNode(RefreshMaterializedStmt);

					n->relation = (RangeVar *) $4;
					n->skip_data = $5;
					$$ = (Node *) n;
				}
		;

create_sequence_stmt:
			CREATE opt_persistence SEQUENCE relation_name opt_sequence_options
				{
					CreateSequenceDefStmt *n = makeNode(CreateSequenceDefStmt);

					n->sequence = (RangeVar *) $4;
					n->sequence->relpersistence = (char) $2;
					n->options = $5;
					$$ = (Node *) n;
				}
		;

alter_sequence_stmt:
			ALTER SEQUENCE relation_name sequence_option_list
				{
					AlterSequenceOptionsStmt *n = makeNode(AlterSequenceOptionsStmt);

					n->sequence = (RangeVar *) $3;
					n->options = $4;
					$$ = (Node *) n;
				}
			| ALTER SEQUENCE IF EXISTS relation_name sequence_option_list
				{
					AlterSequenceOptionsStmt *n = makeNode(AlterSequenceOptionsStmt);

					n->sequence = (RangeVar *) $5;
					n->options = $6;
					n->if_exists = true;
					$$ = (Node *) n;
				}
		;

opt_sequence_options:
			sequence_option_list					{ $$ = $1; }
			| %empty							{ $$ = NIL; }
		;

sequence_option_list:
			sequence_option							{ $$ = list1($1); }
			| sequence_option_list sequence_option	{ $$ = lappend($1, $2); }
		;

sequence_option:
			CACHE number_literal
				{ $$ = (Node *) makeDefElem(pstrdup("cache"), $2); }
			| CYCLE
				{ $$ = (Node *) makeDefElem(pstrdup("cycle"), (Node *) makeInteger(1)); }
			| NO CYCLE
				{ $$ = (Node *) makeDefElem(pstrdup("cycle"), (Node *) makeInteger(0)); }
			| INCREMENT opt_by number_literal
				{ $$ = (Node *) makeDefElem(pstrdup("increment"), $3); }
			| MAXVALUE number_literal
				{ $$ = (Node *) makeDefElem(pstrdup("maxvalue"), $2); }
			| MINVALUE number_literal
				{ $$ = (Node *) makeDefElem(pstrdup("minvalue"), $2); }
			| NO MAXVALUE
				{ $$ = (Node *) makeDefElem(pstrdup("maxvalue"), nullptr); }
			| NO MINVALUE
				{ $$ = (Node *) makeDefElem(pstrdup("minvalue"), nullptr); }
			| OWNED BY dotted_name
				{ $$ = (Node *) makeDefElem(pstrdup("owned_by"), (Node *) $3); }
			| START opt_with number_literal
				{ $$ = (Node *) makeDefElem(pstrdup("start"), $3); }
			| RESTART
				{ $$ = (Node *) makeDefElem(pstrdup("restart"), nullptr); }
			| RESTART opt_with number_literal
				{ $$ = (Node *) makeDefElem(pstrdup("restart"), $3); }
		;

opt_by:
			BY
			| %empty
		;

create_foreign_table_stmt:
			CREATE FOREIGN TABLE relation_name '(' opt_table_elements ')'
			SERVER object_name opt_options_clause
				{
					$$ = make_create_foreign_table((RangeVar *) $4, $6, $9, $10,
												   false);
				}
			| CREATE FOREIGN TABLE IF NOT EXISTS relation_name '('
			opt_table_elements ')' SERVER object_name opt_options_clause
				{
					$$ = make_create_foreign_table((RangeVar *) $7, $9, $12, $13,
												   true);
				}
		;

create_view_stmt:
			CREATE opt_persistence VIEW relation_name opt_column_names
			opt_with_storage_options AS select_query opt_check_option
				{
					$$ = make_view((RangeVar *) $4, $2, $5, $6, $8, false, $9);
				}
			| CREATE OR REPLACE opt_persistence VIEW relation_name
			opt_column_names opt_with_storage_options AS select_query
			opt_check_option
				{
					$$ = make_view((RangeVar *) $6, $4, $7, $8, $10, true, $11);
				}
			| CREATE opt_persistence RECURSIVE VIEW relation_name '('
			column_name_list ')' opt_with_storage_options AS select_query
				{
					RangeVar *view = (RangeVar *) $5;

					$$ = make_view(view, $2, $7, $9,
								   build_recursive_view_query(view, $7, $11),
								   false, false);
				}
			| CREATE OR REPLACE opt_persistence RECURSIVE VIEW relation_name '('
			column_name_list ')' opt_with_storage_options AS select_query
				{
					RangeVar *view = (RangeVar *) $7;

					$$ = make_view(view, $4, $9, $11,
								   build_recursive_view_query(view, $9, $13),
								   true, false);
				}
		;

opt_check_option:
			WITH CHECK OPTION						{ $$ = true; }
			| WITH CASCADED CHECK OPTION			{ $$ = true; }
			| WITH LOCAL CHECK OPTION				{ $$ = true; }
			| %empty							{ $$ = false; }
		;

create_index_stmt:
			CREATE opt_unique INDEX opt_concurrently opt_index_name ON
			relation_name opt_access_method '(' index_column_list ')'
			opt_with_storage_options opt_tablespace opt_where
				{
					IndexStmt *n = makeNode(IndexStmt);

					n->unique = $2;
					n->concurrent = $4;
					n->idxname = $5;
					n->relation = (RangeVar *) $7;
					n->accessMethod = $8 ? $8 : pstrdup("btree");
					n->indexParams = $10;
					n->options = $12;
					n->tableSpace = $13;
					n->whereClause = $14;
					$$ = (Node *) n;
				}
		;

opt_unique:
			UNIQUE									{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_concurrently:
			CONCURRENTLY							{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_index_name:
			idx_name								{ $$ = $1; }
			| %empty							{ $$ = nullptr; }
		;

opt_access_method:
			USING am_name							{ $$ = $2; }
			| %empty							{ $$ = nullptr; }
		;

index_column_list:
			index_column							{ $$ = list1($1); }
			| index_column_list ',' index_column	{ $$ = lappend($1, $3); }
		;

index_column:
			identifier_word opt_collation opt_operator_class opt_direction
			opt_nulls_position
				{
					$$ = (Node *) make_index_element($1, nullptr, $2, $3, $4, $5);
				}
			| function_call_expr opt_collation opt_operator_class opt_direction
			opt_nulls_position
				{
					$$ = (Node *) make_index_element(nullptr, $1, $2, $3, $4, $5);
				}
			| '(' value_expr ')' opt_collation opt_operator_class opt_direction
			opt_nulls_position
				{
					$$ = (Node *) make_index_element(nullptr, $2, $4, $5, $6, $7);
				}
		;

opt_collation:
			COLLATE dotted_name						{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

opt_operator_class:
			dotted_name								{ $$ = $1; }
			| USING dotted_name						{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

alter_table_stmt:
			ALTER TABLE relation_spec alter_table_subcommand_list
				{ $$ = make_alter_table($3, $4, OBJECT_TABLE, false); }
			| ALTER TABLE IF EXISTS relation_spec alter_table_subcommand_list
				{ $$ = make_alter_table($5, $6, OBJECT_TABLE, true); }
			| ALTER INDEX relation_name alter_table_subcommand_list
				{ $$ = make_alter_table($3, $4, OBJECT_INDEX, false); }
			| ALTER INDEX IF EXISTS relation_name alter_table_subcommand_list
				{ $$ = make_alter_table($5, $6, OBJECT_INDEX, true); }
			| ALTER SEQUENCE relation_name alter_table_subcommand_list
				{ $$ = make_alter_table($3, $4, OBJECT_SEQUENCE, false); }
			| ALTER SEQUENCE IF EXISTS relation_name alter_table_subcommand_list
				{ $$ = make_alter_table($5, $6, OBJECT_SEQUENCE, true); }
			| ALTER VIEW relation_name alter_table_subcommand_list
				{ $$ = make_alter_table($3, $4, OBJECT_VIEW, false); }
			| ALTER VIEW IF EXISTS relation_name alter_table_subcommand_list
				{ $$ = make_alter_table($5, $6, OBJECT_VIEW, true); }
			| ALTER MATERIALIZED VIEW relation_name alter_table_subcommand_list
				{ $$ = make_alter_table($4, $5, OBJECT_MATVIEW, false); }
			| ALTER MATERIALIZED VIEW IF EXISTS relation_name
			alter_table_subcommand_list
				{ $$ = make_alter_table($6, $7, OBJECT_MATVIEW, true); }
		;

alter_foreign_table_stmt:
			ALTER FOREIGN TABLE relation_spec alter_table_subcommand_list
				{ $$ = make_alter_table($4, $5, OBJECT_FOREIGN_TABLE, false); }
			| ALTER FOREIGN TABLE IF EXISTS relation_spec
			alter_table_subcommand_list
				{ $$ = make_alter_table($6, $7, OBJECT_FOREIGN_TABLE, true); }
		;

alter_table_subcommand_list:
			alter_table_subcommand					{ $$ = list1($1); }
			| alter_table_subcommand_list ',' alter_table_subcommand
													{ $$ = lappend($1, $3); }
		;

alter_table_subcommand:
			ADD column_definition
				{ $$ = make_subcommand(AT_AddColumn, nullptr, $2); }
			| ADD COLUMN column_definition
				{ $$ = make_subcommand(AT_AddColumn, nullptr, $3); }
			| ALTER opt_column_word identifier_word column_default_change
				{ $$ = make_subcommand(AT_ColumnDefault, $3, $4); }
			| ALTER opt_column_word identifier_word DROP NOT NULL
				{ $$ = make_subcommand(AT_DropNotNull, $3, nullptr); }
			| ALTER opt_column_word identifier_word SET NOT NULL
				{ $$ = make_subcommand(AT_SetNotNull, $3, nullptr); }
			| ALTER opt_column_word identifier_word SET STATISTICS signed_integer
				{ $$ = make_subcommand(AT_SetStatistics, $3, (Node *) makeInteger($6)); }
			| ALTER opt_column_word identifier_word SET storage_options
				{ $$ = make_subcommand(AT_SetOptions, $3, (Node *) $5); }
			| ALTER opt_column_word identifier_word RESET storage_options
				{ $$ = make_subcommand(AT_ResetOptions, $3, (Node *) $5); }
			| ALTER opt_column_word identifier_word SET STORAGE identifier_word
				{ $$ = make_subcommand(AT_SetStorage, $3, (Node *) makeString($6)); }
			| DROP opt_column_word IF EXISTS identifier_word opt_drop_behaviour
				{
					$$ = make_subcommand(AT_DropColumn, $5, nullptr);
					((AlterTableSubcommand *) $$)->drop_behaviour = (DropBehavior) $6;
					((AlterTableSubcommand *) $$)->if_exists = true;
				}
			| DROP opt_column_word identifier_word opt_drop_behaviour
				{
					$$ = make_subcommand(AT_DropColumn, $3, nullptr);
					((AlterTableSubcommand *) $$)->drop_behaviour = (DropBehavior) $4;
				}
			| ALTER opt_column_word identifier_word opt_set_data TYPE type_spec
			opt_type_collate opt_conversion_expr
				{
					ColumnDef *def = makeNode(ColumnDef);

					def->typeName = (TypeName *) $6;
					def->collClause = (CollateClause *) $7;
					def->raw_default = $8;
					$$ = make_subcommand(AT_AlterColumnType, $3, (Node *) def);
				}
			| ALTER opt_column_word identifier_word options_change_clause
				{ $$ = make_subcommand(AT_AlterColumnGenericOptions, $3, (Node *) $4); }
			| ADD table_constraint
				{ $$ = make_subcommand(AT_AddConstraint, nullptr, $2); }
			| VALIDATE CONSTRAINT object_name
				{ $$ = make_subcommand(AT_ValidateConstraint, $3, nullptr); }
			| DROP CONSTRAINT IF EXISTS object_name opt_drop_behaviour
				{
					$$ = make_subcommand(AT_DropConstraint, $5, nullptr);
					((AlterTableSubcommand *) $$)->drop_behaviour = (DropBehavior) $6;
					((AlterTableSubcommand *) $$)->if_exists = true;
				}
			| DROP CONSTRAINT object_name opt_drop_behaviour
				{
					$$ = make_subcommand(AT_DropConstraint, $3, nullptr);
					((AlterTableSubcommand *) $$)->drop_behaviour = (DropBehavior) $4;
				}
			| SET WITH OIDS
				{ $$ = make_subcommand(AT_AddOids, nullptr, nullptr); }
			| SET WITHOUT OIDS
				{ $$ = make_subcommand(AT_DropOids, nullptr, nullptr); }
			| CLUSTER ON object_name
				{ $$ = make_subcommand(AT_ClusterOn, $3, nullptr); }
			| SET WITHOUT CLUSTER
				{ $$ = make_subcommand(AT_DropCluster, nullptr, nullptr); }
			| ENABLE TRIGGER object_name
				{ $$ = make_subcommand(AT_EnableTrig, $3, nullptr); }
			| ENABLE ALWAYS TRIGGER object_name
				{ $$ = make_subcommand(AT_EnableAlwaysTrig, $4, nullptr); }
			| ENABLE REPLICA TRIGGER object_name
				{ $$ = make_subcommand(AT_EnableReplicaTrig, $4, nullptr); }
			| ENABLE TRIGGER ALL
				{ $$ = make_subcommand(AT_EnableTrigAll, nullptr, nullptr); }
			| ENABLE TRIGGER USER
				{ $$ = make_subcommand(AT_EnableTrigUser, nullptr, nullptr); }
			| DISABLE TRIGGER object_name
				{ $$ = make_subcommand(AT_DisableTrig, $3, nullptr); }
			| DISABLE TRIGGER ALL
				{ $$ = make_subcommand(AT_DisableTrigAll, nullptr, nullptr); }
			| DISABLE TRIGGER USER
				{ $$ = make_subcommand(AT_DisableTrigUser, nullptr, nullptr); }
			| ENABLE RULE object_name
				{ $$ = make_subcommand(AT_EnableRule, $3, nullptr); }
			| ENABLE ALWAYS RULE object_name
				{ $$ = make_subcommand(AT_EnableAlwaysRule, $4, nullptr); }
			| ENABLE REPLICA RULE object_name
				{ $$ = make_subcommand(AT_EnableReplicaRule, $4, nullptr); }
			| DISABLE RULE object_name
				{ $$ = make_subcommand(AT_DisableRule, $3, nullptr); }
			| INHERIT relation_name
				{ $$ = make_subcommand(AT_AddInherit, nullptr, $2); }
			| NO INHERIT relation_name
				{ $$ = make_subcommand(AT_DropInherit, nullptr, $3); }
			| OF dotted_name
				{
					TypeName *of = makeTypeNameFromNameList($2);

					of->location = @2;
					$$ = make_subcommand(AT_AddOf, nullptr, (Node *) of);
				}
			| NOT OF
				{ $$ = make_subcommand(AT_DropOf, nullptr, nullptr); }
			| OWNER TO role_name
				{ $$ = make_subcommand(AT_ChangeOwner, $3, nullptr); }
			| SET TABLESPACE object_name
				{ $$ = make_subcommand(AT_SetTableSpace, $3, nullptr); }
			| SET storage_options
				{ $$ = make_subcommand(AT_SetRelOptions, nullptr, (Node *) $2); }
			| RESET storage_options
				{ $$ = make_subcommand(AT_ResetRelOptions, nullptr, (Node *) $2); }
			| options_change_clause
				{ $$ = make_subcommand(AT_GenericOptions, nullptr, (Node *) $1); }
		;

column_default_change:
			SET DEFAULT value_expr					{ $$ = $3; }
			| DROP DEFAULT							{ $$ = nullptr; }
		;

opt_column_word:
			COLUMN
			| %empty
		;

opt_set_data:
			SET DATA
			| %empty
		;

opt_conversion_expr:
			USING value_expr						{ $$ = $2; }
			| %empty							{ $$ = nullptr; }
		;

storage_options:
			'(' storage_option_list ')'				{ $$ = $2; }
		;

opt_with_storage_options:
			WITH storage_options					{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

storage_option_list:
			storage_option							{ $$ = list1($1); }
			| storage_option_list ',' storage_option { $$ = lappend($1, $3); }
		;

storage_option:
			label_word '=' definition_value
				{ $$ = (Node *) makeDefElem($1, $3); }
			| label_word
				{ $$ = (Node *) makeDefElem($1, nullptr); }
			| label_word '.' label_word '=' definition_value
				{ $$ = (Node *) makeDefElemExtended($1, $3, $5, DEFELEM_UNSPEC); }
			| label_word '.' label_word
				{ $$ = (Node *) makeDefElemExtended($1, $3, nullptr, DEFELEM_UNSPEC); }
		;

alter_composite_type_stmt:
			ALTER TYPE dotted_name composite_type_subcommand_list
				{
					$$ = make_alter_table((Node *) makeRangeVarFromAnyName($3, @3, yyscanner), $4,
										  OBJECT_TYPE, false);
				}
		;

composite_type_subcommand_list:
			composite_type_subcommand				{ $$ = list1($1); }
			| composite_type_subcommand_list ',' composite_type_subcommand
													{ $$ = lappend($1, $3); }
		;

composite_type_subcommand:
			ADD ATTRIBUTE field_definition opt_drop_behaviour
				{
					$$ = make_subcommand(AT_AddColumn, nullptr, $3);
					((AlterTableSubcommand *) $$)->drop_behaviour = (DropBehavior) $4;
				}
			| DROP ATTRIBUTE IF EXISTS identifier_word opt_drop_behaviour
				{
					$$ = make_subcommand(AT_DropColumn, $5, nullptr);
					((AlterTableSubcommand *) $$)->drop_behaviour = (DropBehavior) $6;
					((AlterTableSubcommand *) $$)->if_exists = true;
				}
			| DROP ATTRIBUTE identifier_word opt_drop_behaviour
				{
					$$ = make_subcommand(AT_DropColumn, $3, nullptr);
					((AlterTableSubcommand *) $$)->drop_behaviour = (DropBehavior) $4;
				}
			| ALTER ATTRIBUTE identifier_word opt_set_data TYPE type_spec
			opt_type_collate opt_drop_behaviour
				{
					ColumnDef *def = makeNode(ColumnDef);

					def->typeName = (TypeName *) $6;
					def->collClause = (CollateClause *) $7;
					$$ = make_subcommand(AT_AlterColumnType, $3, (Node *) def);
					((AlterTableSubcommand *) $$)->drop_behaviour = (DropBehavior) $8;
				}
		;

opt_definition_list:
			WITH definition_list					{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

definition_list:
			'(' definition_item_list ')'			{ $$ = $2; }
		;

definition_item_list:
			definition_item							{ $$ = list1($1); }
			| definition_item_list ',' definition_item { $$ = lappend($1, $3); }
		;

definition_item:
			label_word '=' definition_value			{ $$ = (Node *) makeDefElem($1, $3); }
			| label_word							{ $$ = (Node *) makeDefElem($1, nullptr); }
		;

definition_value:
			routine_type							{ $$ = $1; }
			| reserved_keyword						{ $$ = (Node *) makeString(pstrdup($1)); }
			| sort_operator							{ $$ = (Node *) $1; }
			| number_literal						{ $$ = $1; }
			| string								{ $$ = (Node *) makeString($1); }
		;
