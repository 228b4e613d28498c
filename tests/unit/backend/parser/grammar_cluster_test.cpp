/*
 * grammar_cluster_test.cpp
 *	  The grammar of roles, schemas, databases, tablespaces, extensions,
 *	  foreign-data wrappers, servers and user mappings, SET/RESET/SHOW, the
 *	  transaction statements, LISTEN/NOTIFY, LOAD, CHECKPOINT, DISCARD and
 *	  the maintenance statements: every form, its fields and its errors.
 */
#include "nodes/nodetags.h"
#include "statement_test_support.h"

/* The value of a one-argument setting as text: a string or integer constant. */
static std::string
constant_text(Node *n)
{
	// The null and tag test comes before the cast, so an argument of another node kind, such as
	// the TypeCast that SET TIME ZONE INTERVAL gives, is not read through the wrong struct. No
	// expected value in the tables below is "?", so such an argument shows up as a plain mismatch.
	if (n == nullptr || !IsA(n, A_Const))
		return "?";
	auto	   *c = (A_Const *) n;

	// Just integers sit in ival; the other constants used here, strings and floats, keep their
	// text in str. The result does not show the type: integer 1 and string '1' both give "1". A
	// case that depends on the type has to look at val.type itself, as the 2.5 case further down
	// does.
	if (c->val.type == T_Integer)
		return std::to_string(c->val.val.ival);
	return c->val.val.str;
}

TEST_F(StatementGrammarTest, Roles)
{
	// A row is the SQL text, the node tag expected for it, and a function that looks into the
	// node. A null function leaves the row with no field checks, which suits spellings that differ
	// from a neighbouring row just in a keyword.
	check_statements({
		{"CREATE ROLE r LOGIN NOSUPERUSER CREATEUSER", T_CreateRoleDefStmt, [](Node *n) {
			 auto *s = (CreateRoleDefStmt *) n;
			 // CREATE ROLE, CREATE USER and CREATE GROUP share one node type, so statement_kind is
			 // what keeps them apart afterwards.
			 EXPECT_EQ(s->statement_kind, ROLESTMT_ROLE);
			 EXPECT_STREQ(s->role_name, "r");
			 // CREATEUSER is an old spelling of SUPERUSER, so it comes out under the same option
			 // name. The grammar keeps both entries in the order written and does not reject the
			 // repeat, so a conflict between them is left for later code to see.
			 EXPECT_EQ(option_names(s->options), "canlogin,superuser,superuser");
			 // A NO form has no option name of its own: LOGIN is canlogin with 1, NOSUPERUSER is
			 // superuser with 0, and CREATEUSER is superuser with 1. The name list alone would not
			 // tell them apart, hence the checks on the values.
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 0)->arg), 1);
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 1)->arg), 0);
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 2)->arg), 1);
		 }},
		{"CREATE USER u WITH PASSWORD 'p' PASSWORD NULL ENCRYPTED PASSWORD 'e' UNENCRYPTED "
		 "PASSWORD 'x' INHERIT CONNECTION LIMIT -1 VALID UNTIL '2030-01-01' USER a, b "
		 "SYSID 7 ADMIN c ROLE d IN ROLE e IN GROUP f createrole nocreaterole replication "
		 "noreplication createdb nocreatedb nologin noinherit superuser nocreateuser",
		 T_CreateRoleDefStmt, [](Node *n) {
			 auto *s = (CreateRoleDefStmt *) n;
			 EXPECT_EQ(s->statement_kind, ROLESTMT_USER);
			 // The indexes used below count from 0 in this list, so adding an option to the middle
			 // of the SQL shifts them. USER a, b and ROLE d both become rolemembers, and IN ROLE
			 // and IN GROUP both become addroleto.
			 EXPECT_EQ(option_names(s->options),
					   "password,password,encryptedPassword,unencryptedPassword,inherit,"
					   "connectionlimit,validUntil,rolemembers,sysid,adminmembers,rolemembers,"
					   "addroleto,addroleto,createrole,createrole,isreplication,isreplication,"
					   "createdb,createdb,canlogin,inherit,superuser,superuser");
			 // PASSWORD NULL still makes an entry, with a null argument. That differs from leaving
			 // PASSWORD out, where there is no entry.
			 EXPECT_EQ(nth<DefElem>(s->options, 1)->arg, nullptr);
			 // The minus sign is folded into the integer, so the argument is one Integer node
			 // holding -1 and not an expression.
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 5)->arg), -1);
			 // The helper joins list items with dots, so "a.b" here means the two roles a and b,
			 // not a qualified name.
			 EXPECT_EQ(dotted((List *) nth<DefElem>(s->options, 7)->arg), "a.b");
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 8)->arg), 7);
			 // Entry 20 is NOINHERIT; entry 4, from INHERIT, has the same name.
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 20)->arg), 0);
		 }},
		{"CREATE GROUP g", T_CreateRoleDefStmt, [](Node *n) {
			 EXPECT_EQ(((CreateRoleDefStmt *) n)->statement_kind, ROLESTMT_GROUP);
			 EXPECT_EQ(((CreateRoleDefStmt *) n)->options, NIL);
		 }},
		{"ALTER ROLE r WITH LOGIN PASSWORD 'x'", T_AlterRoleOptionsStmt, [](Node *n) {
			 auto *s = (AlterRoleOptionsStmt *) n;
			 EXPECT_STREQ(s->role_name, "r");
			 // A plain ALTER ROLE carries the same action, 1, as ALTER GROUP ... ADD USER below;
			 // DROP USER gives -1. The sign says whether the members listed in the options are
			 // added or taken away.
			 EXPECT_EQ(s->action, 1);
			 EXPECT_EQ(option_names(s->options), "canlogin,password");
		 }},
		{"ALTER USER u NOLOGIN", T_AlterRoleOptionsStmt,
		 [](Node *n) { EXPECT_EQ(option_names(((AlterRoleOptionsStmt *) n)->options), "canlogin"); }},
		{"ALTER GROUP g ADD USER a, b", T_AlterRoleOptionsStmt, [](Node *n) {
			 auto *s = (AlterRoleOptionsStmt *) n;
			 EXPECT_EQ(s->action, 1);
			 EXPECT_EQ(option_names(s->options), "rolemembers");
			 EXPECT_EQ(dotted((List *) nth<DefElem>(s->options, 0)->arg), "a.b");
		 }},
		{"ALTER GROUP g DROP USER a", T_AlterRoleOptionsStmt,
		 [](Node *n) { EXPECT_EQ(((AlterRoleOptionsStmt *) n)->action, -1); }},
		{"ALTER ROLE r IN DATABASE d SET x TO 1", T_AlterRoleSettingStmt, [](Node *n) {
			 auto *s = (AlterRoleSettingStmt *) n;
			 EXPECT_STREQ(s->role_name, "r");
			 // IN DATABASE limits the setting to one database. Without it database_name is null,
			 // as the ALTER USER row below checks.
			 EXPECT_STREQ(s->database_name, "d");
			 EXPECT_STREQ(s->setting->name, "x");
		 }},
		{"ALTER ROLE ALL RESET ALL", T_AlterRoleSettingStmt, [](Node *n) {
			 // ALL is given as a null role name, so code that uses role_name must test it before
			 // treating it as a string.
			 EXPECT_EQ(((AlterRoleSettingStmt *) n)->role_name, nullptr);
			 EXPECT_EQ(((AlterRoleSettingStmt *) n)->setting->kind, VAR_RESET_ALL);
		 }},
		{"ALTER USER u SET y = DEFAULT", T_AlterRoleSettingStmt, [](Node *n) {
			 EXPECT_EQ(((AlterRoleSettingStmt *) n)->database_name, nullptr);
			 EXPECT_EQ(((AlterRoleSettingStmt *) n)->setting->kind, VAR_SET_DEFAULT);
		 }},
		{"DROP ROLE a, b", T_DropRolesStmt, [](Node *n) {
			 EXPECT_EQ(dotted(((DropRolesStmt *) n)->roles), "a.b");
			 EXPECT_FALSE(((DropRolesStmt *) n)->if_exists);
		 }},
		{"DROP ROLE IF EXISTS a", T_DropRolesStmt,
		 [](Node *n) { EXPECT_TRUE(((DropRolesStmt *) n)->if_exists); }},
		{"DROP USER a", T_DropRolesStmt, nullptr},
		{"DROP USER IF EXISTS a", T_DropRolesStmt,
		 [](Node *n) { EXPECT_TRUE(((DropRolesStmt *) n)->if_exists); }},
		{"DROP GROUP a", T_DropRolesStmt, nullptr},
		{"DROP GROUP IF EXISTS a, b", T_DropRolesStmt,
		 [](Node *n) { EXPECT_EQ(list_length(((DropRolesStmt *) n)->roles), 2); }},
	});
}

