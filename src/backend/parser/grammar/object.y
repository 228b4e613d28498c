/*
 * object.y
 *	  Grammar of the statements that act on an existing object of any kind:
 *	  DROP, COMMENT ON, SECURITY LABEL, RENAME, SET SCHEMA, OWNER TO,
 *	  extension members, GRANT and REVOKE on objects and roles, default
 *	  privileges, DROP OWNED and REASSIGN OWNED.
 */

%stmt drop_stmt
%stmt drop_function_stmt
%stmt drop_aggregate_stmt
%stmt drop_operator_stmt
%stmt drop_opclass_stmt
%stmt drop_opfamily_stmt
%stmt drop_language_stmt
%stmt drop_cast_stmt
%stmt drop_rule_stmt
%stmt drop_trigger_stmt
%stmt drop_wrapper_stmt
%stmt drop_server_stmt
%stmt drop_tablespace_stmt
%stmt drop_owned_stmt
%stmt reassign_owned_stmt
%stmt comment_stmt
%stmt security_label_stmt
%stmt rename_stmt
%stmt alter_object_schema_stmt
%stmt alter_owner_stmt
%stmt alter_extension_members_stmt
%stmt grant_stmt
%stmt revoke_stmt
%stmt grant_role_stmt
%stmt revoke_role_stmt
%stmt alter_default_privileges_stmt

%code {
#include "commands/defrem.h"
#include "nodes/nodetags.h"
#include "parser/gramstmts.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
}

%type <node>	drop_stmt drop_function_stmt drop_aggregate_stmt
				drop_operator_stmt drop_opclass_stmt drop_opfamily_stmt
				drop_language_stmt drop_cast_stmt drop_rule_stmt
				drop_trigger_stmt drop_wrapper_stmt drop_server_stmt
				drop_tablespace_stmt drop_owned_stmt reassign_owned_stmt
				comment_stmt security_label_stmt rename_stmt
				alter_object_schema_stmt alter_owner_stmt
				alter_extension_members_stmt grant_stmt revoke_stmt
				grant_role_stmt revoke_role_stmt alter_default_privileges_stmt
				privilege_item privilege_target grantee
				default_privilege_scope default_privilege_action
%type <list>	privilege_spec privilege_list number_literal_list grantee_list
				default_privilege_scope_list
%type <str>		comment_value label_value opt_label_provider opt_granted_by
%type <ival>	droppable_kind opt_if_exists commentable_kind labelable_kind
				add_or_drop opt_grant_option opt_admin_option
				default_privilege_kind

%%

drop_stmt:
			DROP droppable_kind IF EXISTS dotted_name_list opt_drop_behaviour
				{ $$ = make_drop((SqlObjectType) $2, $5, NIL, $6, true, false); }
			| DROP droppable_kind dotted_name_list opt_drop_behaviour
				{ $$ = make_drop((SqlObjectType) $2, $3, NIL, $4, false, false); }
			| DROP INDEX CONCURRENTLY dotted_name_list opt_drop_behaviour
				{ $$ = make_drop(OBJECT_INDEX, $4, NIL, $5, false, true); }
			| DROP INDEX CONCURRENTLY IF EXISTS dotted_name_list opt_drop_behaviour
				{ $$ = make_drop(OBJECT_INDEX, $6, NIL, $7, true, true); }
		;

droppable_kind:
			TABLE									{ $$ = OBJECT_TABLE; }
			| SEQUENCE								{ $$ = OBJECT_SEQUENCE; }
			| VIEW									{ $$ = OBJECT_VIEW; }
			| MATERIALIZED VIEW						{ $$ = OBJECT_MATVIEW; }
			| INDEX									{ $$ = OBJECT_INDEX; }
			| FOREIGN TABLE							{ $$ = OBJECT_FOREIGN_TABLE; }
			| EVENT TRIGGER							{ $$ = OBJECT_EVENT_TRIGGER; }
			| TYPE									{ $$ = OBJECT_TYPE; }
			| DOMAIN								{ $$ = OBJECT_DOMAIN; }
			| COLLATION								{ $$ = OBJECT_COLLATION; }
			| CONVERSION							{ $$ = OBJECT_CONVERSION; }
			| SCHEMA								{ $$ = OBJECT_SCHEMA; }
			| EXTENSION								{ $$ = OBJECT_EXTENSION; }
			| TEXT SEARCH PARSER					{ $$ = OBJECT_TSPARSER; }
			| TEXT SEARCH DICTIONARY				{ $$ = OBJECT_TSDICTIONARY; }
			| TEXT SEARCH TEMPLATE					{ $$ = OBJECT_TSTEMPLATE; }
			| TEXT SEARCH CONFIGURATION				{ $$ = OBJECT_TSCONFIGURATION; }
		;

drop_function_stmt:
			DROP FUNCTION routine_name routine_argument_types opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_FUNCTION, list1($3),
								   list1(collect_input_argument_types($4)),
								   $5, false, false);
				}
			| DROP FUNCTION IF EXISTS routine_name routine_argument_types
			opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_FUNCTION, list1($5),
								   list1(collect_input_argument_types($6)),
								   $7, true, false);
				}
		;

