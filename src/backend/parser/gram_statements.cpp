/*
 * gram_statements.cpp
 *	  Node builders of the grammar's statement families (parser/gramstmts.h).
 *	  Each builds one raw statement record, zero-filled in the current memory
 *	  context, from the values of one rule; the checks the grammar makes on
 *	  the way (constraint attributes, role options, schema elements, time
 *	  zone intervals) raise their errors here, positioned at the text.
 */
#include "vortaq.h"

#include <cstdio>
#include <cstring>

#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "parser/gramparse.h"
#include "parser/gramstmts.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/palloc.h"


ResTarget *
build_named_target(char *name, List *indirection, int location, core_yyscan_t yyscanner)
{
	// val stays null here, so whoever pairs the target with a value has to set it afterwards.
	ResTarget  *n = makeNode(ResTarget);

	n->name = name;
	n->indirection = verify_accessors(indirection, yyscanner);
	n->location = location;
	return n;
}

Node *
make_fetch(FetchDirection direction, int32 count, char *portalname)
{
	FetchMoveStmt *n = makeNode(FetchMoveStmt);

	n->direction = direction;
	// The count is stored without a check of its sign or range and has to be read together with
	// direction.
	n->count = count;
	n->portalname = portalname;
	return (Node *) n;
}

Node *
make_create_table(RangeVar *relation, int persistence, List *elements, List *inherits,
				  TypeName *of_type, List *options, int oncommit, char *tablespace,
				  bool if_not_exists)
{
	CreateStmt *n = makeNode(CreateStmt);

	// Overwrites the persistence that the name builder put in the RangeVar. The int is narrowed to
	// the one-character code without a check, so the caller must pass a valid one.
	relation->relpersistence = (char) persistence;
	n->relation = relation;
	n->tableElts = elements;
	n->inhRelations = inherits;
	n->ofTypename = of_type;
	n->options = options;
	n->oncommit = (OnCommitBehaviour) oncommit;
	n->tablespacename = tablespace;
	n->if_not_exists = if_not_exists;
	return (Node *) n;
}

Node *
make_create_foreign_table(RangeVar *relation, List *elements, char *server, List *options,
						  bool if_not_exists)
{
	CreateForeignTableStmt *n = makeNode(CreateForeignTableStmt);

	// There is no persistence argument for foreign tables, so the field is set to permanent
	// whatever the RangeVar held.
	relation->relpersistence = RELPERSISTENCE_PERMANENT;
	n->relation = relation;
	n->tableElts = elements;
	n->if_not_exists = if_not_exists;
	n->servername = server;
	n->options = options;
	return (Node *) n;
}

ColumnDef *
make_column_definition(char *name, TypeName *type, List *qualifiers, core_yyscan_t yyscanner)
{
	ColumnDef  *n = makeNode(ColumnDef);
	CollateClause *collate = nullptr;

	n->colname = name;
	n->typeName = type;
	// Marks the column as defined by this table itself rather than merely inherited from a parent.
	n->is_local = true;
	// The constraints go straight into the node and the COLLATE clause into the local variable. A
	// second COLLATE raises an error in there; without qualifiers the results are NIL and null.
	SplitColQualList(qualifiers, &n->constraints, &collate, yyscanner);
	n->collClause = collate;
	return n;
}

Constraint *
make_constraint(ConstrType type, int location)
{
	// The other fields stay zero, so the caller adds whatever its constraint type needs, such as
	// keys, an expression or the flags that processCASbits delivers.
	Constraint *n = makeNode(Constraint);

	n->contype = type;
	n->location = location;
	return n;
}

