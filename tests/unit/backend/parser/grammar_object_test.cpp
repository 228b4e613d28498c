/*
 * grammar_object_test.cpp
 *	  The grammar of the statements on existing objects: DROP in all forms,
 *	  COMMENT, SECURITY LABEL, RENAME, SET SCHEMA, OWNER TO, extension
 *	  members, GRANT and REVOKE, default privileges, DROP and REASSIGN OWNED.
 */
#include "nodes/nodetags.h"
#include "statement_test_support.h"

/*
 * The objects of a DROP as "a.b|c" and its arguments likewise: an empty list
 * shows as nothing, a null item as "-", a type name as "type".
 */
static std::string
object_lists(const List *lists)
{
	// The outer list holds one entry per object, and each entry is normally a List of name parts
	// or argument types. For DROP TABLE a, b.c the outer list has two entries and the result is
	// "a|b.c".
	std::string out;

	for (ListElement *cell = list_head(lists); cell; cell = lnext(cell))
	{
		// The bar is added before the entry is examined, so an empty list still keeps its place:
		// an empty first list followed by one type would show as "|type".
		if (cell != list_head(lists))
			out += '|';
		Node	   *n = (Node *) lfirst(cell);

		// An empty List is a null pointer, so this test must come before IsA, which reads the node
		// tag. A NIL outer list and one holding a single empty list therefore both give an empty
		// string; tests that need to tell them apart look at the list itself.
		if (n == nullptr)
			continue;			/* an empty list */
		if (IsA(n, List))
		{
			std::string items;

			for (ListElement *c = list_head((List *) n); c; c = lnext(c))
			{
				Node	   *item = (Node *) lfirst(c);

				// The separator depends on text already collected for this entry, so no dot is
				// left at the front or the end.
				if (!items.empty())
					items += '.';
				// Null is tested first, again because IsA would dereference it. A null item stands
				// for NONE in an operator's arguments, so (NONE, int) shows as "-.type". Types
				// show only that they are types, not which; any other node, such as the integer
				// number of a large object, becomes "?".
				items += item == nullptr ? "-" : IsA(item, String) ? strVal(item)
					: IsA(item, TypeName) ? "type" : "?";
			}
			out += items;
		}
		else
			out += "?";
	}
	return out;
}