TEST_F(StatementGrammarTest, SchemasDatabasesTablespacesExtensions)
{
	check_statements({
		{"CREATE SCHEMA AUTHORIZATION bob", T_CreateSchemaStmt, [](Node *n) {
			 // With no schema name of its own, the schema takes the name of its owner, so one word
			 // in the SQL fills both fields.
			 EXPECT_STREQ(((CreateSchemaStmt *) n)->schema_name, "bob");
			 EXPECT_STREQ(((CreateSchemaStmt *) n)->owner_name, "bob");
		 }},
		{"CREATE SCHEMA s AUTHORIZATION bob CREATE TABLE t (a int) CREATE VIEW v AS SELECT 1 "
		 "CREATE INDEX i ON t (a) CREATE SEQUENCE q CREATE TRIGGER tr AFTER INSERT ON t "
		 "EXECUTE PROCEDURE f() GRANT SELECT ON t TO x", T_CreateSchemaStmt, [](Node *n) {
			 auto *s = (CreateSchemaStmt *) n;
			 EXPECT_STREQ(s->schema_name, "s");
			 EXPECT_STREQ(s->owner_name, "bob");
			 // The elements follow one another with no semicolons and stay inside this one
			 // statement, in the order written. ASSERT leaves the function on a wrong count, so
			 // the lookups by index below do not run past the end of the list.
			 ASSERT_EQ(list_length(s->elements), 6);
			 EXPECT_TRUE(IsA(nth<Node>(s->elements, 0), CreateStmt));
			 EXPECT_TRUE(IsA(nth<Node>(s->elements, 1), CreateViewDefStmt));
			 EXPECT_TRUE(IsA(nth<Node>(s->elements, 2), IndexStmt));
			 EXPECT_TRUE(IsA(nth<Node>(s->elements, 3), CreateSequenceDefStmt));
			 EXPECT_TRUE(IsA(nth<Node>(s->elements, 4), CreateTriggerDefStmt));
			 EXPECT_TRUE(IsA(nth<Node>(s->elements, 5), GrantStmt));
			 EXPECT_FALSE(s->if_not_exists);
		 }},
		{"CREATE SCHEMA s", T_CreateSchemaStmt, [](Node *n) {
			 // Without AUTHORIZATION the owner is null and not a name filled in by the grammar.
			 EXPECT_EQ(((CreateSchemaStmt *) n)->owner_name, nullptr);
			 EXPECT_EQ(((CreateSchemaStmt *) n)->elements, NIL);
		 }},
		{"CREATE SCHEMA IF NOT EXISTS s", T_CreateSchemaStmt,
		 [](Node *n) { EXPECT_TRUE(((CreateSchemaStmt *) n)->if_not_exists); }},
		{"CREATE SCHEMA IF NOT EXISTS AUTHORIZATION bob", T_CreateSchemaStmt, [](Node *n) {
			 // IF NOT EXISTS does not change how the name is found: it still comes from
			 // AUTHORIZATION.
			 EXPECT_STREQ(((CreateSchemaStmt *) n)->schema_name, "bob");
			 EXPECT_TRUE(((CreateSchemaStmt *) n)->if_not_exists);
		 }},
		{"CREATE DATABASE d WITH TABLESPACE = ts LOCATION 'l' TEMPLATE DEFAULT ENCODING 6 "
		 "ENCODING = 'UTF8' LC_COLLATE 'C' LC_CTYPE DEFAULT CONNECTION LIMIT = 5 OWNER o "
		 "TABLESPACE DEFAULT LOCATION DEFAULT TEMPLATE t ENCODING DEFAULT LC_COLLATE DEFAULT "
		 "LC_CTYPE 'C' OWNER DEFAULT", T_CreateDatabaseDefStmt, [](Node *n) {
			 auto *s = (CreateDatabaseDefStmt *) n;
			 EXPECT_STREQ(s->database_name, "d");
			 List	   *o = s->options;
			 // The SQL has sixteen options, with most names given twice, once with a value and
			 // once as DEFAULT. Repeats are kept in order, and the "=" between name and value
			 // leaves no trace in the list.
			 EXPECT_EQ(option_names(o), "tablespace,location,template,encoding,encoding,lc_collate,"
										"lc_ctype,connectionlimit,owner,tablespace,location,template,"
										"encoding,lc_collate,lc_ctype,owner");
			 EXPECT_STREQ(strVal(nth<DefElem>(o, 0)->arg), "ts");
			 // DEFAULT is an entry with a null argument, so "set to the default" stays distinct
			 // from "not mentioned". Entry 15, the final OWNER DEFAULT, follows the same rule.
			 EXPECT_EQ(nth<DefElem>(o, 2)->arg, nullptr);
			 // ENCODING takes a number or a name, and the node type of the argument tells which:
			 // entry 3 is the integer 6 and entry 4 is the string UTF8. Code that reads this
			 // option has to look at the type first.
			 EXPECT_EQ(intVal(nth<DefElem>(o, 3)->arg), 6);
			 EXPECT_STREQ(strVal(nth<DefElem>(o, 4)->arg), "UTF8");
			 EXPECT_EQ(intVal(nth<DefElem>(o, 7)->arg), 5);
			 EXPECT_EQ(nth<DefElem>(o, 15)->arg, nullptr);
		 }},
		{"ALTER DATABASE d WITH CONNECTION LIMIT 3", T_AlterDatabaseOptionsStmt, [](Node *n) {
			 EXPECT_EQ(option_names(((AlterDatabaseOptionsStmt *) n)->options), "connectionlimit");
		 }},
		{"ALTER DATABASE d", T_AlterDatabaseOptionsStmt,
		 [](Node *n) { EXPECT_EQ(((AlterDatabaseOptionsStmt *) n)->options, NIL); }},
		{"ALTER DATABASE d SET TABLESPACE ts", T_AlterDatabaseOptionsStmt, [](Node *n) {
			 // SET TABLESPACE with no TO or "=" is a database option and gives the same entry as
			 // TABLESPACE does in CREATE DATABASE. The next row differs by one word, TO, and
			 // becomes a setting that happens to be named tablespace.
			 auto *o = ((AlterDatabaseOptionsStmt *) n)->options;
			 EXPECT_EQ(option_names(o), "tablespace");
			 EXPECT_STREQ(strVal(nth<DefElem>(o, 0)->arg), "ts");
		 }},
		{"ALTER DATABASE d SET tablespace TO x", T_AlterDatabaseSettingStmt, [](Node *n) {
			 EXPECT_STREQ(((AlterDatabaseSettingStmt *) n)->setting->name, "tablespace");
		 }},
		{"ALTER DATABASE d RESET x", T_AlterDatabaseSettingStmt, [](Node *n) {
			 EXPECT_STREQ(((AlterDatabaseSettingStmt *) n)->database_name, "d");
			 EXPECT_EQ(((AlterDatabaseSettingStmt *) n)->setting->kind, VAR_RESET);
		 }},
		{"DROP DATABASE d", T_DropDatabaseByNameStmt,
		 [](Node *n) { EXPECT_FALSE(((DropDatabaseByNameStmt *) n)->if_exists); }},
		{"DROP DATABASE IF EXISTS d", T_DropDatabaseByNameStmt,
		 [](Node *n) { EXPECT_TRUE(((DropDatabaseByNameStmt *) n)->if_exists); }},
		{"CREATE TABLESPACE ts OWNER o LOCATION '/x'", T_CreateTablespaceDefStmt, [](Node *n) {
			 auto *s = (CreateTablespaceDefStmt *) n;
			 EXPECT_STREQ(s->tablespace_name, "ts");
			 EXPECT_STREQ(s->owner_name, "o");
			 EXPECT_STREQ(s->location, "/x");
		 }},
		{"CREATE TABLESPACE ts LOCATION ''", T_CreateTablespaceDefStmt,
		 [](Node *n) { EXPECT_EQ(((CreateTablespaceDefStmt *) n)->owner_name, nullptr); }},
		{"CREATE EXTENSION e WITH SCHEMA s VERSION '1.0' FROM old", T_CreateExtensionDefStmt,
		 [](Node *n) {
			 auto *s = (CreateExtensionDefStmt *) n;
			 EXPECT_FALSE(s->if_not_exists);
			 // The option names do not follow the SQL words: VERSION becomes new_version and FROM
			 // becomes old_version. UPDATE TO in ALTER EXTENSION uses new_version as well.
			 EXPECT_EQ(option_names(s->options), "schema,new_version,old_version");
			 EXPECT_STREQ(strVal(nth<DefElem>(s->options, 1)->arg), "1.0");
			 // The version after FROM may be a bare word; it arrives as a string just like the
			 // quoted '1.0'.
			 EXPECT_STREQ(strVal(nth<DefElem>(s->options, 2)->arg), "old");
		 }},
		{"CREATE EXTENSION IF NOT EXISTS e", T_CreateExtensionDefStmt, [](Node *n) {
			 EXPECT_TRUE(((CreateExtensionDefStmt *) n)->if_not_exists);
			 EXPECT_EQ(((CreateExtensionDefStmt *) n)->options, NIL);
		 }},
		{"ALTER EXTENSION e UPDATE TO '2.0'", T_AlterExtensionStmt, [](Node *n) {
			 EXPECT_EQ(option_names(((AlterExtensionStmt *) n)->options), "new_version");
		 }},
		{"ALTER EXTENSION e UPDATE", T_AlterExtensionStmt,
		 [](Node *n) { EXPECT_EQ(((AlterExtensionStmt *) n)->options, NIL); }},
	});
}