/* Adds one attribute to a constraint's attribute bits, refusing contradictions. */
int
add_constraint_attribute(int bits, int added, int location, core_yyscan_t yyscanner)
{
	// The attributes are added one at a time, and the combined bits are tested on each call, so a
	// clash is reported at the attribute that completes it, whichever order the two were written
	// in. Repeating an attribute changes nothing.
	int			result = bits | added;

	// Tested before the general conflicts so that this pair gets the more specific message.
	if ((result & CAS_NOT_DEFERRABLE) && (result & CAS_INITIALLY_DEFERRED))
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("constraint declared INITIALLY DEFERRED must be DEFERRABLE"),
				 scanner_errposition(location, yyscanner)));
	// Two pairs exclude each other: DEFERRABLE with NOT DEFERRABLE, and INITIALLY IMMEDIATE with
	// INITIALLY DEFERRED. Having neither of a pair is fine, and processCASbits then leaves the
	// flags false.
	if (((result & CAS_NOT_DEFERRABLE) && (result & CAS_DEFERRABLE)) ||
		((result & CAS_INITIALLY_IMMEDIATE) && (result & CAS_INITIALLY_DEFERRED)))
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("conflicting constraint properties"),
				 scanner_errposition(location, yyscanner)));
	return result;
}

Node *
make_view(RangeVar *view, int persistence, List *aliases, List *options, Node *query,
		  bool replace, bool check_option)
{
	CreateViewDefStmt *n = makeNode(CreateViewDefStmt);

	// Refused before the RangeVar is touched. The option arrives as a plain bool, so the error has
	// no position to point at.
	if (check_option)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("WITH CHECK OPTION is not implemented")));
	view->relpersistence = (char) persistence;
	n->view = view;
	n->column_aliases = aliases;
	n->query = query;
	n->replace = replace;
	n->options = options;
	return (Node *) n;
}

IndexElem *
make_index_element(char *column, Node *expr, List *collation, List *opclass, int ordering,
				   int nulls_ordering)
{
	IndexElem  *n = makeNode(IndexElem);

	// An index element is either a column or an expression, so one of the two is expected to be
	// null; that is not checked here.
	n->name = column;
	n->expr = expr;
	n->collation = collation;
	n->opclass = opclass;
	n->ordering = (SortByDir) ordering;
	n->nulls_ordering = (SortByNulls) nulls_ordering;
	return n;
}

Node *
make_alter_table(Node *relation, List *commands, SqlObjectType kind, bool if_exists)
{
	AlterTableStmt *n = makeNode(AlterTableStmt);

	// The cast is unchecked, so the node must be a RangeVar. The same goes for make_rename and
	// make_set_schema.
	n->relation = (RangeVar *) relation;
	n->commands = commands;
	n->object_type = kind;
	n->if_exists = if_exists;
	return (Node *) n;
}

Node *
make_subcommand(AlterTableSubcommandKind kind, char *name, Node *definition)
{
	AlterTableSubcommand *n = makeNode(AlterTableSubcommand);

	n->kind = kind;
	// What name and definition mean depends on kind, and either can be null where the kind has no
	// use for it.
	n->name = name;
	n->definition = definition;
	return (Node *) n;
}

Node *
make_create_function(bool replace, List *name, List *parameters, TypeName *result,
					 List *options, List *with_options)
{
	CreateFunctionDefStmt *n = makeNode(CreateFunctionDefStmt);

	n->replace = replace;
	n->function_name = name;
	// For RETURNS TABLE, mergeTableFuncParameters supplies this list and
	// table_function_result_type the return type, so the columns are represented in both.
	n->parameters = parameters;
	n->return_type = result;
	n->options = options;
	n->with_options = with_options;
	return (Node *) n;
}

FunctionParameterDef *
make_parameter(char *name, TypeName *type, int mode)
{
	FunctionParameterDef *n = makeNode(FunctionParameterDef);

	n->name = name;
	n->argument_type = type;
	// The mode later decides whether the parameter counts as an input:
	// collect_input_argument_types skips FUNC_PARAM_OUT and FUNC_PARAM_TABLE.
	n->mode = (FunctionParameterMode) mode;
	return n;
}

Node *
make_define(SqlObjectType kind, bool old_style, List *names, List *arguments,
			List *definition)
{
	DefineObjectStmt *n = makeNode(DefineObjectStmt);

	n->object_type = kind;
	// Marks the older aggregate syntax, where the input type is an item of the definition instead
	// of a separate argument list.
	n->old_style = old_style;
	n->names = names;
	n->arguments = arguments;
	n->definition = definition;
	return (Node *) n;
}