// All DROP statements in the table share DropObjectsStmt, and object_type tells them apart. The
// lists follow a few patterns: a rule or trigger name comes after its table's name, so r ON s.t is
// "s.t.r"; an operator class or family keeps its access method as the argument; a cast has the
// source type as object and the target type as argument.
TEST_F(StatementGrammarTest, DropForms)
{
	const struct
	{
		const char *sql;
		SqlObjectType kind;
		const char *objects;
		// Only input arguments count for functions: f(OUT a int, b int, text) expects two types,
		// not three. An empty string covers both a missing argument list and an empty one.
		const char *arguments;
		// Rows without CASCADE or RESTRICT expect DROP_RESTRICT, so the default cannot be told
		// from an explicit RESTRICT in the node.
		DropBehavior behaviour;
		bool		if_exists;
		bool		concurrent;
	}			cases[] = {
		{"DROP TABLE a, b.c CASCADE", OBJECT_TABLE, "a|b.c", "", DROP_CASCADE, false, false},
		{"DROP SEQUENCE IF EXISTS s RESTRICT", OBJECT_SEQUENCE, "s", "", DROP_RESTRICT, true, false},
		{"DROP VIEW v", OBJECT_VIEW, "v", "", DROP_RESTRICT, false, false},
		{"DROP MATERIALIZED VIEW v", OBJECT_MATVIEW, "v", "", DROP_RESTRICT, false, false},
		{"DROP INDEX i", OBJECT_INDEX, "i", "", DROP_RESTRICT, false, false},
		{"DROP INDEX CONCURRENTLY i", OBJECT_INDEX, "i", "", DROP_RESTRICT, false, true},
		{"DROP INDEX CONCURRENTLY IF EXISTS i", OBJECT_INDEX, "i", "", DROP_RESTRICT, true, true},
		{"DROP FOREIGN TABLE f", OBJECT_FOREIGN_TABLE, "f", "", DROP_RESTRICT, false, false},
		{"DROP EVENT TRIGGER e", OBJECT_EVENT_TRIGGER, "e", "", DROP_RESTRICT, false, false},
		{"DROP TYPE t", OBJECT_TYPE, "t", "", DROP_RESTRICT, false, false},
		{"DROP DOMAIN d", OBJECT_DOMAIN, "d", "", DROP_RESTRICT, false, false},
		{"DROP COLLATION c", OBJECT_COLLATION, "c", "", DROP_RESTRICT, false, false},
		{"DROP CONVERSION c", OBJECT_CONVERSION, "c", "", DROP_RESTRICT, false, false},
		{"DROP SCHEMA s CASCADE", OBJECT_SCHEMA, "s", "", DROP_CASCADE, false, false},
		{"DROP EXTENSION e", OBJECT_EXTENSION, "e", "", DROP_RESTRICT, false, false},
		{"DROP TEXT SEARCH PARSER p", OBJECT_TSPARSER, "p", "", DROP_RESTRICT, false, false},
		{"DROP TEXT SEARCH DICTIONARY d", OBJECT_TSDICTIONARY, "d", "", DROP_RESTRICT, false, false},
		{"DROP TEXT SEARCH TEMPLATE t", OBJECT_TSTEMPLATE, "t", "", DROP_RESTRICT, false, false},
		{"DROP TEXT SEARCH CONFIGURATION c", OBJECT_TSCONFIGURATION, "c", "", DROP_RESTRICT, false,
		 false},
		{"DROP FUNCTION s.f(OUT a int, b int, text)", OBJECT_FUNCTION, "s.f", "type.type",
		 DROP_RESTRICT, false, false},
		{"DROP FUNCTION IF EXISTS f() CASCADE", OBJECT_FUNCTION, "f", "", DROP_CASCADE, true, false},
		{"DROP AGGREGATE a(int)", OBJECT_AGGREGATE, "a", "type", DROP_RESTRICT, false, false},
		{"DROP AGGREGATE IF EXISTS a(*)", OBJECT_AGGREGATE, "a", "", DROP_RESTRICT, true, false},
		{"DROP OPERATOR s.+ (int, int)", OBJECT_OPERATOR, "s.+", "type.type", DROP_RESTRICT, false,
		 false},
		{"DROP OPERATOR IF EXISTS - (NONE, int)", OBJECT_OPERATOR, "-", "-.type", DROP_RESTRICT,
		 true, false},
		{"DROP OPERATOR CLASS s.c USING btree", OBJECT_OPCLASS, "s.c", "btree", DROP_RESTRICT,
		 false, false},
		{"DROP OPERATOR CLASS IF EXISTS c USING btree", OBJECT_OPCLASS, "c", "btree", DROP_RESTRICT,
		 true, false},
		{"DROP OPERATOR FAMILY f USING hash CASCADE", OBJECT_OPFAMILY, "f", "hash", DROP_CASCADE,
		 false, false},
		{"DROP OPERATOR FAMILY IF EXISTS f USING hash", OBJECT_OPFAMILY, "f", "hash", DROP_RESTRICT,
		 true, false},
		{"DROP LANGUAGE l", OBJECT_LANGUAGE, "l", "", DROP_RESTRICT, false, false},
		{"DROP PROCEDURAL LANGUAGE IF EXISTS 'l' CASCADE", OBJECT_LANGUAGE, "l", "", DROP_CASCADE,
		 true, false},
		{"DROP CAST (int AS text)", OBJECT_CAST, "type", "type", DROP_RESTRICT, false, false},
		{"DROP CAST IF EXISTS (int AS text) CASCADE", OBJECT_CAST, "type", "type", DROP_CASCADE,
		 true, false},
		{"DROP RULE r ON s.t", OBJECT_RULE, "s.t.r", "", DROP_RESTRICT, false, false},
		{"DROP RULE IF EXISTS r ON t", OBJECT_RULE, "t.r", "", DROP_RESTRICT, true, false},
		{"DROP TRIGGER t ON s.x", OBJECT_TRIGGER, "s.x.t", "", DROP_RESTRICT, false, false},
		{"DROP TRIGGER IF EXISTS t ON x CASCADE", OBJECT_TRIGGER, "x.t", "", DROP_CASCADE, true,
		 false},
		{"DROP FOREIGN DATA WRAPPER w", OBJECT_FDW, "w", "", DROP_RESTRICT, false, false},
		{"DROP FOREIGN DATA WRAPPER IF EXISTS w", OBJECT_FDW, "w", "", DROP_RESTRICT, true, false},
		{"DROP SERVER s", OBJECT_FOREIGN_SERVER, "s", "", DROP_RESTRICT, false, false},
		{"DROP SERVER IF EXISTS s CASCADE", OBJECT_FOREIGN_SERVER, "s", "", DROP_CASCADE, true,
		 false},
	};

	for (const auto &c : cases)
	{
		// Names the statement in failure messages, since all rows share the same checks.
		SCOPED_TRACE(c.sql);
		auto	   *s = parse_as<DropObjectsStmt>(c.sql, T_DropObjectsStmt);

		// Stops the test before the fields are read through a null pointer; the remaining rows are
		// then skipped.
		ASSERT_NE(s, nullptr);

		EXPECT_EQ(s->object_type, c.kind);
		// object_lists returns a std::string, so the comparison with the expected literal is by
		// content and not by address.
		EXPECT_EQ(object_lists(s->objects), c.objects);
		EXPECT_EQ(object_lists(s->arguments), c.arguments);
		EXPECT_EQ(s->drop_behaviour, c.behaviour);
		EXPECT_EQ(s->if_exists, c.if_exists);
		EXPECT_EQ(s->concurrent, c.concurrent);
	}

	// These cases need more than the table can express: the difference between no argument list
	// and an empty one, which object_lists hides, and the statements that have node types of their
	// own.
	check_statements({
		{"DROP TABLE a", T_DropObjectsStmt,
		 [](Node *n) { EXPECT_EQ(((DropObjectsStmt *) n)->arguments, NIL); }},
		{"DROP AGGREGATE a(*)", T_DropObjectsStmt, [](Node *n) {
			 /* one argument list, which is empty for '*' */
			 List	   *args = ((DropObjectsStmt *) n)->arguments;
			 // The argument list has one entry for the one aggregate, and that entry is NIL. DROP
			 // TABLE above has no entries at all, though both print as an empty string.
			 ASSERT_EQ(list_length(args), 1);
			 EXPECT_EQ(nth<List>(args, 0), NIL);
		 }},
		{"DROP TABLESPACE ts", T_DropTablespaceByNameStmt, [](Node *n) {
			 // A tablespace is not part of DropObjectsStmt; its node holds a single plain name and
			 // no object list.
			 EXPECT_STREQ(((DropTablespaceByNameStmt *) n)->tablespace_name, "ts");
			 EXPECT_FALSE(((DropTablespaceByNameStmt *) n)->if_exists);
		 }},
		{"DROP TABLESPACE IF EXISTS ts", T_DropTablespaceByNameStmt,
		 [](Node *n) { EXPECT_TRUE(((DropTablespaceByNameStmt *) n)->if_exists); }},
		{"DROP OWNED BY a, b CASCADE", T_DropOwnedByStmt, [](Node *n) {
			 // The roles are a flat list, so the dot in "a.b" separates two roles and does not
			 // mean a qualified name.
			 EXPECT_EQ(dotted(((DropOwnedByStmt *) n)->roles), "a.b");
			 EXPECT_EQ(((DropOwnedByStmt *) n)->drop_behaviour, DROP_CASCADE);
		 }},
		{"REASSIGN OWNED BY a TO b", T_ReassignOwnedByStmt, [](Node *n) {
			 EXPECT_EQ(dotted(((ReassignOwnedByStmt *) n)->roles), "a");
			 EXPECT_STREQ(((ReassignOwnedByStmt *) n)->new_owner, "b");
		 }},
	});
}