TEST_F(StatementGrammarTest, ForeignDataWrappersServersMappings)
{
	check_statements({
		{"CREATE FOREIGN DATA WRAPPER w HANDLER s.h NO VALIDATOR OPTIONS (a 'x', b 'y')",
		 T_CreateForeignDataWrapperDefStmt, [](Node *n) {
			 auto *s = (CreateForeignDataWrapperDefStmt *) n;
			 EXPECT_STREQ(s->wrapper_name, "w");
			 // HANDLER and VALIDATOR go into a list apart from OPTIONS, so a user option that is
			 // itself named handler cannot be mistaken for the clause.
			 EXPECT_EQ(option_names(s->function_options), "handler,validator");
			 EXPECT_EQ(dotted((List *) nth<DefElem>(s->function_options, 0)->arg), "s.h");
			 // NO VALIDATOR leaves an entry with a null argument. A statement without the clause
			 // has no entry, and with neither clause the list is NIL, so removing a function and
			 // leaving it alone stay distinct.
			 EXPECT_EQ(nth<DefElem>(s->function_options, 1)->arg, nullptr);
			 EXPECT_EQ(option_names(s->options), "a,b");
			 // An option written with no verb is DEFELEM_UNSPEC, not DEFELEM_ADD. An explicit ADD
			 // is recorded as such, as a later row checks.
			 EXPECT_EQ(nth<DefElem>(s->options, 0)->defaction, DEFELEM_UNSPEC);
		 }},
		{"CREATE FOREIGN DATA WRAPPER w", T_CreateForeignDataWrapperDefStmt, [](Node *n) {
			 EXPECT_EQ(((CreateForeignDataWrapperDefStmt *) n)->function_options, NIL);
			 EXPECT_EQ(((CreateForeignDataWrapperDefStmt *) n)->options, NIL);
		 }},
		{"ALTER FOREIGN DATA WRAPPER w NO HANDLER VALIDATOR v OPTIONS (SET a 'x', DROP b)",
		 T_AlterForeignDataWrapperOptionsStmt, [](Node *n) {
			 auto *s = (AlterForeignDataWrapperOptionsStmt *) n;
			 EXPECT_EQ(option_names(s->function_options), "handler,validator");
			 EXPECT_EQ(nth<DefElem>(s->options, 0)->defaction, DEFELEM_SET);
			 // DROP b names an option without a value, so the action is what tells the reader to
			 // remove it.
			 EXPECT_EQ(nth<DefElem>(s->options, 1)->defaction, DEFELEM_DROP);
		 }},
		{"ALTER FOREIGN DATA WRAPPER w OPTIONS (ADD a 'x')", T_AlterForeignDataWrapperOptionsStmt,
		 [](Node *n) {
			 EXPECT_EQ(((AlterForeignDataWrapperOptionsStmt *) n)->function_options, NIL);
			 EXPECT_EQ(nth<DefElem>(((AlterForeignDataWrapperOptionsStmt *) n)->options, 0)->defaction,
					   DEFELEM_ADD);
		 }},
		{"ALTER FOREIGN DATA WRAPPER w HANDLER h", T_AlterForeignDataWrapperOptionsStmt,
		 [](Node *n) {
			 EXPECT_EQ(option_names(((AlterForeignDataWrapperOptionsStmt *) n)->function_options),
					   "handler");
			 EXPECT_EQ(((AlterForeignDataWrapperOptionsStmt *) n)->options, NIL);
		 }},
		{"CREATE SERVER s TYPE 'oracle' VERSION '11' FOREIGN DATA WRAPPER w OPTIONS (host 'h')",
		 T_CreateForeignServerDefStmt, [](Node *n) {
			 auto *s = (CreateForeignServerDefStmt *) n;
			 EXPECT_STREQ(s->server_name, "s");
			 EXPECT_STREQ(s->server_type, "oracle");
			 EXPECT_STREQ(s->server_version, "11");
			 EXPECT_STREQ(s->wrapper_name, "w");
			 EXPECT_EQ(option_names(s->options), "host");
		 }},
		{"CREATE SERVER s VERSION NULL FOREIGN DATA WRAPPER w", T_CreateForeignServerDefStmt,
		 [](Node *n) {
			 EXPECT_EQ(((CreateForeignServerDefStmt *) n)->server_type, nullptr);
			 // In CREATE SERVER a NULL version and no version both mean a null pointer, and the
			 // node needs no flag for it.
			 EXPECT_EQ(((CreateForeignServerDefStmt *) n)->server_version, nullptr);
		 }},
		{"ALTER SERVER s VERSION NULL", T_AlterForeignServerOptionsStmt, [](Node *n) {
			 // ALTER SERVER does need the flag: VERSION NULL clears the version while a missing
			 // VERSION keeps it, and server_version is no help in telling the two apart. The row
			 // with just OPTIONS checks that the flag is then false.
			 EXPECT_TRUE(((AlterForeignServerOptionsStmt *) n)->version_given);
			 EXPECT_EQ(((AlterForeignServerOptionsStmt *) n)->server_version, nullptr);
		 }},
		{"ALTER SERVER s VERSION '2' OPTIONS (DROP host)", T_AlterForeignServerOptionsStmt,
		 [](Node *n) {
			 EXPECT_STREQ(((AlterForeignServerOptionsStmt *) n)->server_version, "2");
			 EXPECT_EQ(option_names(((AlterForeignServerOptionsStmt *) n)->options), "host");
		 }},
		{"ALTER SERVER s OPTIONS (host 'x')", T_AlterForeignServerOptionsStmt,
		 [](Node *n) { EXPECT_FALSE(((AlterForeignServerOptionsStmt *) n)->version_given); }},
		{"CREATE USER MAPPING FOR public SERVER s", T_CreateUserMappingDefStmt, [](Node *n) {
			 // The word public stands for everyone and is given as a null user name, so it is not
			 // looked up as a role.
			 EXPECT_EQ(((CreateUserMappingDefStmt *) n)->user_name, nullptr);
			 EXPECT_STREQ(((CreateUserMappingDefStmt *) n)->server_name, "s");
		 }},
		{"CREATE USER MAPPING FOR USER SERVER s OPTIONS (user 'u')", T_CreateUserMappingDefStmt,
		 [](Node *n) {
			 // USER and CURRENT_USER both become the text "current_user"; the grammar does not put
			 // in the name of the session's user.
			 EXPECT_STREQ(((CreateUserMappingDefStmt *) n)->user_name, "current_user");
			 EXPECT_EQ(option_names(((CreateUserMappingDefStmt *) n)->options), "user");
		 }},
		{"ALTER USER MAPPING FOR CURRENT_USER SERVER s OPTIONS (SET user 'v')",
		 T_AlterUserMappingOptionsStmt, [](Node *n) {
			 EXPECT_STREQ(((AlterUserMappingOptionsStmt *) n)->user_name, "current_user");
		 }},
		{"DROP USER MAPPING FOR bob SERVER s", T_DropUserMappingByNameStmt, [](Node *n) {
			 EXPECT_STREQ(((DropUserMappingByNameStmt *) n)->user_name, "bob");
			 EXPECT_FALSE(((DropUserMappingByNameStmt *) n)->if_exists);
		 }},
		{"DROP USER MAPPING IF EXISTS FOR public SERVER s", T_DropUserMappingByNameStmt,
		 [](Node *n) {
			 EXPECT_EQ(((DropUserMappingByNameStmt *) n)->user_name, nullptr);
			 EXPECT_TRUE(((DropUserMappingByNameStmt *) n)->if_exists);
		 }},
	});
}