Node *
make_alter_enum(List *type_name, char *value, char *neighbour, bool after, bool if_not_exists)
{
	AlterEnumValuesStmt *n = makeNode(AlterEnumValuesStmt);

	n->type_name = type_name;
	n->new_value = value;
	// Null when no BEFORE or AFTER was written; after_neighbour then carries no meaning.
	n->neighbour_value = neighbour;
	n->after_neighbour = after;
	n->if_not_exists = if_not_exists;
	return (Node *) n;
}

Node *
make_alter_domain(char action, List *domain, char *name, Node *definition)
{
	AlterDomainActionStmt *n = makeNode(AlterDomainActionStmt);

	// The action code picks the change, and name and definition serve the changes that need them,
	// so either can be null.
	n->action = action;
	n->domain_name = domain;
	n->name = name;
	n->definition = definition;
	return (Node *) n;
}

Node *
make_create_cast(Node *source, Node *target, Node *function, int context, bool in_out)
{
	CreateCastDefStmt *n = makeNode(CreateCastDefStmt);

	n->source_type = (TypeName *) source;
	n->target_type = (TypeName *) target;
	// Together with in_out this tells three forms apart: a signature means WITH FUNCTION, null
	// with in_out set means WITH INOUT, and null without it means WITHOUT FUNCTION.
	n->function = (FunctionSignature *) function;
	n->context = (CoercionContext) context;
	n->in_out = in_out;
	return (Node *) n;
}

OperatorClassMember *
make_opclass_member(OpclassItemKind kind, int32 number)
{
	OperatorClassMember *n = makeNode(OperatorClassMember);

	n->kind = kind;
	// Read according to kind: a strategy number for an operator, a support number for a function.
	// The caller adds the name and arguments of the member.
	n->number = number;
	return n;
}

Node *
make_alter_opfamily(List *family, char *access_method, bool is_drop, List *items)
{
	AlterOperatorFamilyStmt *n = makeNode(AlterOperatorFamilyStmt);

	n->family_name = family;
	n->access_method = access_method;
	// The same item list serves both directions; this flag says whether the members are removed or
	// added.
	n->is_drop = is_drop;
	n->items = items;
	return (Node *) n;
}

Node *
make_alter_ts_config(List *config, List *token_types, List *dictionaries, bool override,
					 bool replace, bool if_exists)
{
	AlterTextSearchConfigurationStmt *n = makeNode(AlterTextSearchConfigurationStmt);

	n->configuration_name = config;
	n->token_types = token_types;
	n->dictionaries = dictionaries;
	// One record serves several forms of the mapping clause: override tells ALTER MAPPING from ADD
	// MAPPING, and replace says that dictionaries holds the old and the new dictionary.
	n->override = override;
	n->replace = replace;
	n->if_exists = if_exists;
	return (Node *) n;
}

/* A trigger event is the pair (event bit as an Integer, UPDATE OF columns). */
List *
make_trigger_event(int event, List *columns)
{
	// The column list goes in as one element, so the pair has two members even when columns is
	// NIL. UPDATE OF a, b gives (event, (a, b)) and not a list of three.
	return lappend(list1(makeInteger(event)), columns);
}

Node *
make_event_trigger(char *name, char *event, List *filters, List *function)
{
	CreateEventTriggerDefStmt *n = makeNode(CreateEventTriggerDefStmt);

	n->trigger_name = name;
	n->event_name = event;
	n->when_clause = filters;
	n->function_name = function;
	return (Node *) n;
}

char *
integer_text(int32 value)
{
	// Enough for the longest int32, -2147483648, which takes 11 characters and a terminator. The
	// buffer is local, so the text is copied before returning.
	char		buf[16];

	snprintf(buf, sizeof(buf), "%d", value);
	return pstrdup(buf);
}

List *
single_name(char *name)
{
	// Gives a bare word the list form that dotted names have, so objects without a schema fit
	// builders that take a name list, such as make_comment.
	return list1(makeString(name));
}

