/*
 * routine.y
 *	  Grammar of the statements that define executable and type objects:
 *	  functions, DO, the generic definition statement (aggregates,
 *	  operators, types, text search objects, collations), composite, enum
 *	  and range types, domains, casts, operator classes and families,
 *	  languages, conversions, text search changes, triggers, event
 *	  triggers, rules and the refused assertions.
 */

%stmt create_function_stmt
%stmt alter_function_stmt
%stmt do_stmt
%stmt define_stmt
%stmt alter_enum_stmt
%stmt create_domain_stmt
%stmt alter_domain_stmt
%stmt create_cast_stmt
%stmt create_opclass_stmt
%stmt create_opfamily_stmt
%stmt alter_opfamily_stmt
%stmt create_language_stmt
%stmt create_conversion_stmt
%stmt create_trigger_stmt
%stmt create_event_trigger_stmt
%stmt alter_event_trigger_stmt
%stmt create_rule_stmt
%stmt create_assertion_stmt
%stmt drop_assertion_stmt
%stmt alter_dictionary_stmt
%stmt alter_ts_config_stmt

%code {
#include "commands/defrem.h"
#include "commands/trigger.h"
#include "nodes/nodetags.h"
#include "parser/gramstmts.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
}

%type <node>	create_function_stmt alter_function_stmt do_stmt define_stmt
				alter_enum_stmt create_domain_stmt alter_domain_stmt
				create_cast_stmt create_opclass_stmt create_opfamily_stmt
				alter_opfamily_stmt create_language_stmt create_conversion_stmt
				alter_dictionary_stmt alter_ts_config_stmt create_trigger_stmt
				create_event_trigger_stmt alter_event_trigger_stmt
				create_assertion_stmt drop_assertion_stmt create_rule_stmt
				routine_argument routine_parameter common_routine_attribute
				routine_attribute result_column routine_signature do_item
				legacy_aggregate_item opclass_member opfamily_drop_item
				trigger_argument event_filter rule_action rule_action_or_empty
%type <list>	routine_argument_types routine_argument_type_list
				routine_parameters routine_parameter_list
				routine_attribute_list routine_body result_column_list
				alter_routine_attribute_list routine_signature_list
				do_item_list aggregate_signature legacy_aggregate_definition
				legacy_aggregate_item_list opt_enum_labels enum_label_list
				opclass_member_list opt_family opt_operator_purpose
				opfamily_drop_list operator_argument_types handler_reference
				opt_inline_handler validator_spec opt_validator_spec
				trigger_event_list trigger_event trigger_argument_list
				event_filter_list event_filter_values rule_actions
				rule_action_sequence
%type <node>	opt_trigger_condition opt_referenced_table
%type <ival>	opt_or_replace argument_mode opt_if_not_exists opt_cast_context
				opt_default opt_recheck opt_trusted opt_procedural
				trigger_timing opt_trigger_level trigger_level
				trigger_enable_mode rule_event opt_instead

%%

create_function_stmt:
			CREATE opt_or_replace FUNCTION routine_name routine_parameters
			RETURNS routine_result_type routine_attribute_list opt_definition_list
				{
					$$ = make_create_function($2, $4, $5, (TypeName *) $7, $8, $9);
				}
			| CREATE opt_or_replace FUNCTION routine_name routine_parameters
			RETURNS TABLE '(' result_column_list ')' routine_attribute_list
			opt_definition_list
				{
					TypeName *result = table_function_result_type($9);

					result->location = @7;
					$$ = make_create_function($2, $4,
											  mergeTableFuncParameters($5, $9),
											  result, $11, $12);
				}
			| CREATE opt_or_replace FUNCTION routine_name routine_parameters
			routine_attribute_list opt_definition_list
				{
					$$ = make_create_function($2, $4, $5, nullptr, $6, $7);
				}
		;

opt_or_replace:
			OR REPLACE								{ $$ = true; }
			| %empty							{ $$ = false; }
		;

routine_argument_types:
			'(' routine_argument_type_list ')'		{ $$ = $2; }
			| '(' ')'								{ $$ = NIL; }
		;

routine_argument_type_list:
			routine_argument						{ $$ = list1($1); }
			| routine_argument_type_list ',' routine_argument
													{ $$ = lappend($1, $3); }
		;

routine_parameters:
			'(' routine_parameter_list ')'			{ $$ = $2; }
			| '(' ')'								{ $$ = NIL; }
		;