drop_aggregate_stmt:
			DROP AGGREGATE routine_name aggregate_signature opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_AGGREGATE, list1($3), list1($4),
								   $5, false, false);
				}
			| DROP AGGREGATE IF EXISTS routine_name aggregate_signature
			opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_AGGREGATE, list1($5), list1($6),
								   $7, true, false);
				}
		;

drop_operator_stmt:
			DROP OPERATOR operator_name operator_argument_types opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_OPERATOR, list1($3), list1($4),
								   $5, false, false);
				}
			| DROP OPERATOR IF EXISTS operator_name operator_argument_types
			opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_OPERATOR, list1($5), list1($6),
								   $7, true, false);
				}
		;

drop_opclass_stmt:
			DROP OPERATOR CLASS dotted_name USING am_name opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_OPCLASS, list1($4),
								   list1(single_name($6)), $7, false, false);
				}
			| DROP OPERATOR CLASS IF EXISTS dotted_name USING am_name
			opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_OPCLASS, list1($6),
								   list1(single_name($8)), $9, true, false);
				}
		;

drop_opfamily_stmt:
			DROP OPERATOR FAMILY dotted_name USING am_name opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_OPFAMILY, list1($4),
								   list1(single_name($6)), $7, false, false);
				}
			| DROP OPERATOR FAMILY IF EXISTS dotted_name USING am_name
			opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_OPFAMILY, list1($6),
								   list1(single_name($8)), $9, true, false);
				}
		;

drop_language_stmt:
			DROP opt_procedural LANGUAGE word_or_string opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_LANGUAGE, list1(single_name($4)), NIL,
								   $5, false, false);
				}
			| DROP opt_procedural LANGUAGE IF EXISTS word_or_string opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_LANGUAGE, list1(single_name($6)), NIL,
								   $7, true, false);
				}
		;

drop_cast_stmt:
			DROP CAST opt_if_exists '(' type_spec AS type_spec ')' opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_CAST, list1(list1($5)),
								   list1(list1($7)), $9, $3, false);
				}
		;

opt_if_exists:
			IF EXISTS								{ $$ = true; }
			| %empty							{ $$ = false; }
		;

drop_rule_stmt:
			DROP RULE object_name ON dotted_name opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_RULE, list1(lappend($5, makeString($3))),
								   NIL, $6, false, false);
				}
			| DROP RULE IF EXISTS object_name ON dotted_name opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_RULE, list1(lappend($7, makeString($5))),
								   NIL, $8, true, false);
				}
		;

drop_trigger_stmt:
			DROP TRIGGER object_name ON dotted_name opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_TRIGGER, list1(lappend($5, makeString($3))),
								   NIL, $6, false, false);
				}
			| DROP TRIGGER IF EXISTS object_name ON dotted_name opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_TRIGGER, list1(lappend($7, makeString($5))),
								   NIL, $8, true, false);
				}
		;

drop_wrapper_stmt:
			DROP FOREIGN DATA WRAPPER object_name opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_FDW, list1(single_name($5)), NIL, $6,
								   false, false);
				}
			| DROP FOREIGN DATA WRAPPER IF EXISTS object_name opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_FDW, list1(single_name($7)), NIL, $8,
								   true, false);
				}
		;

drop_server_stmt:
			DROP SERVER object_name opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_FOREIGN_SERVER, list1(single_name($3)),
								   NIL, $4, false, false);
				}
			| DROP SERVER IF EXISTS object_name opt_drop_behaviour
				{
					$$ = make_drop(OBJECT_FOREIGN_SERVER, list1(single_name($5)),
								   NIL, $6, true, false);
				}
		;

drop_tablespace_stmt:
			DROP TABLESPACE object_name
				{
					DropTablespaceByNameStmt *n = makeNode(DropTablespaceByNameStmt);

					n->tablespace_name = $3;
					$$ = (Node *) n;
				}
			| DROP TABLESPACE IF EXISTS object_name
				{
					DropTablespaceByNameStmt *n = makeNode(DropTablespaceByNameStmt);

					n->tablespace_name = $5;
					n->if_exists = true;
					$$ = (Node *) n;
				}
		;

drop_owned_stmt:
			DROP OWNED BY role_name_list opt_drop_behaviour
				{
					DropOwnedByStmt *n = makeNode(DropOwnedByStmt);

					n->roles = $4;
					n->drop_behaviour = (DropBehavior) $5;
					$$ = (Node *) n;
				}
		;

reassign_owned_stmt:
			REASSIGN OWNED BY role_name_list TO object_name
				{
					ReassignOwnedByStmt *n = makeNode(ReassignOwnedByStmt);

					n->roles = $4;
					n->new_owner = $6;
					$$ = (Node *) n;
				}
		;