// COMMENT and SECURITY LABEL are run over tables of targets, with the rest of the statement fixed,
// so that a wrong result points to the target. Separate cases then cover IS NULL, a missing
// provider and values the tables cannot show.
TEST_F(StatementGrammarTest, CommentAndSecurityLabel)
{
	const struct
	{
		const char *target;
		SqlObjectType kind;
		// The name as object_lists prints it. Objects that belong to a table put the table first:
		// CONSTRAINT c ON s.t gives "s.t.c". A rule may also be named without a table, in which
		// case only its own name is left.
		const char *name;
		const char *arguments;
	}			targets[] = {
		{"COLUMN t.c", OBJECT_COLUMN, "t.c", ""},
		{"DATABASE d", OBJECT_DATABASE, "d", ""},
		{"SCHEMA s", OBJECT_SCHEMA, "s", ""},
		{"INDEX i", OBJECT_INDEX, "i", ""},
		{"SEQUENCE s", OBJECT_SEQUENCE, "s", ""},
		{"TABLE s.t", OBJECT_TABLE, "s.t", ""},
		{"DOMAIN d", OBJECT_DOMAIN, "d", ""},
		{"TYPE t", OBJECT_TYPE, "t", ""},
		{"VIEW v", OBJECT_VIEW, "v", ""},
		{"MATERIALIZED VIEW v", OBJECT_MATVIEW, "v", ""},
		{"COLLATION c", OBJECT_COLLATION, "c", ""},
		{"CONVERSION c", OBJECT_CONVERSION, "c", ""},
		{"TABLESPACE t", OBJECT_TABLESPACE, "t", ""},
		{"EXTENSION e", OBJECT_EXTENSION, "e", ""},
		{"ROLE r", OBJECT_ROLE, "r", ""},
		{"FOREIGN TABLE f", OBJECT_FOREIGN_TABLE, "f", ""},
		{"SERVER s", OBJECT_FOREIGN_SERVER, "s", ""},
		{"FOREIGN DATA WRAPPER w", OBJECT_FDW, "w", ""},
		{"EVENT TRIGGER e", OBJECT_EVENT_TRIGGER, "e", ""},
		{"TEXT SEARCH CONFIGURATION c", OBJECT_TSCONFIGURATION, "c", ""},
		{"TEXT SEARCH DICTIONARY d", OBJECT_TSDICTIONARY, "d", ""},
		{"TEXT SEARCH PARSER p", OBJECT_TSPARSER, "p", ""},
		{"TEXT SEARCH TEMPLATE t", OBJECT_TSTEMPLATE, "t", ""},
		{"AGGREGATE a(int, text)", OBJECT_AGGREGATE, "a", "type.type"},
		{"FUNCTION f(OUT a int, b int)", OBJECT_FUNCTION, "f", "type"},
		{"OPERATOR = (int, NONE)", OBJECT_OPERATOR, "=", "type.-"},
		{"CONSTRAINT c ON s.t", OBJECT_CONSTRAINT, "s.t.c", ""},
		{"RULE r ON t", OBJECT_RULE, "t.r", ""},
		{"RULE r", OBJECT_RULE, "r", ""},
		{"TRIGGER tr ON t", OBJECT_TRIGGER, "t.tr", ""},
		{"OPERATOR CLASS c USING btree", OBJECT_OPCLASS, "c", "btree"},
		{"OPERATOR FAMILY f USING hash", OBJECT_OPFAMILY, "f", "hash"},
		{"LARGE OBJECT 42", OBJECT_LARGEOBJECT, "?", ""},
		{"CAST (int AS text)", OBJECT_CAST, "type", "type"},
		{"LANGUAGE l", OBJECT_LANGUAGE, "l", ""},
		{"PROCEDURAL LANGUAGE l", OBJECT_LANGUAGE, "l", ""},
	};

	for (const auto &t : targets)
	{
		// The fixed IS 'text' lets the loop expect the same comment for each target.
		std::string sql = std::string("COMMENT ON ") + t.target + " IS 'text'";

		SCOPED_TRACE(sql);
		auto	   *s = parse_as<CommentOnStmt>(sql, T_CommentOnStmt);

		ASSERT_NE(s, nullptr);

		EXPECT_EQ(s->object_type, t.kind);
		// These statements name one object, so object_name is a single list, while object_lists
		// expects a list of lists. lappend to NIL wraps it in an outer list of one entry.
		EXPECT_EQ(object_lists(lappend(NIL, s->object_name)), t.name);
		// If there are no arguments, the wrapped entry is null and prints as nothing, so targets
		// without arguments need no special case.
		EXPECT_EQ(object_lists(lappend(NIL, s->object_arguments)), t.arguments);
		EXPECT_STREQ(s->comment, "text");
	}

	check_statements({
		{"COMMENT ON RULE r IS NULL", T_CommentOnStmt, [](Node *n) {
			 EXPECT_EQ(dotted(((CommentOnStmt *) n)->object_name), "r");
			 // IS NULL arrives as a null comment pointer.
			 EXPECT_EQ(((CommentOnStmt *) n)->comment, nullptr);
		 }},
		{"COMMENT ON LARGE OBJECT 42 IS ''", T_CommentOnStmt, [](Node *n) {
			 // The table above shows a large object only as "?", so its number is checked here. It
			 // is stored as an integer node, the only item of object_name.
			 EXPECT_EQ(intVal(nth<Node>(((CommentOnStmt *) n)->object_name, 0)), 42);
		 }},
	});

	const struct
	{
		const char *target;
		// The kinds are not the same as for COMMENT: DOMAIN d expects OBJECT_TYPE here but
		// OBJECT_DOMAIN in the table above. A change that merges the two sets of rules would break
		// this row.
		SqlObjectType kind;
	}			labels[] = {
		{"COLUMN t.c", OBJECT_COLUMN}, {"DATABASE d", OBJECT_DATABASE},
		{"EVENT TRIGGER e", OBJECT_EVENT_TRIGGER}, {"FOREIGN TABLE f", OBJECT_FOREIGN_TABLE},
		{"SCHEMA s", OBJECT_SCHEMA}, {"SEQUENCE s", OBJECT_SEQUENCE}, {"TABLE t", OBJECT_TABLE},
		{"DOMAIN d", OBJECT_TYPE}, {"ROLE r", OBJECT_ROLE}, {"TABLESPACE t", OBJECT_TABLESPACE},
		{"TYPE t", OBJECT_TYPE}, {"VIEW v", OBJECT_VIEW}, {"MATERIALIZED VIEW v", OBJECT_MATVIEW},
		{"AGGREGATE a(*)", OBJECT_AGGREGATE}, {"FUNCTION f(int)", OBJECT_FUNCTION},
		{"LARGE OBJECT 7", OBJECT_LARGEOBJECT}, {"LANGUAGE l", OBJECT_LANGUAGE},
		{"PROCEDURAL LANGUAGE l", OBJECT_LANGUAGE},
	};

	for (const auto &l : labels)
	{
		// The provider is written as a bare word here; the case with 'p' below gives it as a
		// quoted string, and both end up as plain text.
		std::string sql = std::string("SECURITY LABEL FOR selinux ON ") + l.target + " IS 'x'";

		SCOPED_TRACE(sql);
		Node	   *n = parse_one(sql.c_str());

		// parse_one does not take an expected tag here, so the null and tag tests are made by hand
		// before the casts that follow.
		ASSERT_TRUE(n != nullptr && IsA(n, SecLabelStmt));
		EXPECT_EQ(((SecLabelStmt *) n)->object_type, l.kind);
		EXPECT_STREQ(((SecLabelStmt *) n)->provider, "selinux");
		EXPECT_STREQ(((SecLabelStmt *) n)->label, "x");
	}

	check_statements({
		{"SECURITY LABEL ON TABLE t IS NULL", T_SecLabelStmt, [](Node *n) {
			 // Without a FOR clause the provider is null, and IS NULL makes the label null; the
			 // two are independent of each other.
			 EXPECT_EQ(((SecLabelStmt *) n)->provider, nullptr);
			 EXPECT_EQ(((SecLabelStmt *) n)->label, nullptr);
		 }},
		{"SECURITY LABEL FOR 'p' ON FUNCTION f(OUT a int, b text) IS 'x'", T_SecLabelStmt,
		 [](Node *n) {
			 EXPECT_STREQ(((SecLabelStmt *) n)->provider, "p");
			 // The OUT argument is left out, so of a and b only the type of b remains.
			 EXPECT_EQ(list_length(((SecLabelStmt *) n)->object_arguments), 1);
		 }},
	});
}