routine_parameter_list:
			routine_parameter						{ $$ = list1($1); }
			| routine_parameter_list ',' routine_parameter
													{ $$ = lappend($1, $3); }
		;

routine_argument:
			argument_mode parameter_name routine_type
				{ $$ = (Node *) make_parameter($2, (TypeName *) $3, $1); }
			| parameter_name argument_mode routine_type
				{ $$ = (Node *) make_parameter($1, (TypeName *) $3, $2); }
			| parameter_name routine_type
				{ $$ = (Node *) make_parameter($1, (TypeName *) $2, FUNC_PARAM_IN); }
			| argument_mode routine_type
				{ $$ = (Node *) make_parameter(nullptr, (TypeName *) $2, $1); }
			| routine_type
				{ $$ = (Node *) make_parameter(nullptr, (TypeName *) $1, FUNC_PARAM_IN); }
		;

argument_mode:
			IN										{ $$ = FUNC_PARAM_IN; }
			| OUT									{ $$ = FUNC_PARAM_OUT; }
			| INOUT									{ $$ = FUNC_PARAM_INOUT; }
			| IN OUT								{ $$ = FUNC_PARAM_INOUT; }
			| VARIADIC								{ $$ = FUNC_PARAM_VARIADIC; }
		;

routine_parameter:
			routine_argument						{ $$ = $1; }
			| routine_argument DEFAULT value_expr
				{
					((FunctionParameterDef *) $1)->default_expression = $3;
					$$ = $1;
				}
			| routine_argument '=' value_expr
				{
					((FunctionParameterDef *) $1)->default_expression = $3;
					$$ = $1;
				}
		;

routine_attribute_list:
			routine_attribute						{ $$ = list1($1); }
			| routine_attribute_list routine_attribute { $$ = lappend($1, $2); }
		;

common_routine_attribute:
			CALLED ON NULL INPUT
				{ $$ = (Node *) makeDefElem(pstrdup("strict"), (Node *) makeInteger(0)); }
			| RETURNS NULL ON NULL INPUT
				{ $$ = (Node *) makeDefElem(pstrdup("strict"), (Node *) makeInteger(1)); }
			| STRICT
				{ $$ = (Node *) makeDefElem(pstrdup("strict"), (Node *) makeInteger(1)); }
			| IMMUTABLE
				{ $$ = (Node *) makeDefElem(pstrdup("volatility"), (Node *) makeString(pstrdup("immutable"))); }
			| STABLE
				{ $$ = (Node *) makeDefElem(pstrdup("volatility"), (Node *) makeString(pstrdup("stable"))); }
			| VOLATILE
				{ $$ = (Node *) makeDefElem(pstrdup("volatility"), (Node *) makeString(pstrdup("volatile"))); }
			| EXTERNAL SECURITY DEFINER
				{ $$ = (Node *) makeDefElem(pstrdup("security"), (Node *) makeInteger(1)); }
			| EXTERNAL SECURITY INVOKER
				{ $$ = (Node *) makeDefElem(pstrdup("security"), (Node *) makeInteger(0)); }
			| SECURITY DEFINER
				{ $$ = (Node *) makeDefElem(pstrdup("security"), (Node *) makeInteger(1)); }
			| SECURITY INVOKER
				{ $$ = (Node *) makeDefElem(pstrdup("security"), (Node *) makeInteger(0)); }
			| LEAKPROOF
				{ $$ = (Node *) makeDefElem(pstrdup("leakproof"), (Node *) makeInteger(1)); }
			| NOT LEAKPROOF
				{ $$ = (Node *) makeDefElem(pstrdup("leakproof"), (Node *) makeInteger(0)); }
			| COST number_literal
				{ $$ = (Node *) makeDefElem(pstrdup("cost"), $2); }
			| ROWS number_literal
				{ $$ = (Node *) makeDefElem(pstrdup("rows"), $2); }
			| routine_set_or_reset
				{ $$ = (Node *) makeDefElem(pstrdup("set"), $1); }
		;

routine_attribute:
			AS routine_body
				{ $$ = (Node *) makeDefElem(pstrdup("as"), (Node *) $2); }
			| LANGUAGE word_or_string
				{ $$ = (Node *) makeDefElem(pstrdup("language"), (Node *) makeString($2)); }
			| WINDOW
				{ $$ = (Node *) makeDefElem(pstrdup("window"), (Node *) makeInteger(1)); }
			| common_routine_attribute				{ $$ = $1; }
		;

