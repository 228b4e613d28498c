/*
 * cluster.y
 *	  Grammar of roles, schemas, databases, tablespaces, extensions,
 *	  foreign-data wrappers, servers and user mappings with their generic
 *	  OPTIONS lists, SET/RESET/SHOW and SET CONSTRAINTS, the transaction
 *	  statements, LISTEN/NOTIFY/UNLISTEN, LOAD, CHECKPOINT, DISCARD and the
 *	  maintenance statements VACUUM, ANALYZE, CLUSTER and REINDEX.
 */

%stmt create_role_stmt
%stmt create_user_stmt
%stmt create_group_stmt
%stmt alter_role_stmt
%stmt alter_user_stmt
%stmt alter_group_stmt
%stmt alter_role_set_stmt
%stmt alter_user_set_stmt
%stmt drop_role_stmt
%stmt drop_user_stmt
%stmt drop_group_stmt
%stmt create_schema_stmt
%stmt create_database_stmt
%stmt alter_database_stmt
%stmt alter_database_set_stmt
%stmt drop_database_stmt
%stmt create_tablespace_stmt
%stmt create_extension_stmt
%stmt alter_extension_stmt
%stmt create_wrapper_stmt
%stmt alter_wrapper_stmt
%stmt create_server_stmt
%stmt alter_server_stmt
%stmt create_user_mapping_stmt
%stmt alter_user_mapping_stmt
%stmt drop_user_mapping_stmt
%stmt set_stmt
%stmt reset_stmt
%stmt show_stmt
%stmt set_constraints_stmt
%stmt transaction_stmt
%stmt listen_stmt
%stmt notify_stmt
%stmt unlisten_stmt
%stmt load_stmt
%stmt checkpoint_stmt
%stmt discard_stmt
%stmt vacuum_stmt
%stmt analyze_stmt
%stmt cluster_stmt
%stmt reindex_stmt

%code {
#include "commands/defrem.h"
#include "nodes/nodetags.h"
#include "parser/gramstmts.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
}

%type <node>	create_role_stmt create_user_stmt create_group_stmt
				alter_role_stmt alter_user_stmt alter_role_set_stmt
				alter_user_set_stmt alter_group_stmt drop_role_stmt
				drop_user_stmt drop_group_stmt create_schema_stmt
				create_database_stmt alter_database_stmt alter_database_set_stmt
				drop_database_stmt create_tablespace_stmt create_extension_stmt
				alter_extension_stmt create_wrapper_stmt alter_wrapper_stmt
				create_server_stmt alter_server_stmt create_user_mapping_stmt
				drop_user_mapping_stmt alter_user_mapping_stmt set_stmt
				reset_stmt show_stmt set_constraints_stmt checkpoint_stmt
				discard_stmt transaction_stmt notify_stmt listen_stmt
				unlisten_stmt load_stmt vacuum_stmt analyze_stmt cluster_stmt
				reindex_stmt
				alter_role_option create_role_option schema_element
				database_option alter_database_option extension_option
				extension_update_option wrapper_function option_pair
				option_change set_body set_variable_body setting_value
				zone_value transaction_mode set_or_reset routine_set_or_reset
%type <list>	create_role_option_list alter_role_option_list
				schema_element_list database_option_list
				alter_database_option_list extension_option_list
				extension_update_list wrapper_function_list
				opt_wrapper_functions opt_options_clause option_pair_list
				options_change_clause option_change_list setting_value_list
				transaction_mode_list opt_transaction_modes constraint_set
%type <str>		opt_schema_name opt_in_database opt_owner option_key
				option_text opt_server_type server_version opt_server_version
				mapping_role setting_name isolation_level opt_encoding
				opt_notify_payload opt_cluster_index
%type <ival>	deferral_mode opt_full opt_freeze vacuum_option_list
				vacuum_option reindex_target_kind opt_force

%%

create_role_stmt:
			CREATE ROLE role_name opt_with create_role_option_list
				{ $$ = make_create_role(ROLESTMT_ROLE, $3, $5); }
		;

create_user_stmt:
			CREATE USER role_name opt_with create_role_option_list
				{ $$ = make_create_role(ROLESTMT_USER, $3, $5); }
		;

create_group_stmt:
			CREATE GROUP role_name opt_with create_role_option_list
				{ $$ = make_create_role(ROLESTMT_GROUP, $3, $5); }
		;