// RenameStmt can identify what is renamed in three ways: by relation, by object_name, or by
// old_name alone, as for databases, schemas, roles and tablespaces. The table states which fields
// are filled for each form, and also which stay empty.
TEST_F(StatementGrammarTest, RenameForms)
{
	const struct
	{
		const char *sql;
		SqlObjectType kind;
		// The kind of the containing object matters only when a column, constraint or attribute is
		// renamed. All other rows expect OBJECT_AGGREGATE, even where no aggregate is involved, so
		// the field says nothing unless object_type is one of those three.
		SqlObjectType relation_kind;
		const char *relation;	/* relname, or "" for none */
		// The qualified name joined with dots, or an empty string if the object is identified by
		// relation or old_name instead.
		const char *object;
		// The name inside the container, or the whole name for objects without a qualified one.
		// ALTER DOMAIN s.d RENAME CONSTRAINT c uses both fields: "s.d" as object and "c" as old
		// name. It is nullptr when the old name is already in relation or object_name.
		const char *old_name;
		bool		if_exists;
	}			cases[] = {
		{"ALTER AGGREGATE a(int) RENAME TO n", OBJECT_AGGREGATE, OBJECT_AGGREGATE, "", "a", nullptr,
		 false},
		{"ALTER COLLATION s.c RENAME TO n", OBJECT_COLLATION, OBJECT_AGGREGATE, "", "s.c", nullptr,
		 false},
		{"ALTER CONVERSION c RENAME TO n", OBJECT_CONVERSION, OBJECT_AGGREGATE, "", "c", nullptr,
		 false},
		{"ALTER DATABASE d RENAME TO n", OBJECT_DATABASE, OBJECT_AGGREGATE, "", "", "d", false},
		{"ALTER DOMAIN d RENAME TO n", OBJECT_DOMAIN, OBJECT_AGGREGATE, "", "d", nullptr, false},
		{"ALTER DOMAIN s.d RENAME CONSTRAINT c TO n", OBJECT_CONSTRAINT, OBJECT_DOMAIN, "", "s.d",
		 "c", false},
		{"ALTER FOREIGN DATA WRAPPER w RENAME TO n", OBJECT_FDW, OBJECT_AGGREGATE, "", "w", nullptr,
		 false},
		{"ALTER FUNCTION f(int) RENAME TO n", OBJECT_FUNCTION, OBJECT_AGGREGATE, "", "f", nullptr,
		 false},
		{"ALTER GROUP g RENAME TO n", OBJECT_ROLE, OBJECT_AGGREGATE, "", "", "g", false},
		{"ALTER LANGUAGE l RENAME TO n", OBJECT_LANGUAGE, OBJECT_AGGREGATE, "", "l", nullptr, false},
		{"ALTER PROCEDURAL LANGUAGE l RENAME TO n", OBJECT_LANGUAGE, OBJECT_AGGREGATE, "", "l",
		 nullptr, false},
		{"ALTER OPERATOR CLASS c USING btree RENAME TO n", OBJECT_OPCLASS, OBJECT_AGGREGATE, "", "c",
		 nullptr, false},
		{"ALTER OPERATOR FAMILY f USING btree RENAME TO n", OBJECT_OPFAMILY, OBJECT_AGGREGATE, "",
		 "f", nullptr, false},
		{"ALTER SCHEMA s RENAME TO n", OBJECT_SCHEMA, OBJECT_AGGREGATE, "", "", "s", false},
		{"ALTER SERVER s RENAME TO n", OBJECT_FOREIGN_SERVER, OBJECT_AGGREGATE, "", "s", nullptr,
		 false},
		{"ALTER TABLE t RENAME TO n", OBJECT_TABLE, OBJECT_AGGREGATE, "t", "", nullptr, false},
		{"ALTER TABLE IF EXISTS ONLY t RENAME TO n", OBJECT_TABLE, OBJECT_AGGREGATE, "t", "",
		 nullptr, true},
		{"ALTER SEQUENCE t RENAME TO n", OBJECT_SEQUENCE, OBJECT_AGGREGATE, "t", "", nullptr, false},
		{"ALTER SEQUENCE IF EXISTS t RENAME TO n", OBJECT_SEQUENCE, OBJECT_AGGREGATE, "t", "",
		 nullptr, true},
		{"ALTER VIEW t RENAME TO n", OBJECT_VIEW, OBJECT_AGGREGATE, "t", "", nullptr, false},
		{"ALTER VIEW IF EXISTS t RENAME TO n", OBJECT_VIEW, OBJECT_AGGREGATE, "t", "", nullptr, true},
		{"ALTER MATERIALIZED VIEW t RENAME TO n", OBJECT_MATVIEW, OBJECT_AGGREGATE, "t", "", nullptr,
		 false},
		{"ALTER MATERIALIZED VIEW IF EXISTS t RENAME TO n", OBJECT_MATVIEW, OBJECT_AGGREGATE, "t",
		 "", nullptr, true},
		{"ALTER INDEX t RENAME TO n", OBJECT_INDEX, OBJECT_AGGREGATE, "t", "", nullptr, false},
		{"ALTER INDEX IF EXISTS t RENAME TO n", OBJECT_INDEX, OBJECT_AGGREGATE, "t", "", nullptr,
		 true},
		{"ALTER FOREIGN TABLE t RENAME TO n", OBJECT_FOREIGN_TABLE, OBJECT_AGGREGATE, "t", "",
		 nullptr, false},
		{"ALTER FOREIGN TABLE IF EXISTS t RENAME TO n", OBJECT_FOREIGN_TABLE, OBJECT_AGGREGATE, "t",
		 "", nullptr, true},
		{"ALTER TABLE t RENAME c TO n", OBJECT_COLUMN, OBJECT_TABLE, "t", "", "c", false},
		{"ALTER TABLE IF EXISTS t RENAME COLUMN c TO n", OBJECT_COLUMN, OBJECT_TABLE, "t", "", "c",
		 true},
		{"ALTER MATERIALIZED VIEW t RENAME c TO n", OBJECT_COLUMN, OBJECT_MATVIEW, "t", "", "c",
		 false},
		{"ALTER MATERIALIZED VIEW IF EXISTS t RENAME COLUMN c TO n", OBJECT_COLUMN, OBJECT_MATVIEW,
		 "t", "", "c", true},
		{"ALTER TABLE t RENAME CONSTRAINT c TO n", OBJECT_CONSTRAINT, OBJECT_TABLE, "t", "", "c",
		 false},
		{"ALTER FOREIGN TABLE t RENAME c TO n", OBJECT_COLUMN, OBJECT_FOREIGN_TABLE, "t", "", "c",
		 false},
		{"ALTER FOREIGN TABLE IF EXISTS t RENAME COLUMN c TO n", OBJECT_COLUMN,
		 OBJECT_FOREIGN_TABLE, "t", "", "c", true},
		{"ALTER RULE r ON t RENAME TO n", OBJECT_RULE, OBJECT_AGGREGATE, "t", "", "r", false},
		{"ALTER TRIGGER tr ON t RENAME TO n", OBJECT_TRIGGER, OBJECT_AGGREGATE, "t", "", "tr", false},
		{"ALTER EVENT TRIGGER e RENAME TO n", OBJECT_EVENT_TRIGGER, OBJECT_AGGREGATE, "", "e",
		 nullptr, false},
		{"ALTER ROLE r RENAME TO n", OBJECT_ROLE, OBJECT_AGGREGATE, "", "", "r", false},
		{"ALTER USER r RENAME TO n", OBJECT_ROLE, OBJECT_AGGREGATE, "", "", "r", false},
		{"ALTER TABLESPACE ts RENAME TO n", OBJECT_TABLESPACE, OBJECT_AGGREGATE, "", "", "ts", false},
		{"ALTER TEXT SEARCH PARSER p RENAME TO n", OBJECT_TSPARSER, OBJECT_AGGREGATE, "", "p",
		 nullptr, false},
		{"ALTER TEXT SEARCH DICTIONARY d RENAME TO n", OBJECT_TSDICTIONARY, OBJECT_AGGREGATE, "", "d",
		 nullptr, false},
		{"ALTER TEXT SEARCH TEMPLATE t RENAME TO n", OBJECT_TSTEMPLATE, OBJECT_AGGREGATE, "", "t",
		 nullptr, false},
		{"ALTER TEXT SEARCH CONFIGURATION c RENAME TO n", OBJECT_TSCONFIGURATION, OBJECT_AGGREGATE,
		 "", "c", nullptr, false},
		{"ALTER TYPE s.t RENAME TO n", OBJECT_TYPE, OBJECT_AGGREGATE, "", "s.t", nullptr, false},
		{"ALTER TYPE s.t RENAME ATTRIBUTE a TO n", OBJECT_ATTRIBUTE, OBJECT_TYPE, "t", "", "a",
		 false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		auto	   *s = parse_as<RenameStmt>(c.sql, T_RenameStmt);

		ASSERT_NE(s, nullptr);

		EXPECT_EQ(s->object_type, c.kind);
		EXPECT_EQ(s->relation_type, c.relation_kind);
		// The relation is null in many rows, so it is tested before relname is read. Making the
		// expected side a std::string forces a comparison of text; two character pointers would be
		// compared by address.
		EXPECT_EQ(s->relation ? s->relation->relname : "", std::string(c.relation));
		EXPECT_EQ(dotted(s->object_name), c.object);
		// Both sides pass through the same helper because either may be null, which is the
		// expected value in many rows.
		EXPECT_EQ(text_or_null(s->old_name), text_or_null(c.old_name));
		// Every statement in the table renames to n, which is why there is no column for the new
		// name.
		EXPECT_STREQ(s->new_name, "n");
		EXPECT_EQ(s->if_exists, c.if_exists);
	}

	// Covers the fields that the table leaves out: arguments, schema, location and drop behaviour,
	// along with the two ALTER TABLESPACE forms that do not rename.
	check_statements({
		{"ALTER FUNCTION f(OUT a int, b int) RENAME TO n", T_RenameStmt,
		 [](Node *n) { EXPECT_EQ(list_length(((RenameStmt *) n)->object_arguments), 1); }},
		{"ALTER OPERATOR CLASS c USING gist RENAME TO n", T_RenameStmt,
		 [](Node *n) { EXPECT_EQ(dotted(((RenameStmt *) n)->object_arguments), "gist"); }},
		{"ALTER TYPE s.t RENAME ATTRIBUTE a TO n CASCADE", T_RenameStmt, [](Node *n) {
			 // Unlike a rename of the type itself, which keeps s.t in object_name, renaming an
			 // attribute turns the type's name into a RangeVar, so s must arrive in schemaname.
			 EXPECT_STREQ(((RenameStmt *) n)->relation->schemaname, "s");
			 // The zero-based offset of the type name: "ALTER TYPE " takes 0 to 10, so s is at 11.
			 EXPECT_EQ(((RenameStmt *) n)->relation->location, 11);
			 EXPECT_EQ(((RenameStmt *) n)->drop_behaviour, DROP_CASCADE);
		 }},
		{"ALTER TABLESPACE ts SET (seq_page_cost = 2)", T_AlterTablespaceSettingsStmt,
		 [](Node *n) {
			 EXPECT_STREQ(((AlterTablespaceSettingsStmt *) n)->tablespace_name, "ts");
			 EXPECT_EQ(option_names(((AlterTablespaceSettingsStmt *) n)->options), "seq_page_cost");
			 // SET and RESET share one node and differ in is_reset; the option list is filled the
			 // same way.
			 EXPECT_FALSE(((AlterTablespaceSettingsStmt *) n)->is_reset);
		 }},
		{"ALTER TABLESPACE ts RESET (seq_page_cost)", T_AlterTablespaceSettingsStmt,
		 [](Node *n) { EXPECT_TRUE(((AlterTablespaceSettingsStmt *) n)->is_reset); }},
	});
}

// Three groups of ALTER statements, each built from a table of object texts between a fixed
// beginning and end. What differs is how the object is stored: SET SCHEMA uses either relation or
// object_name, while OWNER TO and the extension members are checked through object_name for every
// kind listed.
TEST_F(StatementGrammarTest, SetSchemaOwnerAndExtensionMembers)
{
	const struct
	{
		const char *object;
		SqlObjectType kind;
		// True for tables, sequences, views, materialized views and foreign tables, which are
		// stored as a RangeVar.
		bool		is_relation;
		// The number of argument types, or 1 for an operator class or family, where the single
		// argument is the access method.
		int			arguments;
	}			schema_cases[] = {
		{"AGGREGATE a(int, int)", OBJECT_AGGREGATE, false, 2},
		{"COLLATION c", OBJECT_COLLATION, false, 0},
		{"CONVERSION c", OBJECT_CONVERSION, false, 0},
		{"DOMAIN c", OBJECT_DOMAIN, false, 0},
		{"EXTENSION c", OBJECT_EXTENSION, false, 0},
		{"FUNCTION f(int)", OBJECT_FUNCTION, false, 1},
		{"OPERATOR + (int, int)", OBJECT_OPERATOR, false, 2},
		{"OPERATOR CLASS c USING btree", OBJECT_OPCLASS, false, 1},
		{"OPERATOR FAMILY c USING btree", OBJECT_OPFAMILY, false, 1},
		{"TABLE t", OBJECT_TABLE, true, 0},
		{"TABLE IF EXISTS t", OBJECT_TABLE, true, 0},
		{"TEXT SEARCH PARSER c", OBJECT_TSPARSER, false, 0},
		{"TEXT SEARCH DICTIONARY c", OBJECT_TSDICTIONARY, false, 0},
		{"TEXT SEARCH TEMPLATE c", OBJECT_TSTEMPLATE, false, 0},
		{"TEXT SEARCH CONFIGURATION c", OBJECT_TSCONFIGURATION, false, 0},
		{"SEQUENCE t", OBJECT_SEQUENCE, true, 0},
		{"SEQUENCE IF EXISTS t", OBJECT_SEQUENCE, true, 0},
		{"VIEW t", OBJECT_VIEW, true, 0},
		{"VIEW IF EXISTS t", OBJECT_VIEW, true, 0},
		{"MATERIALIZED VIEW t", OBJECT_MATVIEW, true, 0},
		{"MATERIALIZED VIEW IF EXISTS t", OBJECT_MATVIEW, true, 0},
		{"FOREIGN TABLE t", OBJECT_FOREIGN_TABLE, true, 0},
		{"FOREIGN TABLE IF EXISTS t", OBJECT_FOREIGN_TABLE, true, 0},
		{"TYPE c", OBJECT_TYPE, false, 0},
	};

	for (const auto &c : schema_cases)
	{
		std::string sql = std::string("ALTER ") + c.object + " SET SCHEMA ns";

		SCOPED_TRACE(sql);
		auto	   *s = parse_as<AlterObjectSchemaStmt>(sql, T_AlterObjectSchemaStmt);

		ASSERT_NE(s, nullptr);

		EXPECT_EQ(s->object_type, c.kind);
		EXPECT_EQ(s->relation != nullptr, c.is_relation);
		// Together with the previous check this requires exactly one of the two fields to be
		// filled, so code can choose the lookup by testing relation.
		EXPECT_EQ(s->object_name != NIL, !c.is_relation);
		EXPECT_EQ(list_length(s->object_arguments), c.arguments);
		EXPECT_STREQ(s->new_schema, "ns");
		// The expected flag is read from the row's own text, which saves a column. It works only
		// as long as the rows spell the words in capitals with a single blank.
		EXPECT_EQ(s->if_exists, strstr(c.object, "IF EXISTS") != nullptr);
	}

	const struct
	{
		const char *object;
		SqlObjectType kind;
		const char *name;
		// An operator always counts two arguments here: for (NONE, int) the missing side is a null
		// entry, which still adds to the length. OUT arguments of functions are not counted.
		int			arguments;
	}			owner_cases[] = {
		{"AGGREGATE a(int)", OBJECT_AGGREGATE, "a", 1},
		{"COLLATION s.c", OBJECT_COLLATION, "s.c", 0},
		{"CONVERSION c", OBJECT_CONVERSION, "c", 0},
		{"DATABASE d", OBJECT_DATABASE, "d", 0},
		{"DOMAIN d", OBJECT_DOMAIN, "d", 0},
		{"FUNCTION f(OUT a int, b int)", OBJECT_FUNCTION, "f", 1},
		{"LANGUAGE l", OBJECT_LANGUAGE, "l", 0},
		{"PROCEDURAL LANGUAGE l", OBJECT_LANGUAGE, "l", 0},
		{"LARGE OBJECT 5", OBJECT_LARGEOBJECT, "?", 0},
		{"OPERATOR = (NONE, int)", OBJECT_OPERATOR, "=", 2},
		{"OPERATOR CLASS c USING btree", OBJECT_OPCLASS, "c", 1},
		{"OPERATOR FAMILY f USING btree", OBJECT_OPFAMILY, "f", 1},
		{"SCHEMA s", OBJECT_SCHEMA, "s", 0},
		{"TYPE t", OBJECT_TYPE, "t", 0},
		{"TABLESPACE ts", OBJECT_TABLESPACE, "ts", 0},
		{"TEXT SEARCH DICTIONARY d", OBJECT_TSDICTIONARY, "d", 0},
		{"TEXT SEARCH CONFIGURATION c", OBJECT_TSCONFIGURATION, "c", 0},
		{"FOREIGN DATA WRAPPER w", OBJECT_FDW, "w", 0},
		{"SERVER s", OBJECT_FOREIGN_SERVER, "s", 0},
		{"EVENT TRIGGER e", OBJECT_EVENT_TRIGGER, "e", 0},
	};

	for (const auto &c : owner_cases)
	{
		std::string sql = std::string("ALTER ") + c.object + " OWNER TO r";

		SCOPED_TRACE(sql);
		auto	   *s = parse_as<AlterOwnerStmt>(sql, T_AlterOwnerStmt);

		ASSERT_NE(s, nullptr);

		EXPECT_EQ(s->object_type, c.kind);
		// No row of this table names an object that is stored as a relation, so the pointer must
		// be null throughout.
		EXPECT_EQ(s->relation, nullptr);
		// Wrapped into an outer list, as for COMMENT, to suit object_lists. The large object
		// prints as "?" because its name is a number.
		EXPECT_EQ(object_lists(lappend(NIL, s->object_name)), c.name);
		EXPECT_EQ(list_length(s->object_arguments), c.arguments);
		EXPECT_STREQ(s->new_owner, "r");
	}

	// Tables, views and sequences appear here with a plain name list, not a RangeVar as in SET
	// SCHEMA: TABLE s.t expects "s.t" in object_name.
	const struct
	{
		const char *member;
		SqlObjectType kind;
		const char *name;
		// A cast counts 1, since its target type is the argument while its source type is the
		// name.
		int			arguments;
	}			members[] = {
		{"AGGREGATE a(int)", OBJECT_AGGREGATE, "a", 1},
		{"CAST (int AS text)", OBJECT_CAST, "type", 1},
		{"COLLATION c", OBJECT_COLLATION, "c", 0},
		{"CONVERSION c", OBJECT_CONVERSION, "c", 0},
		{"DOMAIN d", OBJECT_DOMAIN, "d", 0},
		{"FUNCTION f(int, text)", OBJECT_FUNCTION, "f", 2},
		{"LANGUAGE l", OBJECT_LANGUAGE, "l", 0},
		{"PROCEDURAL LANGUAGE l", OBJECT_LANGUAGE, "l", 0},
		{"OPERATOR < (int, int)", OBJECT_OPERATOR, "<", 2},
		{"OPERATOR CLASS c USING btree", OBJECT_OPCLASS, "c", 1},
		{"OPERATOR FAMILY f USING btree", OBJECT_OPFAMILY, "f", 1},
		{"SCHEMA s", OBJECT_SCHEMA, "s", 0},
		{"EVENT TRIGGER e", OBJECT_EVENT_TRIGGER, "e", 0},
		{"TABLE s.t", OBJECT_TABLE, "s.t", 0},
		{"TEXT SEARCH PARSER p", OBJECT_TSPARSER, "p", 0},
		{"TEXT SEARCH DICTIONARY d", OBJECT_TSDICTIONARY, "d", 0},
		{"TEXT SEARCH TEMPLATE t", OBJECT_TSTEMPLATE, "t", 0},
		{"TEXT SEARCH CONFIGURATION c", OBJECT_TSCONFIGURATION, "c", 0},
		{"SEQUENCE s", OBJECT_SEQUENCE, "s", 0},
		{"VIEW v", OBJECT_VIEW, "v", 0},
		{"MATERIALIZED VIEW v", OBJECT_MATVIEW, "v", 0},
		{"FOREIGN TABLE f", OBJECT_FOREIGN_TABLE, "f", 0},
		{"FOREIGN DATA WRAPPER w", OBJECT_FDW, "w", 0},
		{"SERVER s", OBJECT_FOREIGN_SERVER, "s", 0},
		{"TYPE t", OBJECT_TYPE, "t", 0},
	};

	for (const auto &m : members)
	{
		// Each member is tried with both words, because ADD and DROP must accept the same objects
		// and differ in one field only.
		for (const char *action : {"ADD", "DROP"})
		{
			std::string sql = std::string("ALTER EXTENSION e ") + action + " " + m.member;

			SCOPED_TRACE(sql);
			auto	   *s = parse_as<AlterExtensionContentsStmt>(sql, T_AlterExtensionContentsStmt);

			ASSERT_NE(s, nullptr);

			EXPECT_STREQ(s->extension_name, "e");
			// The direction is stored as a number, 1 for ADD and -1 for DROP.
			EXPECT_EQ(s->action, strcmp(action, "ADD") == 0 ? 1 : -1);
			EXPECT_EQ(s->object_type, m.kind);
			EXPECT_EQ(object_lists(lappend(NIL, s->object_name)), m.name);
			EXPECT_EQ(list_length(s->object_arguments), m.arguments);
		}
	}
}

// Privileges on objects and membership in roles have separate nodes, although both begin with
// GRANT or REVOKE. The table varies the target of one fixed GRANT; the cases after it vary the
// privileges, the grantees and the options, and the last ones check ALTER DEFAULT PRIVILEGES,
// which wraps a GrantStmt of its own.
TEST_F(StatementGrammarTest, Privileges)
{
	const struct
	{
		const char *target;
		// Separates objects named one by one from all objects of a kind within schemas. The kind
		// is the same in both: TABLE t and ALL TABLES IN SCHEMA a, b are both ACL_OBJECT_RELATION.
		GrantTargetType target_type;
		AclObjectType kind;
		// For the ALL ... IN SCHEMA forms this counts the schemas, so a, b gives 2 whatever the
		// schemas contain.
		int			objects;
	}			targets[] = {
		{"t, s.u", ACL_TARGET_OBJECT, ACL_OBJECT_RELATION, 2},
		{"TABLE t", ACL_TARGET_OBJECT, ACL_OBJECT_RELATION, 1},
		{"SEQUENCE s", ACL_TARGET_OBJECT, ACL_OBJECT_SEQUENCE, 1},
		{"FOREIGN DATA WRAPPER w, v", ACL_TARGET_OBJECT, ACL_OBJECT_FDW, 2},
		{"FOREIGN SERVER s", ACL_TARGET_OBJECT, ACL_OBJECT_FOREIGN_SERVER, 1},
		{"FUNCTION f(int), g()", ACL_TARGET_OBJECT, ACL_OBJECT_FUNCTION, 2},
		{"DATABASE d", ACL_TARGET_OBJECT, ACL_OBJECT_DATABASE, 1},
		{"DOMAIN s.d", ACL_TARGET_OBJECT, ACL_OBJECT_DOMAIN, 1},
		{"LANGUAGE l", ACL_TARGET_OBJECT, ACL_OBJECT_LANGUAGE, 1},
		{"LARGE OBJECT 1, 2", ACL_TARGET_OBJECT, ACL_OBJECT_LARGEOBJECT, 2},
		{"SCHEMA s", ACL_TARGET_OBJECT, ACL_OBJECT_NAMESPACE, 1},
		{"TABLESPACE ts", ACL_TARGET_OBJECT, ACL_OBJECT_TABLESPACE, 1},
		{"TYPE t", ACL_TARGET_OBJECT, ACL_OBJECT_TYPE, 1},
		{"ALL TABLES IN SCHEMA a, b", ACL_TARGET_ALL_IN_SCHEMA, ACL_OBJECT_RELATION, 2},
		{"ALL SEQUENCES IN SCHEMA a", ACL_TARGET_ALL_IN_SCHEMA, ACL_OBJECT_SEQUENCE, 1},
		{"ALL FUNCTIONS IN SCHEMA a", ACL_TARGET_ALL_IN_SCHEMA, ACL_OBJECT_FUNCTION, 1},
	};

	for (const auto &t : targets)
	{
		// USAGE is used for every target, tables included, because the grammar does not check
		// whether a privilege suits the kind of object. A target with no keyword, such as t, s.u,
		// is taken as tables.
		std::string sql = std::string("GRANT USAGE ON ") + t.target + " TO r";

		SCOPED_TRACE(sql);
		auto	   *s = parse_as<GrantStmt>(sql, T_GrantStmt);

		ASSERT_NE(s, nullptr);

		EXPECT_TRUE(s->granting);
		EXPECT_EQ(s->targtype, t.target_type);
		EXPECT_EQ(s->objtype, t.kind);
		EXPECT_EQ(list_length(s->objects), t.objects);
		// Privilege names are stored in lower case, however they were written.
		EXPECT_STREQ(nth<AccessPriv>(s->privileges, 0)->privilege_name, "usage");
	}

	check_statements({
		{"GRANT ALL ON t TO public", T_GrantStmt, [](Node *n) {
			 auto *s = (GrantStmt *) n;
			 // ALL without columns is an empty privilege list, so NIL means every privilege and
			 // not none.
			 EXPECT_EQ(s->privileges, NIL);
			 // The grantee public is not stored as a role of that name; a null role_name marks it.
			 EXPECT_EQ(nth<GranteeSpec>(s->grantees, 0)->role_name, nullptr);
			 EXPECT_FALSE(s->with_grant_option);
		 }},
		{"GRANT SELECT (a, b), REFERENCES, CREATE, UPDATE (c) ON t TO GROUP x, y WITH GRANT OPTION",
		 T_GrantStmt, [](Node *n) {
			 auto *s = (GrantStmt *) n;
			 // Each privilege has its own entry with its own columns: (a, b) belongs to select
			 // only. Names that are also SQL keywords, such as select and create, must come out as
			 // ordinary strings.
			 ASSERT_EQ(list_length(s->privileges), 4);
			 EXPECT_STREQ(nth<AccessPriv>(s->privileges, 0)->privilege_name, "select");
			 EXPECT_EQ(dotted(nth<AccessPriv>(s->privileges, 0)->columns), "a.b");
			 EXPECT_STREQ(nth<AccessPriv>(s->privileges, 1)->privilege_name, "references");
			 EXPECT_STREQ(nth<AccessPriv>(s->privileges, 2)->privilege_name, "create");
			 EXPECT_STREQ(nth<AccessPriv>(s->privileges, 3)->privilege_name, "update");
			 // The optional word GROUP before x is dropped and leaves x as a normal role name.
			 EXPECT_STREQ(nth<GranteeSpec>(s->grantees, 0)->role_name, "x");
			 EXPECT_EQ(list_length(s->grantees), 2);
			 EXPECT_TRUE(s->with_grant_option);
		 }},
		{"GRANT ALL PRIVILEGES (a) ON t TO r", T_GrantStmt, [](Node *n) {
			 auto *p = nth<AccessPriv>(((GrantStmt *) n)->privileges, 0);
			 // ALL with a column list cannot be NIL, as the columns need a place. It becomes one
			 // entry with a null name, so a null privilege_name also has to be read as every
			 // privilege.
			 EXPECT_EQ(p->privilege_name, nullptr);
			 EXPECT_EQ(dotted(p->columns), "a");
		 }},
		{"GRANT ALL PRIVILEGES ON t TO r", T_GrantStmt,
		 [](Node *n) { EXPECT_EQ(((GrantStmt *) n)->privileges, NIL); }},
		{"GRANT ALL (a) ON t TO r", T_GrantStmt,
		 [](Node *n) { EXPECT_EQ(list_length(((GrantStmt *) n)->privileges), 1); }},
		{"REVOKE INSERT ON t FROM r CASCADE", T_GrantStmt, [](Node *n) {
			 auto *s = (GrantStmt *) n;
			 // REVOKE uses the same node as GRANT; the false granting flag is what reverses its
			 // meaning.
			 EXPECT_FALSE(s->granting);
			 EXPECT_FALSE(s->with_grant_option);
			 EXPECT_EQ(s->drop_behaviour, DROP_CASCADE);
		 }},
		{"REVOKE GRANT OPTION FOR ALL ON SCHEMA s FROM public", T_GrantStmt, [](Node *n) {
			 // In a REVOKE this flag means that the grant option is what is taken away. In a GRANT
			 // the same flag says that the option is given, so it must be read together with
			 // granting.
			 EXPECT_TRUE(((GrantStmt *) n)->with_grant_option);
			 EXPECT_EQ(((GrantStmt *) n)->objtype, ACL_OBJECT_NAMESPACE);
		 }},
		{"GRANT x, y TO a, b WITH ADMIN OPTION GRANTED BY g", T_GrantRoleMembershipStmt,
		 [](Node *n) {
			 auto *s = (GrantRoleMembershipStmt *) n;
			 EXPECT_TRUE(s->granting);
			 ASSERT_EQ(list_length(s->roles_granted), 2);
			 // Granted roles are stored as AccessPriv entries, with the role in privilege_name,
			 // the same node type that holds privileges in a GrantStmt. The receiving roles are
			 // plain strings, so dotted can read them.
			 EXPECT_STREQ(nth<AccessPriv>(s->roles_granted, 0)->privilege_name, "x");
			 EXPECT_EQ(dotted(s->receiving_roles), "a.b");
			 EXPECT_TRUE(s->admin_option);
			 EXPECT_STREQ(s->grantor, "g");
		 }},
		{"GRANT x TO y", T_GrantRoleMembershipStmt, [](Node *n) {
			 EXPECT_FALSE(((GrantRoleMembershipStmt *) n)->admin_option);
			 // Without GRANTED BY the grantor is null rather than a default role.
			 EXPECT_EQ(((GrantRoleMembershipStmt *) n)->grantor, nullptr);
		 }},
		{"REVOKE x FROM y GRANTED BY g CASCADE", T_GrantRoleMembershipStmt, [](Node *n) {
			 auto *s = (GrantRoleMembershipStmt *) n;
			 // The flags follow the pattern of GrantStmt: granting is false for REVOKE, and ADMIN
			 // OPTION FOR in the next case sets admin_option even though nothing is granted.
			 EXPECT_FALSE(s->granting);
			 EXPECT_STREQ(s->grantor, "g");
			 EXPECT_EQ(s->drop_behaviour, DROP_CASCADE);
		 }},
		{"REVOKE ADMIN OPTION FOR x FROM y", T_GrantRoleMembershipStmt,
		 [](Node *n) { EXPECT_TRUE(((GrantRoleMembershipStmt *) n)->admin_option); }},
		{"ALTER DEFAULT PRIVILEGES FOR USER u IN SCHEMA s GRANT SELECT ON TABLES TO v",
		 T_AlterDefaultPrivilegesStmt, [](Node *n) {
			 auto *s = (AlterDefaultPrivilegesStmt *) n;
			 // FOR USER is recorded under the same option name, roles, that the test expects for
			 // roles in general, and IN SCHEMA under schemas. Both keep their written order.
			 EXPECT_EQ(option_names(s->options), "roles,schemas");
			 // The action is a nested GrantStmt, read by all the checks that follow, so the test
			 // cannot go on without it.
			 ASSERT_NE(s->action, nullptr);
			 EXPECT_TRUE(s->action->granting);
			 // The separate target type marks a grant on future defaults. The object kind is
			 // filled as usual, but objects stays NIL because TABLES names a kind and not
			 // particular tables.
			 EXPECT_EQ(s->action->targtype, ACL_TARGET_DEFAULTS);
			 EXPECT_EQ(s->action->objtype, ACL_OBJECT_RELATION);
			 EXPECT_EQ(s->action->objects, NIL);
		 }},
		{"ALTER DEFAULT PRIVILEGES FOR ROLE a, b REVOKE ALL ON FUNCTIONS FROM public CASCADE",
		 T_AlterDefaultPrivilegesStmt, [](Node *n) {
			 auto *s = (AlterDefaultPrivilegesStmt *) n;
			 // The arg of the first option is the list of roles itself, stored behind a Node
			 // pointer, hence the cast.
			 EXPECT_EQ(dotted((List *) nth<DefElem>(s->options, 0)->arg), "a.b");
			 EXPECT_FALSE(s->action->granting);
			 EXPECT_EQ(s->action->objtype, ACL_OBJECT_FUNCTION);
			 // CASCADE is stored on the nested GrantStmt, as it is for an ordinary REVOKE, and not
			 // on the outer statement.
			 EXPECT_EQ(s->action->drop_behaviour, DROP_CASCADE);
		 }},
		{"ALTER DEFAULT PRIVILEGES REVOKE GRANT OPTION FOR USAGE ON SEQUENCES FROM x",
		 T_AlterDefaultPrivilegesStmt, [](Node *n) {
			 auto *s = (AlterDefaultPrivilegesStmt *) n;
			 // Leaving out both FOR and IN SCHEMA gives NIL, not entries with empty lists.
			 EXPECT_EQ(s->options, NIL);
			 // GRANT OPTION FOR works in the nested statement as it does in a plain REVOKE and
			 // sets the flag on action.
			 EXPECT_TRUE(s->action->with_grant_option);
			 EXPECT_EQ(s->action->objtype, ACL_OBJECT_SEQUENCE);
		 }},
		{"ALTER DEFAULT PRIVILEGES GRANT USAGE ON TYPES TO x", T_AlterDefaultPrivilegesStmt,
		 [](Node *n) {
			 EXPECT_EQ(((AlterDefaultPrivilegesStmt *) n)->action->objtype, ACL_OBJECT_TYPE);
		 }},
	});
}