Node *
make_drop(SqlObjectType kind, List *objects, List *arguments, int behaviour, bool if_exists,
		  bool concurrent)
{
	DropObjectsStmt *n = makeNode(DropObjectsStmt);

	n->objects = objects;
	n->arguments = arguments;
	n->object_type = kind;
	n->drop_behaviour = (DropBehavior) behaviour;
	n->if_exists = if_exists;
	// Stored for whatever kind and behaviour come with it; no combination is refused here.
	n->concurrent = concurrent;
	return (Node *) n;
}

Node *
make_comment(SqlObjectType kind, List *name, List *arguments, char *comment)
{
	CommentOnStmt *n = makeNode(CommentOnStmt);

	n->object_type = kind;
	n->object_name = name;
	n->object_arguments = arguments;
	// Null stands for IS NULL, which removes the comment.
	n->comment = comment;
	return (Node *) n;
}

Node *
make_security_label(char *provider, SqlObjectType kind, List *name, List *arguments,
					char *label)
{
	SecLabelStmt *n = makeNode(SecLabelStmt);

	n->object_type = kind;
	n->object_name = name;
	n->object_arguments = arguments;
	// Null when the statement names no provider. A null label, like a null comment, asks for
	// removal.
	n->provider = provider;
	n->label = label;
	return (Node *) n;
}

Node *
make_rename(SqlObjectType kind, Node *relation, List *object, List *arguments,
			char *old_name, char *new_name)
{
	RenameStmt *n = makeNode(RenameStmt);

	n->object_type = kind;
	// Relations are named through this field, other objects through object_name and
	// object_arguments; the unused side stays null or NIL, as the two wrappers below show.
	n->relation = (RangeVar *) relation;
	n->object_name = object;
	n->object_arguments = arguments;
	n->old_name = old_name;
	n->new_name = new_name;
	return (Node *) n;
}

Node *
make_rename_if_exists(SqlObjectType kind, Node *relation, char *new_name)
{
	// The relation itself is renamed and its present name is in the RangeVar, so there is no old
	// name to pass.
	RenameStmt *n = (RenameStmt *) make_rename(kind, relation, NIL, NIL, nullptr, new_name);

	n->if_exists = true;
	return (Node *) n;
}

Node *
make_rename_member(SqlObjectType kind, SqlObjectType relation_kind, Node *relation,
				   char *old_name, char *new_name, bool if_exists)
{
	// For something inside a relation, such as a column: kind describes the member, relation_kind
	// the relation that holds it, and old_name the member's present name.
	RenameStmt *n = (RenameStmt *) make_rename(kind, relation, NIL, NIL, old_name, new_name);

	n->relation_type = relation_kind;
	n->if_exists = if_exists;
	return (Node *) n;
}

Node *
make_tablespace_options(char *name, List *options, bool is_reset)
{
	AlterTablespaceSettingsStmt *n = makeNode(AlterTablespaceSettingsStmt);

	n->tablespace_name = name;
	n->options = options;
	n->is_reset = is_reset;
	return (Node *) n;
}

Node *
make_set_schema(SqlObjectType kind, Node *relation, List *object, List *arguments,
				char *new_schema, bool if_exists)
{
	AlterObjectSchemaStmt *n = makeNode(AlterObjectSchemaStmt);

	n->object_type = kind;
	n->relation = (RangeVar *) relation;
	n->object_name = object;
	n->object_arguments = arguments;
	n->new_schema = new_schema;
	n->if_exists = if_exists;
	return (Node *) n;
}

Node *
make_owner(SqlObjectType kind, List *object, List *arguments, char *new_owner)
{
	// There is no relation parameter, unlike in make_rename and make_set_schema; the object is
	// identified by its name list and arguments alone.
	AlterOwnerStmt *n = makeNode(AlterOwnerStmt);

	n->object_type = kind;
	n->object_name = object;
	n->object_arguments = arguments;
	n->new_owner = new_owner;
	return (Node *) n;
}