comment_stmt:
			COMMENT ON commentable_kind dotted_name IS comment_value
				{ $$ = make_comment((SqlObjectType) $3, $4, NIL, $6); }
			| COMMENT ON AGGREGATE routine_name aggregate_signature IS comment_value
				{ $$ = make_comment(OBJECT_AGGREGATE, $4, $5, $7); }
			| COMMENT ON FUNCTION routine_name routine_argument_types IS comment_value
				{
					$$ = make_comment(OBJECT_FUNCTION, $4,
									  collect_input_argument_types($5), $7);
				}
			| COMMENT ON OPERATOR operator_name operator_argument_types IS
			comment_value
				{ $$ = make_comment(OBJECT_OPERATOR, $4, $5, $7); }
			| COMMENT ON CONSTRAINT object_name ON dotted_name IS comment_value
				{
					$$ = make_comment(OBJECT_CONSTRAINT, lappend($6, makeString($4)),
									  NIL, $8);
				}
			| COMMENT ON RULE object_name ON dotted_name IS comment_value
				{
					$$ = make_comment(OBJECT_RULE, lappend($6, makeString($4)), NIL, $8);
				}
			| COMMENT ON RULE object_name IS comment_value
				{ $$ = make_comment(OBJECT_RULE, single_name($4), NIL, $6); }
			| COMMENT ON TRIGGER object_name ON dotted_name IS comment_value
				{
					$$ = make_comment(OBJECT_TRIGGER, lappend($6, makeString($4)), NIL,
									  $8);
				}
			| COMMENT ON OPERATOR CLASS dotted_name USING am_name IS comment_value
				{ $$ = make_comment(OBJECT_OPCLASS, $5, single_name($7), $9); }
			| COMMENT ON OPERATOR FAMILY dotted_name USING am_name IS comment_value
				{ $$ = make_comment(OBJECT_OPFAMILY, $5, single_name($7), $9); }
			| COMMENT ON LARGE OBJECT number_literal IS comment_value
				{ $$ = make_comment(OBJECT_LARGEOBJECT, list1($5), NIL, $7); }
			| COMMENT ON CAST '(' type_spec AS type_spec ')' IS comment_value
				{
					$$ = make_comment(OBJECT_CAST, list1($5), list1($7),
									  $10);
				}
			| COMMENT ON opt_procedural LANGUAGE dotted_name IS comment_value
				{ $$ = make_comment(OBJECT_LANGUAGE, $5, NIL, $7); }
		;

commentable_kind:
			COLUMN									{ $$ = OBJECT_COLUMN; }
			| DATABASE								{ $$ = OBJECT_DATABASE; }
			| SCHEMA								{ $$ = OBJECT_SCHEMA; }
			| INDEX									{ $$ = OBJECT_INDEX; }
			| SEQUENCE								{ $$ = OBJECT_SEQUENCE; }
			| TABLE									{ $$ = OBJECT_TABLE; }
			| DOMAIN								{ $$ = OBJECT_DOMAIN; }
			| TYPE									{ $$ = OBJECT_TYPE; }
			| VIEW									{ $$ = OBJECT_VIEW; }
			| MATERIALIZED VIEW						{ $$ = OBJECT_MATVIEW; }
			| COLLATION								{ $$ = OBJECT_COLLATION; }
			| CONVERSION							{ $$ = OBJECT_CONVERSION; }
			| TABLESPACE							{ $$ = OBJECT_TABLESPACE; }
			| EXTENSION								{ $$ = OBJECT_EXTENSION; }
			| ROLE									{ $$ = OBJECT_ROLE; }
			| FOREIGN TABLE							{ $$ = OBJECT_FOREIGN_TABLE; }
			| SERVER								{ $$ = OBJECT_FOREIGN_SERVER; }
			| FOREIGN DATA WRAPPER					{ $$ = OBJECT_FDW; }
			| EVENT TRIGGER							{ $$ = OBJECT_EVENT_TRIGGER; }
			| TEXT SEARCH CONFIGURATION				{ $$ = OBJECT_TSCONFIGURATION; }
			| TEXT SEARCH DICTIONARY				{ $$ = OBJECT_TSDICTIONARY; }
			| TEXT SEARCH PARSER					{ $$ = OBJECT_TSPARSER; }
			| TEXT SEARCH TEMPLATE					{ $$ = OBJECT_TSTEMPLATE; }
		;

comment_value:
			string									{ $$ = $1; }
			| NULL									{ $$ = nullptr; }
		;

security_label_stmt:
			SECURITY LABEL opt_label_provider ON labelable_kind dotted_name IS
			label_value
				{ $$ = make_security_label($3, (SqlObjectType) $5, $6, NIL, $8); }
			| SECURITY LABEL opt_label_provider ON AGGREGATE routine_name
			aggregate_signature IS label_value
				{ $$ = make_security_label($3, OBJECT_AGGREGATE, $6, $7, $9); }
			| SECURITY LABEL opt_label_provider ON FUNCTION routine_name
			routine_argument_types IS label_value
				{
					$$ = make_security_label($3, OBJECT_FUNCTION, $6,
											 collect_input_argument_types($7), $9);
				}
			| SECURITY LABEL opt_label_provider ON LARGE OBJECT number_literal IS
			label_value
				{
					$$ = make_security_label($3, OBJECT_LARGEOBJECT, list1($7), NIL,
											 $9);
				}
			| SECURITY LABEL opt_label_provider ON opt_procedural LANGUAGE
			dotted_name IS label_value
				{ $$ = make_security_label($3, OBJECT_LANGUAGE, $7, NIL, $9); }
		;

opt_label_provider:
			FOR word_or_string						{ $$ = $2; }
			| %empty							{ $$ = nullptr; }
		;