routine_body:
			string									{ $$ = list1(makeString($1)); }
			| string ',' string
				{ $$ = lappend(list1(makeString($1)), makeString($3)); }
		;

result_column_list:
			result_column							{ $$ = list1($1); }
			| result_column_list ',' result_column	{ $$ = lappend($1, $3); }
		;

result_column:
			parameter_name routine_type
				{ $$ = (Node *) make_parameter($1, (TypeName *) $2, FUNC_PARAM_TABLE); }
		;

alter_function_stmt:
			ALTER FUNCTION routine_signature alter_routine_attribute_list opt_restrict
				{
					AlterFunctionOptionsStmt *n = makeNode(AlterFunctionOptionsStmt);

					n->function = (FunctionSignature *) $3;
					n->actions = $4;
					$$ = (Node *) n;
				}
		;

alter_routine_attribute_list:
			common_routine_attribute				{ $$ = list1($1); }
			| alter_routine_attribute_list common_routine_attribute
													{ $$ = lappend($1, $2); }
		;

opt_restrict:
			RESTRICT
			| %empty
		;

routine_signature:
			routine_name routine_argument_types
				{
					FunctionSignature *n = makeNode(FunctionSignature);

					n->name = $1;
					n->argument_types = collect_input_argument_types($2);
					$$ = (Node *) n;
				}
		;

routine_signature_list:
			routine_signature						{ $$ = list1($1); }
			| routine_signature_list ',' routine_signature { $$ = lappend($1, $3); }
		;

do_stmt:
			DO do_item_list
				{
					DoStmt *n = makeNode(DoStmt);

					n->arguments = $2;
					$$ = (Node *) n;
				}
		;

do_item_list:
			do_item									{ $$ = list1($1); }
			| do_item_list do_item					{ $$ = lappend($1, $2); }
		;

do_item:
			string
				{ $$ = (Node *) makeDefElem(pstrdup("as"), (Node *) makeString($1)); }
			| LANGUAGE word_or_string
				{ $$ = (Node *) makeDefElem(pstrdup("language"), (Node *) makeString($2)); }
		;

define_stmt:
			CREATE AGGREGATE routine_name aggregate_signature definition_list
				{ $$ = make_define(OBJECT_AGGREGATE, false, $3, $4, $5); }
			| CREATE AGGREGATE routine_name legacy_aggregate_definition
				{ $$ = make_define(OBJECT_AGGREGATE, true, $3, NIL, $4); }
			| CREATE OPERATOR operator_name definition_list
				{ $$ = make_define(OBJECT_OPERATOR, false, $3, NIL, $4); }
			| CREATE TYPE dotted_name definition_list
				{ $$ = make_define(OBJECT_TYPE, false, $3, NIL, $4); }
			| CREATE TYPE dotted_name
				{ $$ = make_define(OBJECT_TYPE, false, $3, NIL, NIL); }
			| CREATE TYPE dotted_name AS '(' opt_field_definitions ')'
				{
					CreateCompositeTypeDefStmt *n = makeNode(CreateCompositeTypeDefStmt);

					n->type_relation = makeRangeVarFromAnyName($3, @3, yyscanner);
					n->column_definitions = $6;
					$$ = (Node *) n;
				}
			| CREATE TYPE dotted_name AS ENUM '(' opt_enum_labels ')'
				{
					CreateEnumTypeDefStmt *n = makeNode(CreateEnumTypeDefStmt);

					n->type_name = $3;
					n->labels = $7;
					$$ = (Node *) n;
				}
			| CREATE TYPE dotted_name AS RANGE definition_list
				{
					CreateRangeTypeDefStmt *n = makeNode(CreateRangeTypeDefStmt);

					n->type_name = $3;
					n->parameters = $6;
					$$ = (Node *) n;
				}
			| CREATE TEXT SEARCH PARSER dotted_name definition_list
				{ $$ = make_define(OBJECT_TSPARSER, false, $5, NIL, $6); }
			| CREATE TEXT SEARCH DICTIONARY dotted_name definition_list
				{ $$ = make_define(OBJECT_TSDICTIONARY, false, $5, NIL, $6); }
			| CREATE TEXT SEARCH TEMPLATE dotted_name definition_list
				{ $$ = make_define(OBJECT_TSTEMPLATE, false, $5, NIL, $6); }
			| CREATE TEXT SEARCH CONFIGURATION dotted_name definition_list
				{ $$ = make_define(OBJECT_TSCONFIGURATION, false, $5, NIL, $6); }
			| CREATE COLLATION dotted_name definition_list
				{ $$ = make_define(OBJECT_COLLATION, false, $3, NIL, $4); }
			| CREATE COLLATION dotted_name FROM dotted_name
				{
					$$ = make_define(OBJECT_COLLATION, false, $3, NIL,
									 list1(makeDefElem(pstrdup("from"), (Node *) $5)));
				}
		;