Node *
make_extension_member(char *extension, int action, SqlObjectType kind, List *name,
					  List *arguments)
{
	AlterExtensionContentsStmt *n = makeNode(AlterExtensionContentsStmt);

	n->extension_name = extension;
	n->action = action;
	n->object_type = kind;
	n->object_name = name;
	n->object_arguments = arguments;
	return (Node *) n;
}

Node *
make_privilege(char *name, List *columns)
{
	AccessPriv *n = makeNode(AccessPriv);

	// NIL means that the privilege covers the whole object. A null name together with columns
	// stands for ALL on those columns.
	n->privilege_name = name;
	n->columns = columns;
	return (Node *) n;
}

/* The object part of a GRANT or REVOKE, completed by make_grant. */
Node *
make_grant_target(GrantTargetType target, AclObjectType kind, List *objects)
{
	// The node is half built: until make_grant runs, granting is false from the zero fill and the
	// statement would read as a REVOKE.
	GrantStmt  *n = makeNode(GrantStmt);

	n->targtype = target;
	n->objtype = kind;
	n->objects = objects;
	return (Node *) n;
}

Node *
make_grant(bool granting, List *privileges, Node *target, List *grantees, bool grant_option,
		   int behaviour)
{
	// Fills in the node from make_grant_target and returns that same node, so one target must not
	// be used for two statements.
	GrantStmt  *n = (GrantStmt *) target;

	n->granting = granting;
	n->privileges = privileges;
	n->grantees = grantees;
	// In a REVOKE the same flag stands for GRANT OPTION FOR, which takes back the option and not
	// the privilege.
	n->with_grant_option = grant_option;
	n->drop_behaviour = (DropBehavior) behaviour;
	return (Node *) n;
}

/* PUBLIC is the grantee without a role name. */
Node *
make_grantee(char *role)
{
	GranteeSpec *n = makeNode(GranteeSpec);

	// The text alone decides, so a quoted "public" also becomes the null role name. strcmp needs a
	// real string, so role must not be null.
	n->role_name = strcmp(role, "public") == 0 ? nullptr : role;
	return (Node *) n;
}

Node *
make_grant_role(bool granting, List *roles, List *grantees, bool admin_option, char *grantor,
				int behaviour)
{
	GrantRoleMembershipStmt *n = makeNode(GrantRoleMembershipStmt);

	n->roles_granted = roles;
	n->receiving_roles = grantees;
	n->granting = granting;
	// Stands for WITH ADMIN OPTION in a GRANT and for ADMIN OPTION FOR in a REVOKE.
	n->admin_option = admin_option;
	n->grantor = grantor;
	n->drop_behaviour = (DropBehavior) behaviour;
	return (Node *) n;
}

Node *
make_create_role(RoleStmtType kind, char *name, List *options)
{
	CreateRoleDefStmt *n = makeNode(CreateRoleDefStmt);

	// CREATE ROLE, CREATE USER and CREATE GROUP share this record and are told apart by this
	// field.
	n->statement_kind = kind;
	n->role_name = name;
	n->options = options;
	return (Node *) n;
}

/* The role options written as one bare word, and the option each sets. */
static const struct
{
	// Must be in lower case, since make_role_flag_option compares it exactly.
	const char *word;
	// Several words may set the same option: superuser and createuser both give superuser the
	// value 1.
	const char *option;
	int32		value;
}			role_flag_words[] = {
	{"superuser", "superuser", 1},
	{"nosuperuser", "superuser", 0},
	{"createuser", "superuser", 1},
	{"nocreateuser", "superuser", 0},
	{"createrole", "createrole", 1},
	{"nocreaterole", "createrole", 0},
	{"replication", "isreplication", 1},
	{"noreplication", "isreplication", 0},
	{"createdb", "createdb", 1},
	{"nocreatedb", "createdb", 0},
	{"login", "canlogin", 1},
	{"nologin", "canlogin", 0},
	{"noinherit", "inherit", 0},
};