labelable_kind:
			COLUMN									{ $$ = OBJECT_COLUMN; }
			| DATABASE								{ $$ = OBJECT_DATABASE; }
			| EVENT TRIGGER							{ $$ = OBJECT_EVENT_TRIGGER; }
			| FOREIGN TABLE							{ $$ = OBJECT_FOREIGN_TABLE; }
			| SCHEMA								{ $$ = OBJECT_SCHEMA; }
			| SEQUENCE								{ $$ = OBJECT_SEQUENCE; }
			| TABLE									{ $$ = OBJECT_TABLE; }
			| DOMAIN								{ $$ = OBJECT_TYPE; }
			| ROLE									{ $$ = OBJECT_ROLE; }
			| TABLESPACE							{ $$ = OBJECT_TABLESPACE; }
			| TYPE									{ $$ = OBJECT_TYPE; }
			| VIEW									{ $$ = OBJECT_VIEW; }
			| MATERIALIZED VIEW						{ $$ = OBJECT_MATVIEW; }
		;

label_value:
			string									{ $$ = $1; }
			| NULL									{ $$ = nullptr; }
		;

rename_stmt:
			ALTER AGGREGATE routine_name aggregate_signature RENAME TO object_name
				{ $$ = make_rename(OBJECT_AGGREGATE, nullptr, $3, $4, nullptr, $7); }
			| ALTER COLLATION dotted_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_COLLATION, nullptr, $3, NIL, nullptr, $6); }
			| ALTER CONVERSION dotted_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_CONVERSION, nullptr, $3, NIL, nullptr, $6); }
			| ALTER DATABASE db_name RENAME TO db_name
				{ $$ = make_rename(OBJECT_DATABASE, nullptr, NIL, NIL, $3, $6); }
			| ALTER DOMAIN dotted_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_DOMAIN, nullptr, $3, NIL, nullptr, $6); }
			| ALTER DOMAIN dotted_name RENAME CONSTRAINT object_name TO object_name
				{
					$$ = make_rename(OBJECT_CONSTRAINT, nullptr, $3, NIL, $6, $8);
					((RenameStmt *) $$)->relation_type = OBJECT_DOMAIN;
				}
			| ALTER FOREIGN DATA WRAPPER object_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_FDW, nullptr, single_name($5), NIL, nullptr, $8); }
			| ALTER FUNCTION routine_signature RENAME TO object_name
				{
					FunctionSignature *f = (FunctionSignature *) $3;

					$$ = make_rename(OBJECT_FUNCTION, nullptr, f->name, f->argument_types,
									 nullptr, $6);
				}
			| ALTER GROUP role_name RENAME TO role_name
				{ $$ = make_rename(OBJECT_ROLE, nullptr, NIL, NIL, $3, $6); }
			| ALTER opt_procedural LANGUAGE object_name RENAME TO object_name
				{
					$$ = make_rename(OBJECT_LANGUAGE, nullptr, single_name($4), NIL,
									 nullptr, $7);
				}
			| ALTER OPERATOR CLASS dotted_name USING am_name RENAME TO object_name
				{
					$$ = make_rename(OBJECT_OPCLASS, nullptr, $4, single_name($6), nullptr,
									 $9);
				}
			| ALTER OPERATOR FAMILY dotted_name USING am_name RENAME TO object_name
				{
					$$ = make_rename(OBJECT_OPFAMILY, nullptr, $4, single_name($6), nullptr,
									 $9);
				}
			| ALTER SCHEMA object_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_SCHEMA, nullptr, NIL, NIL, $3, $6); }
			| ALTER SERVER object_name RENAME TO object_name
				{
					$$ = make_rename(OBJECT_FOREIGN_SERVER, nullptr, single_name($3), NIL,
									 nullptr, $6);
				}
			| ALTER TABLE relation_spec RENAME TO object_name
				{ $$ = make_rename(OBJECT_TABLE, $3, NIL, NIL, nullptr, $6); }
			| ALTER TABLE IF EXISTS relation_spec RENAME TO object_name
				{ $$ = make_rename_if_exists(OBJECT_TABLE, $5, $8); }
			| ALTER SEQUENCE relation_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_SEQUENCE, $3, NIL, NIL, nullptr, $6); }
			| ALTER SEQUENCE IF EXISTS relation_name RENAME TO object_name
				{ $$ = make_rename_if_exists(OBJECT_SEQUENCE, $5, $8); }
			| ALTER VIEW relation_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_VIEW, $3, NIL, NIL, nullptr, $6); }
			| ALTER VIEW IF EXISTS relation_name RENAME TO object_name
				{ $$ = make_rename_if_exists(OBJECT_VIEW, $5, $8); }
			| ALTER MATERIALIZED VIEW relation_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_MATVIEW, $4, NIL, NIL, nullptr, $7); }
			| ALTER MATERIALIZED VIEW IF EXISTS relation_name RENAME TO object_name
				{ $$ = make_rename_if_exists(OBJECT_MATVIEW, $6, $9); }
			| ALTER INDEX relation_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_INDEX, $3, NIL, NIL, nullptr, $6); }
			| ALTER INDEX IF EXISTS relation_name RENAME TO object_name
				{ $$ = make_rename_if_exists(OBJECT_INDEX, $5, $8); }
			| ALTER FOREIGN TABLE relation_spec RENAME TO object_name
				{ $$ = make_rename(OBJECT_FOREIGN_TABLE, $4, NIL, NIL, nullptr, $7); }
			| ALTER FOREIGN TABLE IF EXISTS relation_spec RENAME TO object_name
				{ $$ = make_rename_if_exists(OBJECT_FOREIGN_TABLE, $6, $9); }
			| ALTER TABLE relation_spec RENAME opt_column_word object_name TO
			object_name
				{ $$ = make_rename_member(OBJECT_COLUMN, OBJECT_TABLE, $3, $6, $8, false); }
			| ALTER TABLE IF EXISTS relation_spec RENAME opt_column_word object_name
			TO object_name
				{ $$ = make_rename_member(OBJECT_COLUMN, OBJECT_TABLE, $5, $8, $10, true); }
			| ALTER MATERIALIZED VIEW relation_name RENAME opt_column_word
			object_name TO object_name
				{ $$ = make_rename_member(OBJECT_COLUMN, OBJECT_MATVIEW, $4, $7, $9, false); }
			| ALTER MATERIALIZED VIEW IF EXISTS relation_name RENAME
			opt_column_word object_name TO object_name
				{ $$ = make_rename_member(OBJECT_COLUMN, OBJECT_MATVIEW, $6, $9, $11, true); }
			| ALTER TABLE relation_spec RENAME CONSTRAINT object_name TO object_name
				{
					$$ = make_rename_member(OBJECT_CONSTRAINT, OBJECT_TABLE, $3, $6, $8,
											false);
				}
			| ALTER FOREIGN TABLE relation_spec RENAME opt_column_word object_name
			TO object_name
				{
					$$ = make_rename_member(OBJECT_COLUMN, OBJECT_FOREIGN_TABLE, $4, $7, $9,
											false);
				}
			| ALTER FOREIGN TABLE IF EXISTS relation_spec RENAME opt_column_word
			object_name TO object_name
				{
					$$ = make_rename_member(OBJECT_COLUMN, OBJECT_FOREIGN_TABLE, $6, $9, $11,
											true);
				}
			| ALTER RULE object_name ON relation_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_RULE, $5, NIL, NIL, $3, $8); }
			| ALTER TRIGGER object_name ON relation_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_TRIGGER, $5, NIL, NIL, $3, $8); }
			| ALTER EVENT TRIGGER object_name RENAME TO object_name
				{
					$$ = make_rename(OBJECT_EVENT_TRIGGER, nullptr, single_name($4), NIL,
									 nullptr, $7);
				}
			| ALTER ROLE role_name RENAME TO role_name
				{ $$ = make_rename(OBJECT_ROLE, nullptr, NIL, NIL, $3, $6); }
			| ALTER USER role_name RENAME TO role_name
				{ $$ = make_rename(OBJECT_ROLE, nullptr, NIL, NIL, $3, $6); }
			| ALTER TABLESPACE object_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_TABLESPACE, nullptr, NIL, NIL, $3, $6); }
			| ALTER TABLESPACE object_name SET storage_options
				{ $$ = make_tablespace_options($3, $5, false); }
			| ALTER TABLESPACE object_name RESET storage_options
				{ $$ = make_tablespace_options($3, $5, true); }
			| ALTER TEXT SEARCH PARSER dotted_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_TSPARSER, nullptr, $5, NIL, nullptr, $8); }
			| ALTER TEXT SEARCH DICTIONARY dotted_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_TSDICTIONARY, nullptr, $5, NIL, nullptr, $8); }
			| ALTER TEXT SEARCH TEMPLATE dotted_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_TSTEMPLATE, nullptr, $5, NIL, nullptr, $8); }
			| ALTER TEXT SEARCH CONFIGURATION dotted_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_TSCONFIGURATION, nullptr, $5, NIL, nullptr, $8); }
			| ALTER TYPE dotted_name RENAME TO object_name
				{ $$ = make_rename(OBJECT_TYPE, nullptr, $3, NIL, nullptr, $6); }
			| ALTER TYPE dotted_name RENAME ATTRIBUTE object_name TO object_name
			opt_drop_behaviour
				{
					RenameStmt *n = (RenameStmt *)
						make_rename(OBJECT_ATTRIBUTE,
									(Node *) makeRangeVarFromAnyName($3, @3, yyscanner),
									NIL, NIL, $6, $8);

					n->relation_type = OBJECT_TYPE;
					n->drop_behaviour = (DropBehavior) $9;
					$$ = (Node *) n;
				}
		;