TEST_F(StatementGrammarTest, SetResetShow)
{
	const struct
	{
		// The short forms are written as ordinary settings: SET TIME ZONE sets timezone, SET
		// SCHEMA sets search_path and SET NAMES sets client_encoding. The table checks that
		// spellings of one setting meet in the same kind and name.
		const char *sql;
		VariableSetKind kind;
		// Null for RESET ALL, which names no setting. A dotted name is kept as one string,
		// "a.b.c", and not as a list.
		const char *name;
		const char *value;	/* the first argument as text, or "" for none */
		// True just for SET LOCAL. In SET TIME ZONE LOCAL the word is a value, so that row expects
		// VAR_SET_DEFAULT with the flag false.
		bool		is_local;
	}			cases[] = {
		{"SET a.b.c TO 1", VAR_SET_VALUE, "a.b.c", "1", false},
		{"SET x = DEFAULT", VAR_SET_DEFAULT, "x", "", false},
		{"SET x TO DEFAULT", VAR_SET_DEFAULT, "x", "", false},
		{"SET LOCAL x TO on", VAR_SET_VALUE, "x", "on", true},
		{"SET SESSION x = 'v', w", VAR_SET_VALUE, "x", "v", false},
		{"SET x FROM CURRENT", VAR_SET_CURRENT, "x", "", false},
		{"SET TIME ZONE 'UTC'", VAR_SET_VALUE, "timezone", "UTC", false},
		{"SET TIME ZONE utc", VAR_SET_VALUE, "timezone", "utc", false},
		{"SET TIME ZONE -7", VAR_SET_VALUE, "timezone", "-7", false},
		{"SET TIME ZONE LOCAL", VAR_SET_DEFAULT, "timezone", "", false},
		{"SET TIME ZONE DEFAULT", VAR_SET_DEFAULT, "timezone", "", false},
		{"SET SCHEMA 'x'", VAR_SET_VALUE, "search_path", "x", false},
		{"SET NAMES 'UTF8'", VAR_SET_VALUE, "client_encoding", "UTF8", false},
		{"SET NAMES DEFAULT", VAR_SET_DEFAULT, "client_encoding", "", false},
		{"SET NAMES", VAR_SET_DEFAULT, "client_encoding", "", false},
		{"SET ROLE r", VAR_SET_VALUE, "role", "r", false},
		{"SET SESSION AUTHORIZATION 'u'", VAR_SET_VALUE, "session_authorization", "u", false},
		{"SET SESSION AUTHORIZATION DEFAULT", VAR_SET_DEFAULT, "session_authorization", "", false},
		{"SET XML OPTION DOCUMENT", VAR_SET_VALUE, "xmloption", "DOCUMENT", false},
		{"SET XML OPTION CONTENT", VAR_SET_VALUE, "xmloption", "CONTENT", false},
		{"SET TRANSACTION SNAPSHOT 'id'", VAR_SET_MULTI, "TRANSACTION SNAPSHOT", "id", false},
		{"RESET x", VAR_RESET, "x", "", false},
		{"RESET TIME ZONE", VAR_RESET, "timezone", "", false},
		{"RESET TRANSACTION ISOLATION LEVEL", VAR_RESET, "transaction_isolation", "", false},
		{"RESET SESSION AUTHORIZATION", VAR_RESET, "session_authorization", "", false},
		{"RESET ALL", VAR_RESET_ALL, nullptr, "", false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		auto	   *s = parse_as<SetVariableStmt>(c.sql, T_SetVariableStmt);

		// ASSERT ends the whole test here, so the remaining rows and the cases after the loop do
		// not run once a statement gives no node of the expected type.
		ASSERT_NE(s, nullptr);

		EXPECT_EQ(s->kind, c.kind);
		// Both sides go through the same helper, since the name may be null and comparing two char
		// pointers with EXPECT_EQ would compare addresses, not text.
		EXPECT_EQ(text_or_null(s->name), text_or_null(c.name));
		// Just the first argument is compared. SET SESSION x = 'v', w therefore passes on "v"
		// alone, and the count of arguments is checked in a separate case below.
		EXPECT_EQ(s->arguments == NIL ? "" : constant_text(nth<Node>(s->arguments, 0)),
				  std::string(c.value));
		EXPECT_EQ(s->is_local, c.is_local);
	}

	// These cases need more than the first constant as text: a second argument, a location, a cast
	// or a list of transaction modes.
	check_statements({
		{"SET SESSION x = 'v', 2.5", T_SetVariableStmt, [](Node *n) {
			 auto *s = (SetVariableStmt *) n;
			 ASSERT_EQ(list_length(s->arguments), 2);
			 EXPECT_EQ(((A_Const *) nth<Node>(s->arguments, 1))->val.type, T_Float);
			 // Locations in nodes are byte offsets from 0: "SET SESSION x = " is 16 bytes long, so
			 // 'v' starts at 16.
			 EXPECT_EQ(((A_Const *) nth<Node>(s->arguments, 0))->location, 16);
		 }},
		{"SET TIME ZONE INTERVAL '+05:00' HOUR TO MINUTE", T_SetVariableStmt, [](Node *n) {
			 Node	   *v = nth<Node>(((SetVariableStmt *) n)->arguments, 0);
			 // An interval is a cast around the string, not a bare constant, so its fields are
			 // reached through the TypeName.
			 ASSERT_TRUE(IsA(v, TypeCast));
			 TypeName   *t = ((TypeCast *) v)->typeName;
			 EXPECT_EQ(dotted(t->names), "vq_catalog.interval");
			 ASSERT_EQ(list_length(t->typmods), 1);
			 // The first type modifier is a mask of the fields named. HOUR alone gives 1024 in a
			 // case below, and HOUR TO MINUTE gives 1024 + 2048 = 3072.
			 EXPECT_EQ(constant_text(nth<Node>(t->typmods, 0)), "3072");
		 }},
		{"SET TIME ZONE INTERVAL(2) '1'", T_SetVariableStmt, [](Node *n) {
			 TypeName   *t = ((TypeCast *) nth<Node>(((SetVariableStmt *) n)->arguments, 0))->typeName;
			 // A precision adds a second modifier after the mask. The mask cannot be left out, so
			 // with no field named it holds 32767, and the precision 2 comes second.
			 ASSERT_EQ(list_length(t->typmods), 2);
			 EXPECT_EQ(constant_text(nth<Node>(t->typmods, 0)), "32767");
			 EXPECT_EQ(constant_text(nth<Node>(t->typmods, 1)), "2");
		 }},
		{"SET TIME ZONE INTERVAL(2) '1' HOUR", T_SetVariableStmt, [](Node *n) {
			 TypeName   *t = ((TypeCast *) nth<Node>(((SetVariableStmt *) n)->arguments, 0))->typeName;
			 ASSERT_EQ(list_length(t->typmods), 2);
			 EXPECT_EQ(constant_text(nth<Node>(t->typmods, 0)), "1024");
		 }},
		{"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ WRITE", T_SetVariableStmt,
		 [](Node *n) {
			 auto *s = (SetVariableStmt *) n;
			 EXPECT_EQ(s->kind, VAR_SET_MULTI);
			 EXPECT_STREQ(s->name, "TRANSACTION");
			 // For VAR_SET_MULTI the arguments are named options and not constants, one for each
			 // mode in the order written. READ WRITE has no name of its own; it is a value of
			 // transaction_read_only.
			 EXPECT_EQ(option_names(s->arguments), "transaction_isolation,transaction_read_only");
		 }},
		{"SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", T_SetVariableStmt, [](Node *n) {
			 // The name tells the two transaction forms apart: "TRANSACTION" is for the current
			 // transaction and "SESSION CHARACTERISTICS" for later ones. The kind is the same for
			 // both.
			 EXPECT_STREQ(((SetVariableStmt *) n)->name, "SESSION CHARACTERISTICS");
			 EXPECT_EQ(((SetVariableStmt *) n)->kind, VAR_SET_MULTI);
		 }},
		{"SHOW a.b", T_ShowVariableStmt,
		 [](Node *n) { EXPECT_STREQ(((ShowVariableStmt *) n)->name, "a.b"); }},
		{"SHOW TIME ZONE", T_ShowVariableStmt,
		 [](Node *n) { EXPECT_STREQ(((ShowVariableStmt *) n)->name, "timezone"); }},
		{"SHOW TRANSACTION ISOLATION LEVEL", T_ShowVariableStmt, [](Node *n) {
			 EXPECT_STREQ(((ShowVariableStmt *) n)->name, "transaction_isolation");
		 }},
		{"SHOW SESSION AUTHORIZATION", T_ShowVariableStmt, [](Node *n) {
			 EXPECT_STREQ(((ShowVariableStmt *) n)->name, "session_authorization");
		 }},
		{"SHOW ALL", T_ShowVariableStmt,
		 [](Node *n) { EXPECT_STREQ(((ShowVariableStmt *) n)->name, "all"); }},
		{"SET CONSTRAINTS ALL DEFERRED", T_SetConstraintsModeStmt, [](Node *n) {
			 // ALL is an empty list of constraints. Code that reads the node must take NIL as "all
			 // of them", not as "nothing to do".
			 EXPECT_EQ(((SetConstraintsModeStmt *) n)->constraints, NIL);
			 EXPECT_TRUE(((SetConstraintsModeStmt *) n)->deferred);
		 }},
		{"SET CONSTRAINTS a, s.b IMMEDIATE", T_SetConstraintsModeStmt, [](Node *n) {
			 EXPECT_EQ(list_length(((SetConstraintsModeStmt *) n)->constraints), 2);
			 EXPECT_FALSE(((SetConstraintsModeStmt *) n)->deferred);
		 }},
	});
}

TEST_F(StatementGrammarTest, TransactionAndSessionStatements)
{
	const struct
	{
		const char *sql;
		TransactionStmtKind kind;
		// The option names joined by commas in the order written, or "" for none. Commas between
		// modes are optional in the SQL and do not change the list.
		const char *options;
		// The name given to PREPARE TRANSACTION, COMMIT PREPARED and ROLLBACK PREPARED; null in
		// the other rows. A savepoint's name is not kept here but as an option.
		const char *gid;
	}			cases[] = {
		{"ABORT", TRANS_STMT_ROLLBACK, "", nullptr},
		{"ROLLBACK WORK", TRANS_STMT_ROLLBACK, "", nullptr},
		{"BEGIN", TRANS_STMT_BEGIN, "", nullptr},
		{"BEGIN TRANSACTION ISOLATION LEVEL SERIALIZABLE READ ONLY, DEFERRABLE", TRANS_STMT_BEGIN,
		 "transaction_isolation,transaction_read_only,transaction_deferrable", nullptr},
		{"START TRANSACTION READ WRITE NOT DEFERRABLE ISOLATION LEVEL READ UNCOMMITTED",
		 TRANS_STMT_START, "transaction_read_only,transaction_deferrable,transaction_isolation",
		 nullptr},
		{"COMMIT TRANSACTION", TRANS_STMT_COMMIT, "", nullptr},
		{"END WORK", TRANS_STMT_COMMIT, "", nullptr},
		{"SAVEPOINT sp", TRANS_STMT_SAVEPOINT, "savepoint_name", nullptr},
		{"RELEASE SAVEPOINT sp", TRANS_STMT_RELEASE, "savepoint_name", nullptr},
		{"RELEASE sp", TRANS_STMT_RELEASE, "savepoint_name", nullptr},
		{"ROLLBACK TO SAVEPOINT sp", TRANS_STMT_ROLLBACK_TO, "savepoint_name", nullptr},
		{"ROLLBACK WORK TO sp", TRANS_STMT_ROLLBACK_TO, "savepoint_name", nullptr},
		{"PREPARE TRANSACTION 'g'", TRANS_STMT_PREPARE, "", "g"},
		{"COMMIT PREPARED 'g'", TRANS_STMT_COMMIT_PREPARED, "", "g"},
		{"ROLLBACK PREPARED 'g'", TRANS_STMT_ROLLBACK_PREPARED, "", "g"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		auto	   *s = parse_as<TransactionControlStmt>(c.sql, T_TransactionControlStmt);

		ASSERT_NE(s, nullptr);

		// Synonyms meet in one kind: ABORT is a rollback and END is a commit. BEGIN and START
		// TRANSACTION keep kinds of their own.
		EXPECT_EQ(s->kind, c.kind);
		EXPECT_EQ(option_names(s->options), c.options);
		EXPECT_EQ(text_or_null(s->transaction_id), text_or_null(c.gid));
	}

	check_statements({
		{"BEGIN ISOLATION LEVEL READ COMMITTED READ ONLY", T_TransactionControlStmt, [](Node *n) {
			 List	   *o = ((TransactionControlStmt *) n)->options;
			 // An isolation level of two words becomes one lower-case string with a single space,
			 // however it was written in the SQL.
			 EXPECT_EQ(constant_text(nth<DefElem>(o, 0)->arg), "read committed");
			 EXPECT_EQ(constant_text(nth<DefElem>(o, 1)->arg), "1");
			 // The location is that of the mode itself: "BEGIN ISOLATION LEVEL READ COMMITTED " is
			 // 37 bytes long, so the READ of READ ONLY starts at offset 37.
			 EXPECT_EQ(((A_Const *) nth<DefElem>(o, 1)->arg)->location, 37);
		 }},
		{"SAVEPOINT sp", T_TransactionControlStmt, [](Node *n) {
			 auto *o = ((TransactionControlStmt *) n)->options;
			 // The name is a plain String node, read with strVal, while the transaction modes
			 // above are A_Const nodes read through constant_text.
			 EXPECT_STREQ(strVal(nth<DefElem>(o, 0)->arg), "sp");
		 }},
		{"NOTIFY ch, 'payload'", T_NotifyChannelStmt, [](Node *n) {
			 EXPECT_STREQ(((NotifyChannelStmt *) n)->conditionname, "ch");
			 EXPECT_STREQ(((NotifyChannelStmt *) n)->payload, "payload");
		 }},
		{"NOTIFY ch", T_NotifyChannelStmt,
		 [](Node *n) { EXPECT_EQ(((NotifyChannelStmt *) n)->payload, nullptr); }},
		{"LISTEN ch", T_ListenChannelStmt,
		 [](Node *n) { EXPECT_STREQ(((ListenChannelStmt *) n)->channel, "ch"); }},
		{"UNLISTEN ch", T_UnlistenChannelStmt,
		 [](Node *n) { EXPECT_STREQ(((UnlistenChannelStmt *) n)->channel, "ch"); }},
		{"UNLISTEN *", T_UnlistenChannelStmt,
		 [](Node *n) { EXPECT_EQ(((UnlistenChannelStmt *) n)->channel, nullptr); }},
		{"LOAD 'lib'", T_LoadLibraryStmt,
		 [](Node *n) { EXPECT_STREQ(((LoadLibraryStmt *) n)->file_name, "lib"); }},
		{"CHECKPOINT", T_CheckpointRequestStmt, nullptr},
		{"DISCARD ALL", T_DiscardStateStmt,
		 [](Node *n) { EXPECT_EQ(((DiscardStateStmt *) n)->target, DISCARD_ALL); }},
		{"DISCARD PLANS", T_DiscardStateStmt,
		 [](Node *n) { EXPECT_EQ(((DiscardStateStmt *) n)->target, DISCARD_PLANS); }},
		{"DISCARD TEMP", T_DiscardStateStmt,
		 [](Node *n) { EXPECT_EQ(((DiscardStateStmt *) n)->target, DISCARD_TEMP); }},
		{"DISCARD TEMPORARY", T_DiscardStateStmt,
		 [](Node *n) { EXPECT_EQ(((DiscardStateStmt *) n)->target, DISCARD_TEMP); }},
	});
}

TEST_F(StatementGrammarTest, MaintenanceStatements)
{
	const struct
	{
		const char *sql;
		// The rows show how the bits add up: plain VACUUM is 0x1, ANALYZE adds 0x2, VERBOSE 0x4
		// and FULL 0x10. VACUUM FULL ANALYZE is thus 0x1 + 0x2 + 0x10 = 0x13. The FREEZE bit, 0x8,
		// is set just by the form in parentheses: VACUUM FREEZE gives 0x1 and VACUUM (FREEZE)
		// gives 0x9.
		int32		options;
		// Expected in all four age fields: 0 when FREEZE is given in either form, and -1 when it
		// is not. Since the old form sets no FREEZE bit, the ages are what both forms have in
		// common.
		int32		freeze_age;
		const char *relation;
		// The number of columns named. A list of columns goes with ANALYZE, so the rows that have
		// one either ask for it or use the form in parentheses.
		int			columns;
	}			vacuums[] = {
		{"VACUUM", 0x1, -1, nullptr, 0},
		{"VACUUM FULL FREEZE VERBOSE t", 0x15, 0, "t", 0},
		{"VACUUM FREEZE", 0x1, 0, nullptr, 0},
		{"VACUUM FULL ANALYZE t (a)", 0x13, -1, "t", 1},
		{"VACUUM VERBOSE ANALYSE VERBOSE", 0x7, -1, nullptr, 0},
		{"VACUUM (ANALYZE) t (a)", 0x3, -1, "t", 1},
		{"VACUUM (FREEZE)", 0x9, 0, nullptr, 0},
		{"VACUUM (VERBOSE, FULL) t", 0x15, -1, "t", 0},
		{"VACUUM (FULL) t (a, b)", 0x13, -1, "t", 2},
		{"ANALYZE", 0x2, -1, nullptr, 0},
		{"ANALYSE VERBOSE s.t (a)", 0x6, -1, "t", 1},
	};

	for (const auto &v : vacuums)
	{
		SCOPED_TRACE(v.sql);
		auto	   *s = parse_as<VacuumAnalyzeStmt>(v.sql, T_VacuumAnalyzeStmt);

		ASSERT_NE(s, nullptr);

		// Repeating a word must not change the sum: VACUUM VERBOSE ANALYSE VERBOSE is still 0x1 +
		// 0x2 + 0x4 = 0x7.
		EXPECT_EQ(s->option_bits, v.options);
		EXPECT_EQ(s->min_freeze_age, v.freeze_age);
		EXPECT_EQ(s->table_freeze_age, v.freeze_age);
		EXPECT_EQ(s->multixact_min_freeze_age, v.freeze_age);
		EXPECT_EQ(s->multixact_table_freeze_age, v.freeze_age);
		// Without a table the relation is null, so it is tested before relname is read. For s.t
		// just the last part, "t", is compared.
		EXPECT_EQ(text_or_null(s->relation ? s->relation->relname : nullptr),
				  text_or_null(v.relation));
		EXPECT_EQ(list_length(s->column_names), v.columns);
	}

	check_statements({
		{"CLUSTER VERBOSE t USING i", T_ClusterTableStmt, [](Node *n) {
			 auto *s = (ClusterTableStmt *) n;
			 EXPECT_STREQ(s->relation->relname, "t");
			 EXPECT_STREQ(s->index_name, "i");
			 EXPECT_TRUE(s->verbose);
		 }},
		{"CLUSTER t", T_ClusterTableStmt,
		 [](Node *n) { EXPECT_EQ(((ClusterTableStmt *) n)->index_name, nullptr); }},
		{"CLUSTER", T_ClusterTableStmt, [](Node *n) {
			 // A bare CLUSTER has no table, so relation must be tested for null before use.
			 EXPECT_EQ(((ClusterTableStmt *) n)->relation, nullptr);
			 EXPECT_FALSE(((ClusterTableStmt *) n)->verbose);
		 }},
		{"CLUSTER i ON s.t", T_ClusterTableStmt, [](Node *n) {
			 // This older form puts the index before the table, the other way round from USING,
			 // yet must fill the same two fields.
			 EXPECT_STREQ(((ClusterTableStmt *) n)->index_name, "i");
			 EXPECT_STREQ(((ClusterTableStmt *) n)->relation->schemaname, "s");
		 }},
		{"REINDEX INDEX i FORCE", T_ReindexObjectStmt, [](Node *n) {
			 EXPECT_EQ(((ReindexObjectStmt *) n)->object_type, OBJECT_INDEX);
			 // For REINDEX INDEX the index itself is held in relation, so object_type decides
			 // whether that name is an index or a table.
			 EXPECT_STREQ(((ReindexObjectStmt *) n)->relation->relname, "i");
		 }},
		{"REINDEX TABLE t", T_ReindexObjectStmt,
		 [](Node *n) { EXPECT_EQ(((ReindexObjectStmt *) n)->object_type, OBJECT_TABLE); }},
		{"REINDEX SYSTEM d", T_ReindexObjectStmt, [](Node *n) {
			 auto *s = (ReindexObjectStmt *) n;
			 // SYSTEM and DATABASE share the object type and differ in the two flags: SYSTEM sets
			 // system_catalogs alone, DATABASE sets both.
			 EXPECT_EQ(s->object_type, OBJECT_DATABASE);
			 EXPECT_STREQ(s->database_name, "d");
			 EXPECT_TRUE(s->system_catalogs);
			 EXPECT_FALSE(s->user_tables);
		 }},
		{"REINDEX DATABASE d FORCE", T_ReindexObjectStmt, [](Node *n) {
			 EXPECT_TRUE(((ReindexObjectStmt *) n)->system_catalogs);
			 EXPECT_TRUE(((ReindexObjectStmt *) n)->user_tables);
		 }},
	});
}

TEST_F(StatementGrammarTest, SessionAndRoleErrors)
{
	// The last column counts from 1, unlike the node locations above: "CREATE ROLE r " is 14
	// bytes, so FOO is at 15. An unknown role option is a plain word to the grammar and is quoted
	// in lower case. The schema errors point at the first element and the interval errors at the
	// field, not at the start of the statement.
	check_errors({
		{"CREATE ROLE r FOO", "unrecognized role option \"foo\"", ERRCODE_SYNTAX_ERROR, 15},
		{"ALTER USER u WITH LOGIN bar", "unrecognized role option \"bar\"", ERRCODE_SYNTAX_ERROR, 25},
		{"CREATE SCHEMA IF NOT EXISTS s CREATE TABLE t (a int)",
		 "CREATE SCHEMA IF NOT EXISTS cannot include schema elements",
		 ERRCODE_FEATURE_NOT_SUPPORTED, 31},
		{"CREATE SCHEMA IF NOT EXISTS AUTHORIZATION r CREATE SEQUENCE q",
		 "CREATE SCHEMA IF NOT EXISTS cannot include schema elements",
		 ERRCODE_FEATURE_NOT_SUPPORTED, 45},
		{"SET CATALOG 'x'", "current database cannot be changed", ERRCODE_FEATURE_NOT_SUPPORTED, 13},
		{"SET TIME ZONE INTERVAL '1' DAY", "time zone interval must be HOUR or HOUR TO MINUTE",
		 ERRCODE_SYNTAX_ERROR, 28},
		{"SET TIME ZONE INTERVAL(3) '1' MINUTE",
		 "time zone interval must be HOUR or HOUR TO MINUTE", ERRCODE_SYNTAX_ERROR, 31},
	});
}