create_role_option_list:
			create_role_option_list create_role_option	{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

alter_role_option_list:
			alter_role_option_list alter_role_option	{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

alter_role_option:
			PASSWORD string
				{ $$ = (Node *) makeDefElem(pstrdup("password"), (Node *) makeString($2)); }
			| PASSWORD NULL
				{ $$ = (Node *) makeDefElem(pstrdup("password"), nullptr); }
			| ENCRYPTED PASSWORD string
				{ $$ = (Node *) makeDefElem(pstrdup("encryptedPassword"), (Node *) makeString($3)); }
			| UNENCRYPTED PASSWORD string
				{ $$ = (Node *) makeDefElem(pstrdup("unencryptedPassword"), (Node *) makeString($3)); }
			| INHERIT
				{ $$ = (Node *) makeDefElem(pstrdup("inherit"), (Node *) makeInteger(1)); }
			| CONNECTION LIMIT signed_integer
				{ $$ = (Node *) makeDefElem(pstrdup("connectionlimit"), (Node *) makeInteger($3)); }
			| VALID UNTIL string
				{ $$ = (Node *) makeDefElem(pstrdup("validUntil"), (Node *) makeString($3)); }
			| USER role_name_list
				{ $$ = (Node *) makeDefElem(pstrdup("rolemembers"), (Node *) $2); }
			| IDENTIFIER
				{ $$ = (Node *) make_role_flag_option($1, @1, yyscanner); }
		;

create_role_option:
			alter_role_option						{ $$ = $1; }
			| SYSID integer
				{ $$ = (Node *) makeDefElem(pstrdup("sysid"), (Node *) makeInteger($2)); }
			| ADMIN role_name_list
				{ $$ = (Node *) makeDefElem(pstrdup("adminmembers"), (Node *) $2); }
			| ROLE role_name_list
				{ $$ = (Node *) makeDefElem(pstrdup("rolemembers"), (Node *) $2); }
			| IN ROLE role_name_list
				{ $$ = (Node *) makeDefElem(pstrdup("addroleto"), (Node *) $3); }
			| IN GROUP role_name_list
				{ $$ = (Node *) makeDefElem(pstrdup("addroleto"), (Node *) $3); }
		;

alter_role_stmt:
			ALTER ROLE role_name opt_with alter_role_option_list
				{ $$ = make_alter_role($3, $5, +1); }
		;

alter_user_stmt:
			ALTER USER role_name opt_with alter_role_option_list
				{ $$ = make_alter_role($3, $5, +1); }
		;

alter_role_set_stmt:
			ALTER ROLE role_name opt_in_database set_or_reset
				{ $$ = make_alter_role_setting($3, $4, $5); }
			| ALTER ROLE ALL opt_in_database set_or_reset
				{ $$ = make_alter_role_setting(nullptr, $4, $5); }
		;

alter_user_set_stmt:
			ALTER USER role_name set_or_reset
				{ $$ = make_alter_role_setting($3, nullptr, $4); }
		;

opt_in_database:
			%empty								{ $$ = nullptr; }
			| IN DATABASE db_name					{ $$ = $3; }
		;

alter_group_stmt:
			ALTER GROUP role_name add_or_drop USER role_name_list
				{
					$$ = make_alter_role($3,
										 list1(makeDefElem(pstrdup("rolemembers"),
																  (Node *) $6)),
										 $4);
				}
		;

drop_role_stmt:
			DROP ROLE role_name_list				{ $$ = make_drop_roles($3, false); }
			| DROP ROLE IF EXISTS role_name_list	{ $$ = make_drop_roles($5, true); }
		;

drop_user_stmt:
			DROP USER role_name_list				{ $$ = make_drop_roles($3, false); }
			| DROP USER IF EXISTS role_name_list	{ $$ = make_drop_roles($5, true); }
		;

drop_group_stmt:
			DROP GROUP role_name_list				{ $$ = make_drop_roles($3, false); }
			| DROP GROUP IF EXISTS role_name_list	{ $$ = make_drop_roles($5, true); }
		;

create_schema_stmt:
			CREATE SCHEMA opt_schema_name AUTHORIZATION role_name schema_element_list
				{ $$ = make_create_schema($3 ? $3 : $5, $5, $6, false, @6, yyscanner); }
			| CREATE SCHEMA identifier_word schema_element_list
				{ $$ = make_create_schema($3, nullptr, $4, false, @4, yyscanner); }
			| CREATE SCHEMA IF NOT EXISTS opt_schema_name AUTHORIZATION role_name
			schema_element_list
				{ $$ = make_create_schema($6 ? $6 : $8, $8, $9, true, @9, yyscanner); }
			| CREATE SCHEMA IF NOT EXISTS identifier_word schema_element_list
				{ $$ = make_create_schema($6, nullptr, $7, true, @7, yyscanner); }
		;

opt_schema_name:
			identifier_word							{ $$ = $1; }
			| %empty							{ $$ = nullptr; }
		;

schema_element_list:
			schema_element_list schema_element
				{
					/* the list is located at its first element, for the
					 * IF NOT EXISTS check of CREATE SCHEMA */
					if ($1 == NIL)
						@$ = @2;
					$$ = lappend($1, $2);
				}
			| %empty							{ $$ = NIL; }
		;

schema_element:
			create_table_stmt						{ $$ = $1; }
			| create_index_stmt						{ $$ = $1; }
			| create_sequence_stmt					{ $$ = $1; }
			| create_trigger_stmt					{ $$ = $1; }
			| grant_stmt							{ $$ = $1; }
			| create_view_stmt						{ $$ = $1; }
		;

create_database_stmt:
			CREATE DATABASE db_name opt_with database_option_list
				{
					CreateDatabaseDefStmt *n = makeNode(CreateDatabaseDefStmt);

					n->database_name = $3;
					n->options = $5;
					$$ = (Node *) n;
				}
		;

database_option_list:
			database_option_list database_option	{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

database_option:
			TABLESPACE opt_equals object_name
				{ $$ = (Node *) makeDefElem(pstrdup("tablespace"), (Node *) makeString($3)); }
			| TABLESPACE opt_equals DEFAULT
				{ $$ = (Node *) makeDefElem(pstrdup("tablespace"), nullptr); }
			| LOCATION opt_equals string
				{ $$ = (Node *) makeDefElem(pstrdup("location"), (Node *) makeString($3)); }
			| LOCATION opt_equals DEFAULT
				{ $$ = (Node *) makeDefElem(pstrdup("location"), nullptr); }
			| TEMPLATE opt_equals object_name
				{ $$ = (Node *) makeDefElem(pstrdup("template"), (Node *) makeString($3)); }
			| TEMPLATE opt_equals DEFAULT
				{ $$ = (Node *) makeDefElem(pstrdup("template"), nullptr); }
			| ENCODING opt_equals string
				{ $$ = (Node *) makeDefElem(pstrdup("encoding"), (Node *) makeString($3)); }
			| ENCODING opt_equals integer
				{ $$ = (Node *) makeDefElem(pstrdup("encoding"), (Node *) makeInteger($3)); }
			| ENCODING opt_equals DEFAULT
				{ $$ = (Node *) makeDefElem(pstrdup("encoding"), nullptr); }
			| LC_COLLATE opt_equals string
				{ $$ = (Node *) makeDefElem(pstrdup("lc_collate"), (Node *) makeString($3)); }
			| LC_COLLATE opt_equals DEFAULT
				{ $$ = (Node *) makeDefElem(pstrdup("lc_collate"), nullptr); }
			| LC_CTYPE opt_equals string
				{ $$ = (Node *) makeDefElem(pstrdup("lc_ctype"), (Node *) makeString($3)); }
			| LC_CTYPE opt_equals DEFAULT
				{ $$ = (Node *) makeDefElem(pstrdup("lc_ctype"), nullptr); }
			| CONNECTION LIMIT opt_equals signed_integer
				{ $$ = (Node *) makeDefElem(pstrdup("connectionlimit"), (Node *) makeInteger($4)); }
			| OWNER opt_equals object_name
				{ $$ = (Node *) makeDefElem(pstrdup("owner"), (Node *) makeString($3)); }
			| OWNER opt_equals DEFAULT
				{ $$ = (Node *) makeDefElem(pstrdup("owner"), nullptr); }
		;

opt_equals:
			'='
			| %empty
		;

alter_database_stmt:
			ALTER DATABASE db_name opt_with alter_database_option_list
				{ $$ = make_alter_database($3, $5); }
			| ALTER DATABASE db_name SET TABLESPACE object_name
				{
					$$ = make_alter_database($3,
											 list1(makeDefElem(pstrdup("tablespace"),
																	  (Node *) makeString($6))));
				}
		;

alter_database_option_list:
			alter_database_option_list alter_database_option { $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

alter_database_option:
			CONNECTION LIMIT opt_equals signed_integer
				{ $$ = (Node *) makeDefElem(pstrdup("connectionlimit"), (Node *) makeInteger($4)); }
		;

alter_database_set_stmt:
			ALTER DATABASE db_name set_or_reset
				{
					AlterDatabaseSettingStmt *n = makeNode(AlterDatabaseSettingStmt);

					n->database_name = $3;
					n->setting = (SetVariableStmt *) $4;
					$$ = (Node *) n;
				}
		;

drop_database_stmt:
			DROP DATABASE db_name
				{
					DropDatabaseByNameStmt *n = makeNode(DropDatabaseByNameStmt);

					n->database_name = $3;
					$$ = (Node *) n;
				}
			| DROP DATABASE IF EXISTS db_name
				{
					DropDatabaseByNameStmt *n = makeNode(DropDatabaseByNameStmt);

					n->database_name = $5;
					n->if_exists = true;
					$$ = (Node *) n;
				}
		;

create_tablespace_stmt:
			CREATE TABLESPACE object_name opt_owner LOCATION string
				{
					CreateTablespaceDefStmt *n = makeNode(CreateTablespaceDefStmt);

					n->tablespace_name = $3;
					n->owner_name = $4;
					n->location = $6;
					$$ = (Node *) n;
				}
		;

opt_owner:
			OWNER object_name						{ $$ = $2; }
			| %empty							{ $$ = nullptr; }
		;

create_extension_stmt:
			CREATE EXTENSION object_name opt_with extension_option_list
				{ $$ = make_create_extension($3, false, $5); }
			| CREATE EXTENSION IF NOT EXISTS object_name opt_with extension_option_list
				{ $$ = make_create_extension($6, true, $8); }
		;

extension_option_list:
			extension_option_list extension_option	{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

extension_option:
			SCHEMA object_name
				{ $$ = (Node *) makeDefElem(pstrdup("schema"), (Node *) makeString($2)); }
			| VERSION word_or_string
				{ $$ = (Node *) makeDefElem(pstrdup("new_version"), (Node *) makeString($2)); }
			| FROM word_or_string
				{ $$ = (Node *) makeDefElem(pstrdup("old_version"), (Node *) makeString($2)); }
		;

alter_extension_stmt:
			ALTER EXTENSION object_name UPDATE extension_update_list
				{
					AlterExtensionStmt *n = makeNode(AlterExtensionStmt);

					n->extension_name = $3;
					n->options = $5;
					$$ = (Node *) n;
				}
		;

extension_update_list:
			extension_update_list extension_update_option { $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

extension_update_option:
			TO word_or_string
				{ $$ = (Node *) makeDefElem(pstrdup("new_version"), (Node *) makeString($2)); }
		;

create_wrapper_stmt:
			CREATE FOREIGN DATA WRAPPER object_name opt_wrapper_functions
			opt_options_clause
				{
					CreateForeignDataWrapperDefStmt *n =
						makeNode(CreateForeignDataWrapperDefStmt);

					n->wrapper_name = $5;
					n->function_options = $6;
					n->options = $7;
					$$ = (Node *) n;
				}
		;

wrapper_function:
			HANDLER handler_reference
				{ $$ = (Node *) makeDefElem(pstrdup("handler"), (Node *) $2); }
			| NO HANDLER
				{ $$ = (Node *) makeDefElem(pstrdup("handler"), nullptr); }
			| VALIDATOR handler_reference
				{ $$ = (Node *) makeDefElem(pstrdup("validator"), (Node *) $2); }
			| NO VALIDATOR
				{ $$ = (Node *) makeDefElem(pstrdup("validator"), nullptr); }
		;

wrapper_function_list:
			wrapper_function						{ $$ = list1($1); }
			| wrapper_function_list wrapper_function { $$ = lappend($1, $2); }
		;

opt_wrapper_functions:
			wrapper_function_list					{ $$ = $1; }
			| %empty							{ $$ = NIL; }
		;

alter_wrapper_stmt:
			ALTER FOREIGN DATA WRAPPER object_name opt_wrapper_functions
			options_change_clause
				{ $$ = make_alter_wrapper($5, $6, $7); }
			| ALTER FOREIGN DATA WRAPPER object_name wrapper_function_list
				{ $$ = make_alter_wrapper($5, $6, NIL); }
		;

opt_options_clause:
			OPTIONS '(' option_pair_list ')'		{ $$ = $3; }
			| %empty							{ $$ = NIL; }
		;

option_pair_list:
			option_pair								{ $$ = list1($1); }
			| option_pair_list ',' option_pair		{ $$ = lappend($1, $3); }
		;

options_change_clause:
			OPTIONS '(' option_change_list ')'		{ $$ = $3; }
		;

option_change_list:
			option_change							{ $$ = list1($1); }
			| option_change_list ',' option_change	{ $$ = lappend($1, $3); }
		;

option_change:
			option_pair								{ $$ = $1; }
			| SET option_pair
				{
					((DefElem *) $2)->defaction = DEFELEM_SET;
					$$ = $2;
				}
			| ADD option_pair
				{
					((DefElem *) $2)->defaction = DEFELEM_ADD;
					$$ = $2;
				}
			| DROP option_key
				{ $$ = (Node *) makeDefElemExtended(nullptr, $2, nullptr, DEFELEM_DROP); }
		;

option_pair:
			option_key option_text
				{ $$ = (Node *) makeDefElem($1, (Node *) makeString($2)); }
		;

option_key:
			label_word								{ $$ = $1; }
		;

option_text:
			string									{ $$ = $1; }
		;

create_server_stmt:
			CREATE SERVER object_name opt_server_type opt_server_version FOREIGN
			DATA WRAPPER object_name opt_options_clause
				{
					CreateForeignServerDefStmt *n = makeNode(CreateForeignServerDefStmt);

					n->server_name = $3;
					n->server_type = $4;
					n->server_version = $5;
					n->wrapper_name = $9;
					n->options = $10;
					$$ = (Node *) n;
				}
		;

opt_server_type:
			TYPE string								{ $$ = $2; }
			| %empty							{ $$ = nullptr; }
		;

server_version:
			VERSION string							{ $$ = $2; }
			| VERSION NULL							{ $$ = nullptr; }
		;

opt_server_version:
			server_version							{ $$ = $1; }
			| %empty							{ $$ = nullptr; }
		;

alter_server_stmt:
			ALTER SERVER object_name server_version options_change_clause
				{ $$ = make_alter_server($3, $4, true, $5); }
			| ALTER SERVER object_name server_version
				{ $$ = make_alter_server($3, $4, true, NIL); }
			| ALTER SERVER object_name options_change_clause
				{ $$ = make_alter_server($3, nullptr, false, $4); }
		;

create_user_mapping_stmt:
			CREATE USER MAPPING FOR mapping_role SERVER object_name
			opt_options_clause
				{
					CreateUserMappingDefStmt *n = makeNode(CreateUserMappingDefStmt);

					n->user_name = $5;
					n->server_name = $7;
					n->options = $8;
					$$ = (Node *) n;
				}
		;

mapping_role:
			CURRENT_USER							{ $$ = pstrdup("current_user"); }
			| USER									{ $$ = pstrdup("current_user"); }
			| role_name
				{ $$ = strcmp($1, "public") == 0 ? nullptr : $1; }
		;

drop_user_mapping_stmt:
			DROP USER MAPPING FOR mapping_role SERVER object_name
				{ $$ = make_drop_user_mapping($5, $7, false); }
			| DROP USER MAPPING IF EXISTS FOR mapping_role SERVER object_name
				{ $$ = make_drop_user_mapping($7, $9, true); }
		;

alter_user_mapping_stmt:
			ALTER USER MAPPING FOR mapping_role SERVER object_name
			options_change_clause
				{
					AlterUserMappingOptionsStmt *n = makeNode(AlterUserMappingOptionsStmt);

					n->user_name = $5;
					n->server_name = $7;
					n->options = $8;
					$$ = (Node *) n;
				}
		;

set_stmt:
			SET set_body
				{
					((SetVariableStmt *) $2)->is_local = false;
					$$ = $2;
				}
			| SET LOCAL set_body
				{
					((SetVariableStmt *) $3)->is_local = true;
					$$ = $3;
				}
			| SET SESSION set_body
				{
					((SetVariableStmt *) $3)->is_local = false;
					$$ = $3;
				}
		;

set_body:
			TRANSACTION transaction_mode_list
				{ $$ = make_set(VAR_SET_MULTI, "TRANSACTION", $2); }
			| SESSION CHARACTERISTICS AS TRANSACTION transaction_mode_list
				{ $$ = make_set(VAR_SET_MULTI, "SESSION CHARACTERISTICS", $5); }
			| set_variable_body						{ $$ = $1; }
		;

set_variable_body:
			setting_name TO setting_value_list
				{ $$ = make_set(VAR_SET_VALUE, $1, $3); }
			| setting_name '=' setting_value_list
				{ $$ = make_set(VAR_SET_VALUE, $1, $3); }
			| setting_name TO DEFAULT
				{ $$ = make_set(VAR_SET_DEFAULT, $1, NIL); }
			| setting_name '=' DEFAULT
				{ $$ = make_set(VAR_SET_DEFAULT, $1, NIL); }
			| setting_name FROM CURRENT
				{ $$ = make_set(VAR_SET_CURRENT, $1, NIL); }
			| TIME ZONE zone_value
				{
					if ($3 != nullptr)
						$$ = make_set(VAR_SET_VALUE, "timezone", list1($3));
					else
						$$ = make_set(VAR_SET_DEFAULT, "timezone", NIL);
				}
			| CATALOG string
				{
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("current database cannot be changed"),
							 scanner_errposition(@2, yyscanner)));
				}
			| SCHEMA string
				{
					$$ = make_set(VAR_SET_VALUE, "search_path",
								  list1(build_string_constant($2, @2)));
				}
			| NAMES opt_encoding
				{
					if ($2 != nullptr)
						$$ = make_set(VAR_SET_VALUE, "client_encoding",
									  list1(build_string_constant($2, @2)));
					else
						$$ = make_set(VAR_SET_DEFAULT, "client_encoding", NIL);
				}
			| ROLE word_or_string
				{
					$$ = make_set(VAR_SET_VALUE, "role",
								  list1(build_string_constant($2, @2)));
				}
			| SESSION AUTHORIZATION word_or_string
				{
					$$ = make_set(VAR_SET_VALUE, "session_authorization",
								  list1(build_string_constant($3, @3)));
				}
			| SESSION AUTHORIZATION DEFAULT
				{ $$ = make_set(VAR_SET_DEFAULT, "session_authorization", NIL); }
			| XML OPTION document_or_content
				{
					$$ = make_set(VAR_SET_VALUE, "xmloption",
								  list1(build_string_constant(pstrdup($3 == XMLOPTION_DOCUMENT ? "DOCUMENT" : "CONTENT"), @3)));
				}
			| TRANSACTION SNAPSHOT string
				{
					$$ = make_set(VAR_SET_MULTI, "TRANSACTION SNAPSHOT",
								  list1(build_string_constant($3, @3)));
				}
		;

setting_name:
			identifier_word							{ $$ = $1; }
			| setting_name '.' identifier_word		{ $$ = join_setting_name($1, $3); }
		;

setting_value_list:
			setting_value							{ $$ = list1($1); }
			| setting_value_list ',' setting_value	{ $$ = lappend($1, $3); }
		;

setting_value:
			flag_word								{ $$ = build_string_constant($1, @1); }
			| number_literal						{ $$ = build_constant_from_value((Value *) $1, @1); }
		;

isolation_level:
			READ UNCOMMITTED						{ $$ = pstrdup("read uncommitted"); }
			| READ COMMITTED						{ $$ = pstrdup("read committed"); }
			| REPEATABLE READ						{ $$ = pstrdup("repeatable read"); }
			| SERIALIZABLE							{ $$ = pstrdup("serializable"); }
		;

zone_value:
			string									{ $$ = build_string_constant($1, @1); }
			| IDENTIFIER							{ $$ = build_string_constant($1, @1); }
			| interval_word string opt_interval_fields
				{
					TypeName *t = (TypeName *) $1;

					check_zone_interval_fields($3, @3, yyscanner);
					t->typmods = $3;
					$$ = build_cast_string_constant($2, @2, t);
				}
			| interval_word '(' integer ')' string opt_interval_fields
				{
					TypeName *t = (TypeName *) $1;

					check_zone_interval_fields($6, @6, yyscanner);
					t->typmods = interval_precision_modifiers($6, $3, @3, @1, yyscanner);
					$$ = build_cast_string_constant($5, @5, t);
				}
			| number_literal						{ $$ = build_constant_from_value((Value *) $1, @1); }
			| DEFAULT								{ $$ = nullptr; }
			| LOCAL									{ $$ = nullptr; }
		;

opt_encoding:
			string									{ $$ = $1; }
			| DEFAULT								{ $$ = nullptr; }
			| %empty							{ $$ = nullptr; }
		;

reset_stmt:
			RESET setting_name						{ $$ = make_set(VAR_RESET, $2, NIL); }
			| RESET TIME ZONE						{ $$ = make_set(VAR_RESET, "timezone", NIL); }
			| RESET TRANSACTION ISOLATION LEVEL
				{ $$ = make_set(VAR_RESET, "transaction_isolation", NIL); }
			| RESET SESSION AUTHORIZATION
				{ $$ = make_set(VAR_RESET, "session_authorization", NIL); }
			| RESET ALL								{ $$ = make_set(VAR_RESET_ALL, nullptr, NIL); }
		;

set_or_reset:
			SET set_body							{ $$ = $2; }
			| reset_stmt							{ $$ = $1; }
		;

routine_set_or_reset:
			SET set_variable_body					{ $$ = $2; }
			| reset_stmt							{ $$ = $1; }
		;

show_stmt:
			SHOW setting_name						{ $$ = make_show($2); }
			| SHOW TIME ZONE						{ $$ = make_show(pstrdup("timezone")); }
			| SHOW TRANSACTION ISOLATION LEVEL		{ $$ = make_show(pstrdup("transaction_isolation")); }
			| SHOW SESSION AUTHORIZATION			{ $$ = make_show(pstrdup("session_authorization")); }
			| SHOW ALL								{ $$ = make_show(pstrdup("all")); }
		;

set_constraints_stmt:
			SET CONSTRAINTS constraint_set deferral_mode
				{
					SetConstraintsModeStmt *n = makeNode(SetConstraintsModeStmt);

					n->constraints = $3;
					n->deferred = $4;
					$$ = (Node *) n;
				}
		;

constraint_set:
			ALL										{ $$ = NIL; }
			| relation_name_list					{ $$ = $1; }
		;

deferral_mode:
			DEFERRED								{ $$ = true; }
			| IMMEDIATE								{ $$ = false; }
		;

checkpoint_stmt:
			CHECKPOINT								{ $$ = (Node *) makeNode(CheckpointRequestStmt); }
		;

discard_stmt:
			DISCARD ALL								{ $$ = make_discard(DISCARD_ALL); }
			| DISCARD TEMP							{ $$ = make_discard(DISCARD_TEMP); }
			| DISCARD TEMPORARY						{ $$ = make_discard(DISCARD_TEMP); }
			| DISCARD PLANS							{ $$ = make_discard(DISCARD_PLANS); }
		;

transaction_stmt:
			ABORT opt_work
				{ $$ = make_transaction(TRANS_STMT_ROLLBACK, NIL, nullptr); }
			| BEGIN opt_work opt_transaction_modes
				{ $$ = make_transaction(TRANS_STMT_BEGIN, $3, nullptr); }
			| START TRANSACTION opt_transaction_modes
				{ $$ = make_transaction(TRANS_STMT_START, $3, nullptr); }
			| COMMIT opt_work
				{ $$ = make_transaction(TRANS_STMT_COMMIT, NIL, nullptr); }
			| END opt_work
				{ $$ = make_transaction(TRANS_STMT_COMMIT, NIL, nullptr); }
			| ROLLBACK opt_work
				{ $$ = make_transaction(TRANS_STMT_ROLLBACK, NIL, nullptr); }
			| SAVEPOINT identifier_word
				{ $$ = make_transaction(TRANS_STMT_SAVEPOINT, savepoint_option($2), nullptr); }
			| RELEASE SAVEPOINT identifier_word
				{ $$ = make_transaction(TRANS_STMT_RELEASE, savepoint_option($3), nullptr); }
			| RELEASE identifier_word
				{ $$ = make_transaction(TRANS_STMT_RELEASE, savepoint_option($2), nullptr); }
			| ROLLBACK opt_work TO SAVEPOINT identifier_word
				{ $$ = make_transaction(TRANS_STMT_ROLLBACK_TO, savepoint_option($5), nullptr); }
			| ROLLBACK opt_work TO identifier_word
				{ $$ = make_transaction(TRANS_STMT_ROLLBACK_TO, savepoint_option($4), nullptr); }
			| PREPARE TRANSACTION string
				{ $$ = make_transaction(TRANS_STMT_PREPARE, NIL, $3); }
			| COMMIT PREPARED string
				{ $$ = make_transaction(TRANS_STMT_COMMIT_PREPARED, NIL, $3); }
			| ROLLBACK PREPARED string
				{ $$ = make_transaction(TRANS_STMT_ROLLBACK_PREPARED, NIL, $3); }
		;

opt_work:
			WORK
			| TRANSACTION
			| %empty
		;

transaction_mode:
			ISOLATION LEVEL isolation_level
				{
					$$ = (Node *) makeDefElem(pstrdup("transaction_isolation"),
											  build_string_constant($3, @1));
				}
			| READ ONLY
				{
					$$ = (Node *) makeDefElem(pstrdup("transaction_read_only"),
											  build_integer_constant(1, @1));
				}
			| READ WRITE
				{
					$$ = (Node *) makeDefElem(pstrdup("transaction_read_only"),
											  build_integer_constant(0, @1));
				}
			| DEFERRABLE
				{
					$$ = (Node *) makeDefElem(pstrdup("transaction_deferrable"),
											  build_integer_constant(1, @1));
				}
			| NOT DEFERRABLE
				{
					$$ = (Node *) makeDefElem(pstrdup("transaction_deferrable"),
											  build_integer_constant(0, @1));
				}
		;

transaction_mode_list:
			transaction_mode						{ $$ = list1($1); }
			| transaction_mode_list ',' transaction_mode { $$ = lappend($1, $3); }
			| transaction_mode_list transaction_mode { $$ = lappend($1, $2); }
		;

opt_transaction_modes:
			transaction_mode_list					{ $$ = $1; }
			| %empty							{ $$ = NIL; }
		;

notify_stmt:
			NOTIFY identifier_word opt_notify_payload
				{
					NotifyChannelStmt *n = makeNode(NotifyChannelStmt);

					n->conditionname = $2;
					n->payload = $3;
					$$ = (Node *) n;
				}
		;

opt_notify_payload:
			',' string								{ $$ = $2; }
			| %empty							{ $$ = nullptr; }
		;

listen_stmt:
			LISTEN identifier_word
				{
					ListenChannelStmt *n = makeNode(ListenChannelStmt);

					n->channel = $2;
					$$ = (Node *) n;
				}
		;

unlisten_stmt:
			UNLISTEN identifier_word
				{
					UnlistenChannelStmt *n = makeNode(UnlistenChannelStmt);

					n->channel = $2;
					$$ = (Node *) n;
				}
			| UNLISTEN '*'
				{ $$ = (Node *) makeNode(UnlistenChannelStmt); }
		;

load_stmt:
			LOAD library_file
				{
					LoadLibraryStmt *n = makeNode(LoadLibraryStmt);

					n->file_name = $2;
					$$ = (Node *) n;
				}
		;

vacuum_stmt:
			VACUUM opt_full opt_freeze opt_verbose
				{ $$ = make_vacuum(VACOPT_VACUUM | $2 | ($4 ? VACOPT_VERBOSE : 0), $3, nullptr, NIL); }
			| VACUUM opt_full opt_freeze opt_verbose relation_name
				{ $$ = make_vacuum(VACOPT_VACUUM | $2 | ($4 ? VACOPT_VERBOSE : 0), $3, (RangeVar *) $5, NIL); }
			| VACUUM opt_full opt_freeze opt_verbose analyze_stmt
				{
					VacuumAnalyzeStmt *n = (VacuumAnalyzeStmt *) $5;

					n->option_bits |= VACOPT_VACUUM | $2 | ($4 ? VACOPT_VERBOSE : 0);
					set_freeze_ages(n, $3);
					$$ = (Node *) n;
				}
			| VACUUM '(' vacuum_option_list ')'
				{
					$$ = make_vacuum(VACOPT_VACUUM | $3, ($3 & VACOPT_FREEZE) != 0,
									 nullptr, NIL);
				}
			| VACUUM '(' vacuum_option_list ')' relation_name opt_column_name_list
				{
					int			options = VACOPT_VACUUM | $3;

					if ($6 != NIL)
						options |= VACOPT_ANALYZE;
					$$ = make_vacuum(options, ($3 & VACOPT_FREEZE) != 0,
									 (RangeVar *) $5, $6);
				}
		;

vacuum_option_list:
			vacuum_option							{ $$ = $1; }
			| vacuum_option_list ',' vacuum_option	{ $$ = $1 | $3; }
		;

vacuum_option:
			analyze_word							{ $$ = VACOPT_ANALYZE; }
			| VERBOSE								{ $$ = VACOPT_VERBOSE; }
			| FREEZE								{ $$ = VACOPT_FREEZE; }
			| FULL									{ $$ = VACOPT_FULL; }
		;

analyze_stmt:
			analyze_word opt_verbose
				{
					$$ = make_vacuum(VACOPT_ANALYZE | ($2 ? VACOPT_VERBOSE : 0), false,
									 nullptr, NIL);
				}
			| analyze_word opt_verbose relation_name opt_column_name_list
				{
					$$ = make_vacuum(VACOPT_ANALYZE | ($2 ? VACOPT_VERBOSE : 0), false,
									 (RangeVar *) $3, $4);
				}
		;

opt_full:
			FULL									{ $$ = VACOPT_FULL; }
			| %empty							{ $$ = 0; }
		;

opt_freeze:
			FREEZE									{ $$ = true; }
			| %empty							{ $$ = false; }
		;

cluster_stmt:
			CLUSTER opt_verbose relation_name opt_cluster_index
				{ $$ = make_cluster((RangeVar *) $3, $4, $2); }
			| CLUSTER opt_verbose
				{ $$ = make_cluster(nullptr, nullptr, $2); }
			| CLUSTER opt_verbose idx_name ON relation_name
				{ $$ = make_cluster((RangeVar *) $5, $3, $2); }
		;

opt_cluster_index:
			USING idx_name							{ $$ = $2; }
			| %empty							{ $$ = nullptr; }
		;

reindex_stmt:
			REINDEX reindex_target_kind relation_name opt_force
				{
					ReindexObjectStmt *n = makeNode(ReindexObjectStmt);

					n->object_type = (SqlObjectType) $2;
					n->relation = (RangeVar *) $3;
					$$ = (Node *) n;
				}
			| REINDEX SYSTEM object_name opt_force
				{
					ReindexObjectStmt *n = makeNode(ReindexObjectStmt);

					n->object_type = OBJECT_DATABASE;
					n->database_name = $3;
					n->system_catalogs = true;
					n->user_tables = false;
					$$ = (Node *) n;
				}
			| REINDEX DATABASE object_name opt_force
				{
					ReindexObjectStmt *n = makeNode(ReindexObjectStmt);

					n->object_type = OBJECT_DATABASE;
					n->database_name = $3;
					n->system_catalogs = true;
					n->user_tables = true;
					$$ = (Node *) n;
				}
		;

reindex_target_kind:
			INDEX									{ $$ = OBJECT_INDEX; }
			| TABLE									{ $$ = OBJECT_TABLE; }
		;

opt_force:
			FORCE									{ $$ = true; }
			| %empty							{ $$ = false; }
		;