alter_object_schema_stmt:
			ALTER AGGREGATE routine_name aggregate_signature SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_AGGREGATE, nullptr, $3, $4, $7, false); }
			| ALTER COLLATION dotted_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_COLLATION, nullptr, $3, NIL, $6, false); }
			| ALTER CONVERSION dotted_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_CONVERSION, nullptr, $3, NIL, $6, false); }
			| ALTER DOMAIN dotted_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_DOMAIN, nullptr, $3, NIL, $6, false); }
			| ALTER EXTENSION dotted_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_EXTENSION, nullptr, $3, NIL, $6, false); }
			| ALTER FUNCTION routine_signature SET SCHEMA object_name
				{
					FunctionSignature *f = (FunctionSignature *) $3;

					$$ = make_set_schema(OBJECT_FUNCTION, nullptr, f->name,
										 f->argument_types, $6, false);
				}
			| ALTER OPERATOR operator_name operator_argument_types SET SCHEMA
			object_name
				{ $$ = make_set_schema(OBJECT_OPERATOR, nullptr, $3, $4, $7, false); }
			| ALTER OPERATOR CLASS dotted_name USING am_name SET SCHEMA object_name
				{
					$$ = make_set_schema(OBJECT_OPCLASS, nullptr, $4, single_name($6), $9,
										 false);
				}
			| ALTER OPERATOR FAMILY dotted_name USING am_name SET SCHEMA object_name
				{
					$$ = make_set_schema(OBJECT_OPFAMILY, nullptr, $4, single_name($6), $9,
										 false);
				}
			| ALTER TABLE relation_spec SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_TABLE, $3, NIL, NIL, $6, false); }
			| ALTER TABLE IF EXISTS relation_spec SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_TABLE, $5, NIL, NIL, $8, true); }
			| ALTER TEXT SEARCH PARSER dotted_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_TSPARSER, nullptr, $5, NIL, $8, false); }
			| ALTER TEXT SEARCH DICTIONARY dotted_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_TSDICTIONARY, nullptr, $5, NIL, $8, false); }
			| ALTER TEXT SEARCH TEMPLATE dotted_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_TSTEMPLATE, nullptr, $5, NIL, $8, false); }
			| ALTER TEXT SEARCH CONFIGURATION dotted_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_TSCONFIGURATION, nullptr, $5, NIL, $8, false); }
			| ALTER SEQUENCE relation_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_SEQUENCE, $3, NIL, NIL, $6, false); }
			| ALTER SEQUENCE IF EXISTS relation_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_SEQUENCE, $5, NIL, NIL, $8, true); }
			| ALTER VIEW relation_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_VIEW, $3, NIL, NIL, $6, false); }
			| ALTER VIEW IF EXISTS relation_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_VIEW, $5, NIL, NIL, $8, true); }
			| ALTER MATERIALIZED VIEW relation_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_MATVIEW, $4, NIL, NIL, $7, false); }
			| ALTER MATERIALIZED VIEW IF EXISTS relation_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_MATVIEW, $6, NIL, NIL, $9, true); }
			| ALTER FOREIGN TABLE relation_spec SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_FOREIGN_TABLE, $4, NIL, NIL, $7, false); }
			| ALTER FOREIGN TABLE IF EXISTS relation_spec SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_FOREIGN_TABLE, $6, NIL, NIL, $9, true); }
			| ALTER TYPE dotted_name SET SCHEMA object_name
				{ $$ = make_set_schema(OBJECT_TYPE, nullptr, $3, NIL, $6, false); }
		;