aggregate_signature:
			'(' type_spec_list ')'					{ $$ = $2; }
			| '(' '*' ')'							{ $$ = NIL; }
		;

legacy_aggregate_definition:
			'(' legacy_aggregate_item_list ')'		{ $$ = $2; }
		;

legacy_aggregate_item_list:
			legacy_aggregate_item					{ $$ = list1($1); }
			| legacy_aggregate_item_list ',' legacy_aggregate_item
													{ $$ = lappend($1, $3); }
		;

legacy_aggregate_item:
			IDENTIFIER '=' definition_value			{ $$ = (Node *) makeDefElem($1, $3); }
		;

opt_enum_labels:
			enum_label_list							{ $$ = $1; }
			| %empty							{ $$ = NIL; }
		;

enum_label_list:
			string									{ $$ = list1(makeString($1)); }
			| enum_label_list ',' string			{ $$ = lappend($1, makeString($3)); }
		;

alter_enum_stmt:
			ALTER TYPE dotted_name ADD VALUE opt_if_not_exists string
				{ $$ = make_alter_enum($3, $7, nullptr, true, $6); }
			| ALTER TYPE dotted_name ADD VALUE opt_if_not_exists string BEFORE string
				{ $$ = make_alter_enum($3, $7, $9, false, $6); }
			| ALTER TYPE dotted_name ADD VALUE opt_if_not_exists string AFTER string
				{ $$ = make_alter_enum($3, $7, $9, true, $6); }
		;

opt_if_not_exists:
			IF NOT EXISTS							{ $$ = true; }
			| %empty							{ $$ = false; }
		;

create_domain_stmt:
			CREATE DOMAIN dotted_name opt_as type_spec column_qualifier_list
				{
					CreateDomainDefStmt *n = makeNode(CreateDomainDefStmt);
					CollateClause *collate = nullptr;

					n->domain_name = $3;
					n->base_type = (TypeName *) $5;
					SplitColQualList($6, &n->constraints, &collate, yyscanner);
					n->collation_clause = collate;
					$$ = (Node *) n;
				}
		;

alter_domain_stmt:
			ALTER DOMAIN dotted_name column_default_change
				{ $$ = make_alter_domain('T', $3, nullptr, $4); }
			| ALTER DOMAIN dotted_name DROP NOT NULL
				{ $$ = make_alter_domain('N', $3, nullptr, nullptr); }
			| ALTER DOMAIN dotted_name SET NOT NULL
				{ $$ = make_alter_domain('O', $3, nullptr, nullptr); }
			| ALTER DOMAIN dotted_name ADD table_constraint
				{ $$ = make_alter_domain('C', $3, nullptr, $5); }
			| ALTER DOMAIN dotted_name DROP CONSTRAINT object_name opt_drop_behaviour
				{
					$$ = make_alter_domain('X', $3, $6, nullptr);
					((AlterDomainActionStmt *) $$)->drop_behaviour = (DropBehavior) $7;
				}
			| ALTER DOMAIN dotted_name DROP CONSTRAINT IF EXISTS object_name
			opt_drop_behaviour
				{
					$$ = make_alter_domain('X', $3, $8, nullptr);
					((AlterDomainActionStmt *) $$)->drop_behaviour = (DropBehavior) $9;
					((AlterDomainActionStmt *) $$)->if_exists = true;
				}
			| ALTER DOMAIN dotted_name VALIDATE CONSTRAINT object_name
				{ $$ = make_alter_domain('V', $3, $6, nullptr); }
		;