DefElem *
make_role_flag_option(char *word, int location, core_yyscan_t yyscanner)
{
	// For example, nologin yields the option canlogin with the Integer 0. The word inherit has no
	// entry, so a rule that accepts it has to build that option without this function.
	for (const auto &flag : role_flag_words)
	{
		if (strcmp(word, flag.word) == 0)
			return makeDefElem(pstrdup(flag.option), (Node *) makeInteger(flag.value));
	}
	ereport(ERROR,
			(errcode(ERRCODE_SYNTAX_ERROR),
			 errmsg("unrecognized role option \"%s\"", word),
			 scanner_errposition(location, yyscanner)));
	// The report above does not return. This line tells the compiler so, since the function has no
	// value to return here.
	__builtin_unreachable();
}

Node *
make_alter_role(char *name, List *options, int action)
{
	AlterRoleOptionsStmt *n = makeNode(AlterRoleOptionsStmt);

	n->role_name = name;
	n->options = options;
	n->action = action;
	return (Node *) n;
}

Node *
make_alter_role_setting(char *role, char *database, Node *setting)
{
	AlterRoleSettingStmt *n = makeNode(AlterRoleSettingStmt);

	n->role_name = role;
	n->database_name = database;
	// Expects a SetVariableStmt, as make_set builds it; the cast does not check that.
	n->setting = (SetVariableStmt *) setting;
	return (Node *) n;
}

Node *
make_drop_roles(List *roles, bool if_exists)
{
	DropRolesStmt *n = makeNode(DropRolesStmt);

	n->roles = roles;
	n->if_exists = if_exists;
	return (Node *) n;
}

Node *
make_create_schema(char *name, char *owner, List *elements, bool if_not_exists,
				   int elements_location, core_yyscan_t yyscanner)
{
	CreateSchemaStmt *n = makeNode(CreateSchemaStmt);

	// If the schema already existed, it would be unclear what to do with the elements, so the
	// combination is refused, with the error pointing at the first of them.
	if (if_not_exists && elements != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("CREATE SCHEMA IF NOT EXISTS cannot include schema elements"),
				 scanner_errposition(elements_location, yyscanner)));
	// May be null when just AUTHORIZATION is given; the schema then takes its name from the owner.
	n->schema_name = name;
	n->owner_name = owner;
	n->elements = elements;
	n->if_not_exists = if_not_exists;
	return (Node *) n;
}

Node *
make_alter_database(char *name, List *options)
{
	AlterDatabaseOptionsStmt *n = makeNode(AlterDatabaseOptionsStmt);

	n->database_name = name;
	n->options = options;
	return (Node *) n;
}

Node *
make_create_extension(char *name, bool if_not_exists, List *options)
{
	CreateExtensionDefStmt *n = makeNode(CreateExtensionDefStmt);

	n->extension_name = name;
	n->if_not_exists = if_not_exists;
	n->options = options;
	return (Node *) n;
}

Node *
make_alter_wrapper(char *name, List *functions, List *options)
{
	AlterForeignDataWrapperOptionsStmt *n = makeNode(AlterForeignDataWrapperOptionsStmt);

	n->wrapper_name = name;
	// The HANDLER and VALIDATOR choices are kept apart from the OPTIONS list, as they name
	// functions and are not passed on as settings.
	n->function_options = functions;
	n->options = options;
	return (Node *) n;
}

Node *
make_alter_server(char *name, char *version, bool version_given, List *options)
{
	AlterForeignServerOptionsStmt *n = makeNode(AlterForeignServerOptionsStmt);

	n->server_name = name;
	n->server_version = version;
	// Needed because VERSION NULL leaves server_version null as well; without the flag it would
	// look the same as a statement with no VERSION clause.
	n->version_given = version_given;
	n->options = options;
	return (Node *) n;
}

Node *
make_drop_user_mapping(char *user, char *server, bool if_exists)
{
	DropUserMappingByNameStmt *n = makeNode(DropUserMappingByNameStmt);

	n->user_name = user;
	n->server_name = server;
	n->if_exists = if_exists;
	return (Node *) n;
}

Node *
make_set(VariableSetKind kind, const char *name, List *arguments)
{
	SetVariableStmt *n = makeNode(SetVariableStmt);

	n->kind = kind;
	// The name may be a constant of the caller, so the node gets its own copy. Forms without a
	// variable pass null, which pstrdup cannot take.
	n->name = name ? pstrdup(name) : nullptr;
	n->arguments = arguments;
	return (Node *) n;
}