alter_owner_stmt:
			ALTER AGGREGATE routine_name aggregate_signature OWNER TO role_name
				{ $$ = make_owner(OBJECT_AGGREGATE, $3, $4, $7); }
			| ALTER COLLATION dotted_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_COLLATION, $3, NIL, $6); }
			| ALTER CONVERSION dotted_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_CONVERSION, $3, NIL, $6); }
			| ALTER DATABASE db_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_DATABASE, single_name($3), NIL, $6); }
			| ALTER DOMAIN dotted_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_DOMAIN, $3, NIL, $6); }
			| ALTER FUNCTION routine_signature OWNER TO role_name
				{
					FunctionSignature *f = (FunctionSignature *) $3;

					$$ = make_owner(OBJECT_FUNCTION, f->name, f->argument_types, $6);
				}
			| ALTER opt_procedural LANGUAGE object_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_LANGUAGE, single_name($4), NIL, $7); }
			| ALTER LARGE OBJECT number_literal OWNER TO role_name
				{ $$ = make_owner(OBJECT_LARGEOBJECT, list1($4), NIL, $7); }
			| ALTER OPERATOR operator_name operator_argument_types OWNER TO role_name
				{ $$ = make_owner(OBJECT_OPERATOR, $3, $4, $7); }
			| ALTER OPERATOR CLASS dotted_name USING am_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_OPCLASS, $4, single_name($6), $9); }
			| ALTER OPERATOR FAMILY dotted_name USING am_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_OPFAMILY, $4, single_name($6), $9); }
			| ALTER SCHEMA object_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_SCHEMA, single_name($3), NIL, $6); }
			| ALTER TYPE dotted_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_TYPE, $3, NIL, $6); }
			| ALTER TABLESPACE object_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_TABLESPACE, single_name($3), NIL, $6); }
			| ALTER TEXT SEARCH DICTIONARY dotted_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_TSDICTIONARY, $5, NIL, $8); }
			| ALTER TEXT SEARCH CONFIGURATION dotted_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_TSCONFIGURATION, $5, NIL, $8); }
			| ALTER FOREIGN DATA WRAPPER object_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_FDW, single_name($5), NIL, $8); }
			| ALTER SERVER object_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_FOREIGN_SERVER, single_name($3), NIL, $6); }
			| ALTER EVENT TRIGGER object_name OWNER TO role_name
				{ $$ = make_owner(OBJECT_EVENT_TRIGGER, single_name($4), NIL, $7); }
		;