create_cast_stmt:
			CREATE CAST '(' type_spec AS type_spec ')' WITH FUNCTION
			routine_signature opt_cast_context
				{ $$ = make_create_cast($4, $6, $10, $11, false); }
			| CREATE CAST '(' type_spec AS type_spec ')' WITHOUT FUNCTION
			opt_cast_context
				{ $$ = make_create_cast($4, $6, nullptr, $10, false); }
			| CREATE CAST '(' type_spec AS type_spec ')' WITH INOUT
			opt_cast_context
				{ $$ = make_create_cast($4, $6, nullptr, $10, true); }
		;

opt_cast_context:
			AS IMPLICIT								{ $$ = COERCION_IMPLICIT; }
			| AS ASSIGNMENT							{ $$ = COERCION_ASSIGNMENT; }
			| %empty							{ $$ = COERCION_EXPLICIT; }
		;

create_opclass_stmt:
			CREATE OPERATOR CLASS dotted_name opt_default FOR TYPE type_spec
			USING am_name opt_family AS opclass_member_list
				{
					CreateOperatorClassStmt *n = makeNode(CreateOperatorClassStmt);

					n->class_name = $4;
					n->is_default = $5;
					n->data_type = (TypeName *) $8;
					n->access_method = $10;
					n->family_name = $11;
					n->items = $13;
					$$ = (Node *) n;
				}
		;

opclass_member_list:
			opclass_member							{ $$ = list1($1); }
			| opclass_member_list ',' opclass_member { $$ = lappend($1, $3); }
		;

opclass_member:
			OPERATOR integer operator_name opt_operator_purpose opt_recheck
				{
					OperatorClassMember *n = make_opclass_member(OPCLASS_ITEM_OPERATOR, $2);

					n->name = $3;
					n->ordering_family = $4;
					$$ = (Node *) n;
				}
			| OPERATOR integer operator_name operator_argument_types
			opt_operator_purpose opt_recheck
				{
					OperatorClassMember *n = make_opclass_member(OPCLASS_ITEM_OPERATOR, $2);

					n->name = $3;
					n->arguments = $4;
					n->ordering_family = $5;
					$$ = (Node *) n;
				}
			| FUNCTION integer routine_name routine_argument_types
				{
					OperatorClassMember *n = make_opclass_member(OPCLASS_ITEM_FUNCTION, $2);

					n->name = $3;
					n->arguments = collect_input_argument_types($4);
					$$ = (Node *) n;
				}
			| FUNCTION integer '(' type_spec_list ')' routine_name
			routine_argument_types
				{
					OperatorClassMember *n = make_opclass_member(OPCLASS_ITEM_FUNCTION, $2);

					n->name = $6;
					n->arguments = collect_input_argument_types($7);
					n->class_arguments = $4;
					$$ = (Node *) n;
				}
			| STORAGE type_spec
				{
					OperatorClassMember *n = make_opclass_member(OPCLASS_ITEM_STORAGETYPE, 0);

					n->storage_type = (TypeName *) $2;
					$$ = (Node *) n;
				}
		;

opt_default:
			DEFAULT									{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_family:
			FAMILY dotted_name						{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

opt_operator_purpose:
			FOR SEARCH								{ $$ = NIL; }
			| FOR ORDER BY dotted_name				{ $$ = $4; }
			| %empty							{ $$ = NIL; }
		;

opt_recheck:
			RECHECK
				{
					ereport(NOTICE,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("RECHECK is no longer required"),
							 errhint("Update your data type."),
							 scanner_errposition(@1, yyscanner)));
					$$ = true;
				}
			| %empty							{ $$ = false; }
		;

create_opfamily_stmt:
			CREATE OPERATOR FAMILY dotted_name USING am_name
				{
					CreateOperatorFamilyStmt *n = makeNode(CreateOperatorFamilyStmt);

					n->family_name = $4;
					n->access_method = $6;
					$$ = (Node *) n;
				}
		;

alter_opfamily_stmt:
			ALTER OPERATOR FAMILY dotted_name USING am_name ADD opclass_member_list
				{ $$ = make_alter_opfamily($4, $6, false, $8); }
			| ALTER OPERATOR FAMILY dotted_name USING am_name DROP opfamily_drop_list
				{ $$ = make_alter_opfamily($4, $6, true, $8); }
		;

opfamily_drop_list:
			opfamily_drop_item						{ $$ = list1($1); }
			| opfamily_drop_list ',' opfamily_drop_item { $$ = lappend($1, $3); }
		;

opfamily_drop_item:
			OPERATOR integer '(' type_spec_list ')'
				{
					OperatorClassMember *n = make_opclass_member(OPCLASS_ITEM_OPERATOR, $2);

					n->arguments = $4;
					$$ = (Node *) n;
				}
			| FUNCTION integer '(' type_spec_list ')'
				{
					OperatorClassMember *n = make_opclass_member(OPCLASS_ITEM_FUNCTION, $2);

					n->arguments = $4;
					$$ = (Node *) n;
				}
		;

operator_argument_types:
			'(' type_spec ')'
				{
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("missing argument"),
							 errhint("Use NONE to denote the missing argument of a unary operator."),
							 scanner_errposition(@3, yyscanner)));
				}
			| '(' type_spec ',' type_spec ')'		{ $$ = lappend(list1($2), $4); }
			| '(' NONE ',' type_spec ')'			{ $$ = lappend(list1(nullptr), $4); }
			| '(' type_spec ',' NONE ')'			{ $$ = lappend(list1($2), nullptr); }
		;

