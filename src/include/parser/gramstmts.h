/*
 * gramstmts.h
 *	  Node builders of the grammar's statement families: data-changing and
 *	  cursor statements, tables and indexes, routines and types, object
 *	  statements and privileges, session and maintenance statements.  They
 *	  keep the actions of those rules to one line each; only the parser's
 *	  own files include this.
 */
#ifndef VQ_PARSER_GRAMSTMTS_H
#define VQ_PARSER_GRAMSTMTS_H

#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/scanner.h"

/*
 * Codes that the grammar writes into statement fields and that the catalog
 * rows of relations, foreign keys and triggers take over unchanged.
 */
#define RELPERSISTENCE_PERMANENT 'p'
#define RELPERSISTENCE_UNLOGGED 'u'
#define RELPERSISTENCE_TEMP 't'

#define FKCONSTR_ACTION_NOACTION 'a'
#define FKCONSTR_ACTION_RESTRICT 'r'
#define FKCONSTR_ACTION_CASCADE 'c'
#define FKCONSTR_ACTION_SETNULL 'n'
#define FKCONSTR_ACTION_SETDEFAULT 'd'
#define FKCONSTR_MATCH_FULL 'f'
#define FKCONSTR_MATCH_PARTIAL 'p'
#define FKCONSTR_MATCH_SIMPLE 's'

/* Trigger timing and event bits: commands/trigger.h. */

/* Data-changing statements and cursors. */
extern ResTarget *build_named_target(char *name, List *indirection, int location,
									 core_yyscan_t yyscanner);
extern Node *make_fetch(FetchDirection direction, int32 count, char *portalname);

/* Tables, constraints, views, indexes. */
extern Node *make_create_table(RangeVar *relation, int persistence, List *elements,
							   List *inherits, TypeName *of_type, List *options,
							   int oncommit, char *tablespace, bool if_not_exists);
extern Node *make_create_foreign_table(RangeVar *relation, List *elements, char *server,
									   List *options, bool if_not_exists);
extern ColumnDef *make_column_definition(char *name, TypeName *type, List *qualifiers,
										 core_yyscan_t yyscanner);
extern Constraint *make_constraint(ConstrType type, int location);
extern int	add_constraint_attribute(int bits, int added, int location,
									 core_yyscan_t yyscanner);
extern Node *make_view(RangeVar *view, int persistence, List *aliases, List *options,
					   Node *query, bool replace, bool check_option);
extern IndexElem *make_index_element(char *column, Node *expr, List *collation,
									 List *opclass, int ordering, int nulls_ordering);
extern Node *make_alter_table(Node *relation, List *commands, SqlObjectType kind,
							  bool if_exists);
extern Node *make_subcommand(AlterTableSubcommandKind kind, char *name, Node *definition);

/* Routines, types, operator classes, triggers. */
extern Node *make_create_function(bool replace, List *name, List *parameters,
								  TypeName *result, List *options, List *with_options);
extern FunctionParameterDef *make_parameter(char *name, TypeName *type, int mode);
extern Node *make_define(SqlObjectType kind, bool old_style, List *names, List *arguments,
						 List *definition);
extern Node *make_alter_enum(List *type_name, char *value, char *neighbour, bool after,
							 bool if_not_exists);
extern Node *make_alter_domain(char action, List *domain, char *name, Node *definition);
extern Node *make_create_cast(Node *source, Node *target, Node *function, int context,
							  bool in_out);
extern OperatorClassMember *make_opclass_member(OpclassItemKind kind, int32 number);
extern Node *make_alter_opfamily(List *family, char *access_method, bool is_drop,
								 List *items);
extern Node *make_alter_ts_config(List *config, List *token_types, List *dictionaries,
								  bool override, bool replace, bool if_exists);
extern List *make_trigger_event(int event, List *columns);
extern Node *make_event_trigger(char *name, char *event, List *filters, List *function);
extern char *integer_text(int32 value);

/* Statements on existing objects, privileges. */
extern List *single_name(char *name);
extern Node *make_drop(SqlObjectType kind, List *objects, List *arguments, int behaviour,
					   bool if_exists, bool concurrent);
extern Node *make_comment(SqlObjectType kind, List *name, List *arguments, char *comment);
extern Node *make_security_label(char *provider, SqlObjectType kind, List *name,
								 List *arguments, char *label);
extern Node *make_rename(SqlObjectType kind, Node *relation, List *object, List *arguments,
						 char *old_name, char *new_name);
extern Node *make_rename_if_exists(SqlObjectType kind, Node *relation, char *new_name);
extern Node *make_rename_member(SqlObjectType kind, SqlObjectType relation_kind,
								Node *relation, char *old_name, char *new_name,
								bool if_exists);
extern Node *make_tablespace_options(char *name, List *options, bool is_reset);
extern Node *make_set_schema(SqlObjectType kind, Node *relation, List *object,
							 List *arguments, char *new_schema, bool if_exists);
extern Node *make_owner(SqlObjectType kind, List *object, List *arguments, char *new_owner);
extern Node *make_extension_member(char *extension, int action, SqlObjectType kind,
								   List *name, List *arguments);
extern Node *make_privilege(char *name, List *columns);
extern Node *make_grant_target(GrantTargetType target, AclObjectType kind, List *objects);
extern Node *make_grant(bool granting, List *privileges, Node *target, List *grantees,
						bool grant_option, int behaviour);
extern Node *make_grantee(char *role);
extern Node *make_grant_role(bool granting, List *roles, List *grantees, bool admin_option,
							 char *grantor, int behaviour);

/* Roles, schemas, databases, foreign servers, settings, maintenance. */
extern Node *make_create_role(RoleStmtType kind, char *name, List *options);
extern DefElem *make_role_flag_option(char *word, int location, core_yyscan_t yyscanner);
extern Node *make_alter_role(char *name, List *options, int action);
extern Node *make_alter_role_setting(char *role, char *database, Node *setting);
extern Node *make_drop_roles(List *roles, bool if_exists);
extern Node *make_create_schema(char *name, char *owner, List *elements, bool if_not_exists,
								int elements_location, core_yyscan_t yyscanner);
extern Node *make_alter_database(char *name, List *options);
extern Node *make_create_extension(char *name, bool if_not_exists, List *options);
extern Node *make_alter_wrapper(char *name, List *functions, List *options);
extern Node *make_alter_server(char *name, char *version, bool version_given, List *options);
extern Node *make_drop_user_mapping(char *user, char *server, bool if_exists);
extern Node *make_set(VariableSetKind kind, const char *name, List *arguments);
extern char *join_setting_name(const char *left, const char *right);
extern void check_zone_interval_fields(List *fields, int location, core_yyscan_t yyscanner);
extern Node *make_show(char *name);
extern Node *make_discard(DiscardMode mode);
extern Node *make_transaction(TransactionStmtKind kind, List *options, char *gid);
extern List *savepoint_option(char *name);
extern Node *make_vacuum(int options, bool freeze, RangeVar *relation, List *columns);
extern void set_freeze_ages(VacuumAnalyzeStmt *stmt, bool freeze);
extern Node *make_cluster(RangeVar *relation, char *index, bool verbose);

#endif /* VQ_PARSER_GRAMSTMTS_H */