alter_extension_members_stmt:
			ALTER EXTENSION object_name add_or_drop AGGREGATE routine_name aggregate_signature
				{ $$ = make_extension_member($3, $4, OBJECT_AGGREGATE, $6, $7); }
			| ALTER EXTENSION object_name add_or_drop CAST '(' type_spec AS type_spec ')'
				{ $$ = make_extension_member($3, $4, OBJECT_CAST, list1($7), list1($9)); }
			| ALTER EXTENSION object_name add_or_drop COLLATION dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_COLLATION, $6, NIL); }
			| ALTER EXTENSION object_name add_or_drop CONVERSION dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_CONVERSION, $6, NIL); }
			| ALTER EXTENSION object_name add_or_drop DOMAIN dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_DOMAIN, $6, NIL); }
			| ALTER EXTENSION object_name add_or_drop FUNCTION routine_signature
				{
					FunctionSignature *f = (FunctionSignature *) $6;

					$$ = make_extension_member($3, $4, OBJECT_FUNCTION, f->name, f->argument_types);
				}
			| ALTER EXTENSION object_name add_or_drop opt_procedural LANGUAGE object_name
				{ $$ = make_extension_member($3, $4, OBJECT_LANGUAGE, single_name($7), NIL); }
			| ALTER EXTENSION object_name add_or_drop OPERATOR operator_name operator_argument_types
				{ $$ = make_extension_member($3, $4, OBJECT_OPERATOR, $6, $7); }
			| ALTER EXTENSION object_name add_or_drop OPERATOR CLASS dotted_name USING am_name
				{ $$ = make_extension_member($3, $4, OBJECT_OPCLASS, $7, single_name($9)); }
			| ALTER EXTENSION object_name add_or_drop OPERATOR FAMILY dotted_name USING am_name
				{ $$ = make_extension_member($3, $4, OBJECT_OPFAMILY, $7, single_name($9)); }
			| ALTER EXTENSION object_name add_or_drop SCHEMA object_name
				{ $$ = make_extension_member($3, $4, OBJECT_SCHEMA, single_name($6), NIL); }
			| ALTER EXTENSION object_name add_or_drop EVENT TRIGGER object_name
				{ $$ = make_extension_member($3, $4, OBJECT_EVENT_TRIGGER, single_name($7), NIL); }
			| ALTER EXTENSION object_name add_or_drop TABLE dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_TABLE, $6, NIL); }
			| ALTER EXTENSION object_name add_or_drop TEXT SEARCH PARSER dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_TSPARSER, $8, NIL); }
			| ALTER EXTENSION object_name add_or_drop TEXT SEARCH DICTIONARY dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_TSDICTIONARY, $8, NIL); }
			| ALTER EXTENSION object_name add_or_drop TEXT SEARCH TEMPLATE dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_TSTEMPLATE, $8, NIL); }
			| ALTER EXTENSION object_name add_or_drop TEXT SEARCH CONFIGURATION dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_TSCONFIGURATION, $8, NIL); }
			| ALTER EXTENSION object_name add_or_drop SEQUENCE dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_SEQUENCE, $6, NIL); }
			| ALTER EXTENSION object_name add_or_drop VIEW dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_VIEW, $6, NIL); }
			| ALTER EXTENSION object_name add_or_drop MATERIALIZED VIEW dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_MATVIEW, $7, NIL); }
			| ALTER EXTENSION object_name add_or_drop FOREIGN TABLE dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_FOREIGN_TABLE, $7, NIL); }
			| ALTER EXTENSION object_name add_or_drop FOREIGN DATA WRAPPER object_name
				{ $$ = make_extension_member($3, $4, OBJECT_FDW, single_name($8), NIL); }
			| ALTER EXTENSION object_name add_or_drop SERVER object_name
				{ $$ = make_extension_member($3, $4, OBJECT_FOREIGN_SERVER, single_name($6), NIL); }
			| ALTER EXTENSION object_name add_or_drop TYPE dotted_name
				{ $$ = make_extension_member($3, $4, OBJECT_TYPE, $6, NIL); }
		;

add_or_drop:
			ADD										{ $$ = +1; }
			| DROP									{ $$ = -1; }
		;

grant_stmt:
			GRANT privilege_spec ON privilege_target TO grantee_list opt_grant_option
				{ $$ = make_grant(true, $2, $4, $6, $7, DROP_RESTRICT); }
		;

revoke_stmt:
			REVOKE privilege_spec ON privilege_target FROM grantee_list
			opt_drop_behaviour
				{ $$ = make_grant(false, $2, $4, $6, false, $7); }
			| REVOKE GRANT OPTION FOR privilege_spec ON privilege_target FROM
			grantee_list opt_drop_behaviour
				{ $$ = make_grant(false, $5, $7, $9, true, $10); }
		;

privilege_spec:
			privilege_list							{ $$ = $1; }
			| ALL									{ $$ = NIL; }
			| ALL PRIVILEGES						{ $$ = NIL; }
			| ALL '(' column_name_list ')'
				{ $$ = list1(make_privilege(nullptr, $3)); }
			| ALL PRIVILEGES '(' column_name_list ')'
				{ $$ = list1(make_privilege(nullptr, $4)); }
		;

privilege_list:
			privilege_item							{ $$ = list1($1); }
			| privilege_list ',' privilege_item		{ $$ = lappend($1, $3); }
		;

privilege_item:
			SELECT opt_column_names					{ $$ = make_privilege(pstrdup($1), $2); }
			| REFERENCES opt_column_names			{ $$ = make_privilege(pstrdup($1), $2); }
			| CREATE opt_column_names				{ $$ = make_privilege(pstrdup($1), $2); }
			| identifier_word opt_column_names		{ $$ = make_privilege($1, $2); }
		;