create_language_stmt:
			CREATE opt_or_replace opt_trusted opt_procedural LANGUAGE word_or_string
				{
					CreateLanguageDefStmt *n = makeNode(CreateLanguageDefStmt);

					n->replace = $2;
					n->language_name = $6;
					$$ = (Node *) n;
				}
			| CREATE opt_or_replace opt_trusted opt_procedural LANGUAGE
			word_or_string HANDLER handler_reference opt_inline_handler
			opt_validator_spec
				{
					CreateLanguageDefStmt *n = makeNode(CreateLanguageDefStmt);

					n->replace = $2;
					n->language_name = $6;
					n->handler = $8;
					n->inline_handler = $9;
					n->validator = $10;
					n->trusted = $3;
					$$ = (Node *) n;
				}
		;

opt_trusted:
			TRUSTED									{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_procedural:
			PROCEDURAL								{ $$ = true; }
			| %empty							{ $$ = false; }
		;

handler_reference:
			object_name								{ $$ = list1(makeString($1)); }
			| object_name dotted_tail				{ $$ = lcons(makeString($1), $2); }
		;

opt_inline_handler:
			INLINE handler_reference				{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

validator_spec:
			VALIDATOR handler_reference				{ $$ = $2; }
			| NO VALIDATOR							{ $$ = NIL; }
		;

opt_validator_spec:
			validator_spec							{ $$ = $1; }
			| %empty							{ $$ = NIL; }
		;

create_conversion_stmt:
			CREATE opt_default CONVERSION dotted_name FOR string TO string
			FROM dotted_name
				{
					CreateConversionDefStmt *n = makeNode(CreateConversionDefStmt);

					n->new_conversion_name = $4;
					n->source_encoding = $6;
					n->target_encoding = $8;
					n->function_name = $10;
					n->is_default = $2;
					$$ = (Node *) n;
				}
		;

alter_dictionary_stmt:
			ALTER TEXT SEARCH DICTIONARY dotted_name definition_list
				{
					AlterTextSearchDictionaryStmt *n = makeNode(AlterTextSearchDictionaryStmt);

					n->dictionary_name = $5;
					n->options = $6;
					$$ = (Node *) n;
				}
		;

alter_ts_config_stmt:
			ALTER TEXT SEARCH CONFIGURATION dotted_name ADD MAPPING FOR
			identifier_list WITH dotted_name_list
				{ $$ = make_alter_ts_config($5, $9, $11, false, false, false); }
			| ALTER TEXT SEARCH CONFIGURATION dotted_name ALTER MAPPING FOR
			identifier_list WITH dotted_name_list
				{ $$ = make_alter_ts_config($5, $9, $11, true, false, false); }
			| ALTER TEXT SEARCH CONFIGURATION dotted_name ALTER MAPPING REPLACE
			dotted_name WITH dotted_name
				{
					$$ = make_alter_ts_config($5, NIL, lappend(list1($9), $11),
											  false, true, false);
				}
			| ALTER TEXT SEARCH CONFIGURATION dotted_name ALTER MAPPING FOR
			identifier_list REPLACE dotted_name WITH dotted_name
				{
					$$ = make_alter_ts_config($5, $9, lappend(list1($11), $13),
											  false, true, false);
				}
			| ALTER TEXT SEARCH CONFIGURATION dotted_name DROP MAPPING FOR
			identifier_list
				{ $$ = make_alter_ts_config($5, $9, NIL, false, false, false); }
			| ALTER TEXT SEARCH CONFIGURATION dotted_name DROP MAPPING IF EXISTS
			FOR identifier_list
				{ $$ = make_alter_ts_config($5, $11, NIL, false, false, true); }
		;

create_trigger_stmt:
			CREATE TRIGGER object_name trigger_timing trigger_event_list ON
			relation_name opt_trigger_level opt_trigger_condition EXECUTE
			PROCEDURE routine_name '(' trigger_argument_list ')'
				{
					CreateTriggerDefStmt *n = makeNode(CreateTriggerDefStmt);

					n->trigger_name = $3;
					n->relation = (RangeVar *) $7;
					n->function_name = $12;
					n->arguments = $14;
					n->for_each_row = $8;
					n->timing = (int16) $4;
					n->events = (int16) intVal(list_nth($5, 0));
					n->update_columns = (List *) list_nth($5, 1);
					n->when_clause = $9;
					$$ = (Node *) n;
				}
			| CREATE CONSTRAINT TRIGGER object_name AFTER trigger_event_list ON
			relation_name opt_referenced_table constraint_attributes FOR EACH ROW
			opt_trigger_condition EXECUTE PROCEDURE routine_name '('
			trigger_argument_list ')'
				{
					CreateTriggerDefStmt *n = makeNode(CreateTriggerDefStmt);

					n->trigger_name = $4;
					n->relation = (RangeVar *) $8;
					n->function_name = $17;
					n->arguments = $19;
					n->for_each_row = true;
					n->timing = TRIGGER_TYPE_AFTER;
					n->events = (int16) intVal(list_nth($6, 0));
					n->update_columns = (List *) list_nth($6, 1);
					n->when_clause = $14;
					n->is_constraint = true;
					processCASbits($10, @10, "TRIGGER", &n->deferrable,
								   &n->initially_deferred, nullptr, nullptr, yyscanner);
					n->referenced_relation = (RangeVar *) $9;
					$$ = (Node *) n;
				}
		;

trigger_timing:
			BEFORE									{ $$ = TRIGGER_TYPE_BEFORE; }
			| AFTER									{ $$ = TRIGGER_TYPE_AFTER; }
			| INSTEAD OF							{ $$ = TRIGGER_TYPE_INSTEAD; }
		;

trigger_event_list:
			trigger_event							{ $$ = $1; }
			| trigger_event_list OR trigger_event
				{
					int			known = intVal(list_nth($1, 0));
					int			added = intVal(list_nth($3, 0));

					if (known & added)
						scanner_yyerror("duplicate trigger events specified", yyscanner);
					$$ = lappend(list1(makeInteger(known | added)),
								 list_concat((List *) list_nth($1, 1), (List *) list_nth($3, 1)));
				}
		;

trigger_event:
			INSERT									{ $$ = make_trigger_event(TRIGGER_TYPE_INSERT, NIL); }
			| DELETE								{ $$ = make_trigger_event(TRIGGER_TYPE_DELETE, NIL); }
			| UPDATE								{ $$ = make_trigger_event(TRIGGER_TYPE_UPDATE, NIL); }
			| UPDATE OF column_name_list			{ $$ = make_trigger_event(TRIGGER_TYPE_UPDATE, $3); }
			| TRUNCATE								{ $$ = make_trigger_event(TRIGGER_TYPE_TRUNCATE, NIL); }
		;

opt_trigger_level:
			FOR opt_each trigger_level				{ $$ = $3; }
			| %empty							{ $$ = false; }
		;

opt_each:
			EACH
			| %empty
		;

trigger_level:
			ROW										{ $$ = true; }
			| STATEMENT								{ $$ = false; }
		;

opt_trigger_condition:
			WHEN '(' value_expr ')'					{ $$ = $3; }
			| %empty							{ $$ = nullptr; }
		;

trigger_argument_list:
			trigger_argument						{ $$ = list1($1); }
			| trigger_argument_list ',' trigger_argument { $$ = lappend($1, $3); }
			| %empty							{ $$ = NIL; }
		;

trigger_argument:
			integer									{ $$ = (Node *) makeString(integer_text($1)); }
			| NUMERIC_LITERAL						{ $$ = (Node *) makeString($1); }
			| string								{ $$ = (Node *) makeString($1); }
			| label_word							{ $$ = (Node *) makeString($1); }
		;

opt_referenced_table:
			FROM relation_name						{ $$ = $2; }
			| %empty							{ $$ = nullptr; }
		;

create_event_trigger_stmt:
			CREATE EVENT TRIGGER object_name ON label_word EXECUTE PROCEDURE
			routine_name '(' ')'
				{ $$ = make_event_trigger($4, $6, NIL, $9); }
			| CREATE EVENT TRIGGER object_name ON label_word WHEN
			event_filter_list EXECUTE PROCEDURE routine_name '(' ')'
				{ $$ = make_event_trigger($4, $6, $8, $11); }
		;

event_filter_list:
			event_filter							{ $$ = list1($1); }
			| event_filter_list AND event_filter	{ $$ = lappend($1, $3); }
		;

event_filter:
			identifier_word IN '(' event_filter_values ')'
				{ $$ = (Node *) makeDefElem($1, (Node *) $4); }
		;

event_filter_values:
			STRING_LITERAL							{ $$ = list1(makeString($1)); }
			| event_filter_values ',' STRING_LITERAL { $$ = lappend($1, makeString($3)); }
		;

alter_event_trigger_stmt:
			ALTER EVENT TRIGGER object_name trigger_enable_mode
				{
					AlterEventTriggerStateStmt *n = makeNode(AlterEventTriggerStateStmt);

					n->trigger_name = $4;
					n->enabled = (char) $5;
					$$ = (Node *) n;
				}
		;

trigger_enable_mode:
			ENABLE									{ $$ = 'O'; }
			| ENABLE REPLICA						{ $$ = 'R'; }
			| ENABLE ALWAYS							{ $$ = 'A'; }
			| DISABLE								{ $$ = 'D'; }
		;

create_assertion_stmt:
			CREATE ASSERTION object_name CHECK '(' value_expr ')'
			constraint_attributes
				{
					CreateTriggerDefStmt *n = makeNode(CreateTriggerDefStmt);

					n->trigger_name = $3;
					n->arguments = list1($6);
					n->is_constraint = true;
					processCASbits($8, @8, "ASSERTION", &n->deferrable,
								   &n->initially_deferred, nullptr, nullptr, yyscanner);
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("CREATE ASSERTION is not yet implemented")));
					$$ = (Node *) n;
				}
		;