char *
join_setting_name(const char *left, const char *right)
{
	size_t		left_len = strlen(left);
	size_t		right_len = strlen(right);
	// The two extra bytes are for the dot and the terminator: "a" and "bc" take 1 + 2 + 2 = 5
	// bytes as "a.bc".
	char	   *result = (char *) palloc(left_len + right_len + 2);

	memcpy(result, left, left_len);
	result[left_len] = '.';
	// Copying one byte more than the length brings the terminator along.
	memcpy(result + left_len + 1, right, right_len + 1);
	return result;
}

static int32
interval_mask(List *fields)
{
	// Relies on the layout that interval_precision_modifiers also keeps, with the mask first as an
	// integer A_Const. The list must not be empty, so callers test for NIL beforehand.
	return ((A_Const *) list_nth(fields, 0))->val.val.ival;
}

/* A time zone given as an interval may only name hours, or hours to minutes. */
void
check_zone_interval_fields(List *fields, int location, core_yyscan_t yyscanner)
{
	// An interval written without fields is accepted as it stands.
	if (fields == NIL)
		return;
	int32		mask = interval_mask(fields);

	// The whole mask is compared, not single bits: HOUR passes, HOUR TO MINUTE passes with both
	// bits set, while MINUTE alone or DAY TO HOUR fails both tests.
	if (mask != INTERVAL_MASK_HOUR && mask != (INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE))
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("time zone interval must be HOUR or HOUR TO MINUTE"),
				 scanner_errposition(location, yyscanner)));
}

Node *
make_show(char *name)
{
	ShowVariableStmt *n = makeNode(ShowVariableStmt);

	n->name = name;
	return (Node *) n;
}

Node *
make_discard(DiscardMode mode)
{
	DiscardStateStmt *n = makeNode(DiscardStateStmt);

	n->target = mode;
	return (Node *) n;
}

Node *
make_transaction(TransactionStmtKind kind, List *options, char *gid)
{
	TransactionControlStmt *n = makeNode(TransactionControlStmt);

	n->kind = kind;
	// What fills options and transaction_id depends on kind; for savepoint commands the name comes
	// in options, as savepoint_option builds it.
	n->options = options;
	n->transaction_id = gid;
	return (Node *) n;
}

List *
savepoint_option(char *name)
{
	// The savepoint name travels as an option, so a reader of the transaction record has to look
	// for this exact spelling.
	return list1(makeDefElem(pstrdup("savepoint_name"), (Node *) makeString(name)));
}

/* FREEZE means "freeze everything": all four ages 0; otherwise the defaults. */
void
set_freeze_ages(VacuumAnalyzeStmt *stmt, bool freeze)
{
	// -1 marks an age as not given, since 0 is a real age that makes rows eligible for freezing at
	// once.
	int32		age = freeze ? 0 : -1;

	stmt->min_freeze_age = age;
	stmt->table_freeze_age = age;
	stmt->multixact_min_freeze_age = age;
	stmt->multixact_table_freeze_age = age;
}

Node *
make_vacuum(int options, bool freeze, RangeVar *relation, List *columns)
{
	VacuumAnalyzeStmt *n = makeNode(VacuumAnalyzeStmt);

	n->option_bits = options;
	// Required even without FREEZE: the node starts zero-filled, and ages of 0 would mean freezing
	// everything.
	set_freeze_ages(n, freeze);
	// Null stands for the whole database. A column list makes sense only with a relation, which is
	// not checked here.
	n->relation = relation;
	n->column_names = columns;
	return (Node *) n;
}

Node *
make_cluster(RangeVar *relation, char *index, bool verbose)
{
	ClusterTableStmt *n = makeNode(ClusterTableStmt);

	n->relation = relation;
	// Null means that no index was named, so the one the table was last clustered on applies. A
	// null relation extends this to the tables clustered before.
	n->index_name = index;
	n->verbose = verbose;
	return (Node *) n;
}