privilege_target:
			relation_name_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_RELATION, $1); }
			| TABLE relation_name_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_RELATION, $2); }
			| SEQUENCE relation_name_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_SEQUENCE, $2); }
			| FOREIGN DATA WRAPPER identifier_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_FDW, $4); }
			| FOREIGN SERVER identifier_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_FOREIGN_SERVER, $3); }
			| FUNCTION routine_signature_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_FUNCTION, $2); }
			| DATABASE identifier_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_DATABASE, $2); }
			| DOMAIN dotted_name_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_DOMAIN, $2); }
			| LANGUAGE identifier_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_LANGUAGE, $2); }
			| LARGE OBJECT number_literal_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_LARGEOBJECT, $3); }
			| SCHEMA identifier_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_NAMESPACE, $2); }
			| TABLESPACE identifier_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_TABLESPACE, $2); }
			| TYPE dotted_name_list
				{ $$ = make_grant_target(ACL_TARGET_OBJECT, ACL_OBJECT_TYPE, $2); }
			| ALL TABLES IN SCHEMA identifier_list
				{ $$ = make_grant_target(ACL_TARGET_ALL_IN_SCHEMA, ACL_OBJECT_RELATION, $5); }
			| ALL SEQUENCES IN SCHEMA identifier_list
				{ $$ = make_grant_target(ACL_TARGET_ALL_IN_SCHEMA, ACL_OBJECT_SEQUENCE, $5); }
			| ALL FUNCTIONS IN SCHEMA identifier_list
				{ $$ = make_grant_target(ACL_TARGET_ALL_IN_SCHEMA, ACL_OBJECT_FUNCTION, $5); }
		;

number_literal_list:
			number_literal							{ $$ = list1($1); }
			| number_literal_list ',' number_literal { $$ = lappend($1, $3); }
		;

grantee_list:
			grantee									{ $$ = list1($1); }
			| grantee_list ',' grantee				{ $$ = lappend($1, $3); }
		;

grantee:
			role_name								{ $$ = make_grantee($1); }
			| GROUP role_name						{ $$ = make_grantee($2); }
		;

opt_grant_option:
			WITH GRANT OPTION						{ $$ = true; }
			| %empty							{ $$ = false; }
		;

grant_role_stmt:
			GRANT privilege_list TO role_name_list opt_admin_option opt_granted_by
				{ $$ = make_grant_role(true, $2, $4, $5, $6, DROP_RESTRICT); }
		;

revoke_role_stmt:
			REVOKE privilege_list FROM role_name_list opt_granted_by
			opt_drop_behaviour
				{ $$ = make_grant_role(false, $2, $4, false, $5, $6); }
			| REVOKE ADMIN OPTION FOR privilege_list FROM role_name_list
			opt_granted_by opt_drop_behaviour
				{ $$ = make_grant_role(false, $5, $7, true, $8, $9); }
		;

opt_admin_option:
			WITH ADMIN OPTION						{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_granted_by:
			GRANTED BY role_name					{ $$ = $3; }
			| %empty							{ $$ = nullptr; }
		;

alter_default_privileges_stmt:
			ALTER DEFAULT PRIVILEGES default_privilege_scope_list
			default_privilege_action
				{
					AlterDefaultPrivilegesStmt *n = makeNode(AlterDefaultPrivilegesStmt);

					n->options = $4;
					n->action = (GrantStmt *) $5;
					$$ = (Node *) n;
				}
		;

default_privilege_scope_list:
			default_privilege_scope_list default_privilege_scope
													{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

default_privilege_scope:
			IN SCHEMA identifier_list
				{ $$ = (Node *) makeDefElem(pstrdup("schemas"), (Node *) $3); }
			| FOR ROLE role_name_list
				{ $$ = (Node *) makeDefElem(pstrdup("roles"), (Node *) $3); }
			| FOR USER role_name_list
				{ $$ = (Node *) makeDefElem(pstrdup("roles"), (Node *) $3); }
		;

default_privilege_action:
			GRANT privilege_spec ON default_privilege_kind TO grantee_list
			opt_grant_option
				{
					$$ = make_grant(true, $2,
									make_grant_target(ACL_TARGET_DEFAULTS, (AclObjectType) $4, NIL),
									$6, $7, DROP_RESTRICT);
				}
			| REVOKE privilege_spec ON default_privilege_kind FROM grantee_list
			opt_drop_behaviour
				{
					$$ = make_grant(false, $2,
									make_grant_target(ACL_TARGET_DEFAULTS, (AclObjectType) $4, NIL),
									$6, false, $7);
				}
			| REVOKE GRANT OPTION FOR privilege_spec ON default_privilege_kind FROM
			grantee_list opt_drop_behaviour
				{
					$$ = make_grant(false, $5,
									make_grant_target(ACL_TARGET_DEFAULTS, (AclObjectType) $7, NIL),
									$9, true, $10);
				}
		;

default_privilege_kind:
			TABLES									{ $$ = ACL_OBJECT_RELATION; }
			| FUNCTIONS								{ $$ = ACL_OBJECT_FUNCTION; }
			| SEQUENCES								{ $$ = ACL_OBJECT_SEQUENCE; }
			| TYPES									{ $$ = ACL_OBJECT_TYPE; }
		;