drop_assertion_stmt:
			DROP ASSERTION object_name opt_drop_behaviour
				{
					DropObjectsStmt *n = makeNode(DropObjectsStmt);

					n->objects = list1(list1(makeString($3)));
					n->object_type = OBJECT_TRIGGER;
					n->drop_behaviour = (DropBehavior) $4;
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("DROP ASSERTION is not yet implemented")));
					$$ = (Node *) n;
				}
		;

create_rule_stmt:
			CREATE opt_or_replace RULE object_name AS ON rule_event TO
			relation_name opt_where DO opt_instead rule_actions
				{
					RuleStmt *n = makeNode(RuleStmt);

					n->replace = $2;
					n->rule_name = $4;
					n->event = (CmdType) $7;
					n->relation = (RangeVar *) $9;
					n->where_clause = $10;
					n->instead = $12;
					n->actions = $13;
					$$ = (Node *) n;
				}
		;

rule_actions:
			NOTHING									{ $$ = NIL; }
			| rule_action							{ $$ = list1($1); }
			| '(' rule_action_sequence ')'			{ $$ = $2; }
		;

rule_action_sequence:
			rule_action_sequence ';' rule_action_or_empty
				{ $$ = $3 ? lappend($1, $3) : $1; }
			| rule_action_or_empty
				{ $$ = $1 ? list1($1) : NIL; }
		;

rule_action:
			select_query							{ $$ = $1; }
			| insert_stmt							{ $$ = $1; }
			| update_stmt							{ $$ = $1; }
			| delete_stmt							{ $$ = $1; }
			| notify_stmt							{ $$ = $1; }
		;

rule_action_or_empty:
			rule_action								{ $$ = $1; }
			| %empty							{ $$ = nullptr; }
		;

rule_event:
			SELECT									{ $$ = CMD_SELECT; }
			| UPDATE								{ $$ = CMD_UPDATE; }
			| DELETE								{ $$ = CMD_DELETE; }
			| INSERT								{ $$ = CMD_INSERT; }
		;

opt_instead:
			INSTEAD									{ $$ = true; }
			| ALSO									{ $$ = false; }
			| %empty							{ $$ = false; }
		;
