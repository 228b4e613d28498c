/*
 * utility_analysis_test.cpp
 *	  CREATE TABLE, ALTER TABLE and CREATE SCHEMA analysis through the
 *	  analysis harness: each statement is parsed and transformed, and the
 *	  list it becomes is shown one statement a line (tables and indexes as
 *	  summaries of their fields, the rest by kind and target), or the error
 *	  report.  The tables the statements read are written by the catalog
 *	  writers of the test fixture.
 */
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "access/heapam.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/vq_constraint_lookup.h"
#include "catalog/vq_relation_oids.h"
#include "utils/relcache.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_utilcmd.h"
#include "parser/parser.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "vq_test_xact.h"

namespace
{

namespace ty = type_oid;

// Joins the names with dots, so the same helper serves qualified names, key columns and operator
// classes: keys a and b show as "a.b". Every element must be a String node, since strVal is
// applied without a test of the kind. NIL gives the empty string.
std::string
names_text(List *names)
{
	std::string out;
	ListElement *cell;

	foreach(cell, names)
	{
		if (!out.empty())
			out += ".";
		out += strVal(lfirst(cell));
	}
	return out;
}

// A null schema leaves the dot in front. That tells the two statement families apart in the
// expected texts: CREATE TABLE comes back with its schema filled in ("public.t"), ALTER TABLE with
// the name as written (".u").
std::string
relation_text(const RangeVar *rv)
{
	return std::string(rv->schemaname != nullptr ? rv->schemaname : "") + "." + rv->relname;
}

// A type that still has its names shows them, one already resolved shows its OID and modifier. A
// plain int column is therefore "vq_catalog.int4", while serial columns and columns copied by LIKE
// are "oid 23 mod -1".
std::string
type_text(const TypeName *type)
{
	if (type->names != NIL)
		return names_text(type->names);
	return "oid " + std::to_string(type->typeOid) + " mod " + std::to_string(type->typemod);
}

// Flags and fields show only when set, so an unexpected one appears as extra text in a comparison.
// The kind is the enum's number, and reordering ConstrType changes the expected strings. Of a
// foreign key's target only the table name is shown: REFERENCES q (x) gives "references q",
// without the column.
std::string
constraint_text(const Constraint *con)
{
	std::string out = "kind " + std::to_string(static_cast<int>(con->contype));

	if (con->conname != nullptr)
		out += " " + std::string(con->conname);
	if (con->keys != NIL)
		out += " keys " + names_text(con->keys);
	if (con->fk_attrs != NIL)
		out += " fk " + names_text(con->fk_attrs);
	if (con->pktable != nullptr)
		out += " references " + std::string(con->pktable->relname);
	if (con->deferrable)
		out += " deferrable";
	if (con->initdeferred)
		out += " deferred";
	if (con->skip_validation)
		out += " skip-validation";
	if (con->initially_valid)
		out += " valid";
	if (con->raw_expr != nullptr)
		out += " raw " + vq_node_text_without_locations(con->raw_expr);
	// The cooked expression is held as node text, unlike the raw tree above. It is read back into
	// nodes first so that the locations can be left out of it too.
	if (con->cooked_expr != nullptr)
		out += " cooked " + vq_node_text_without_locations(stringToNode(con->cooked_expr));
	return out;
}

// Renders the fields that index merging, LIKE and USING INDEX decide. It is used both for
// statements of their own and for index definitions inside ALTER TABLE subcommands.
std::string
index_text(const IndexStmt *index)
{
	std::string out = "INDEX";

	out += index->idxname != nullptr ? " " + std::string(index->idxname) : " (unnamed)";
	out += " ON " + relation_text(index->relation) + " USING " + index->accessMethod;
	if (index->unique)
		out += " unique";
	if (index->primary)
		out += " primary";
	if (index->isconstraint)
		out += " constraint";
	if (index->deferrable)
		out += " deferrable";
	// Only the presence of the OID is shown, so the expected text does not depend on the number
	// the fixture's counter gave the index.
	if (OidIsValid(index->indexOid))
		out += " index-oid";
	out += " (";

	ListElement *cell;
	bool		first = true;

	foreach(cell, index->indexParams)
	{
		auto	   *elem = static_cast<IndexElem *>(lfirst(cell));

		out += first ? "" : ", ";
		first = false;
		// An element is either a column, by name, or an expression; without a name, expr must be
		// set.
		if (elem->name != nullptr)
			out += elem->name;
		else
			out += vq_node_text_without_locations(elem->expr);
		if (elem->indexcolname != nullptr)
			out += " as " + std::string(elem->indexcolname);
		if (elem->opclass != NIL)
			out += " opclass " + names_text(elem->opclass);
		// Sort order and null placement appear only when they differ from the default. In the LIKE
		// test, option 1 on the first key of src_c_a becomes "ordering 2 nulls 2", and option 0 on
		// its second key adds nothing.
		if (elem->ordering != SORTBY_DEFAULT)
			out += " ordering " + std::to_string(static_cast<int>(elem->ordering));
		if (elem->nulls_ordering != SORTBY_NULLS_DEFAULT)
			out += " nulls " + std::to_string(static_cast<int>(elem->nulls_ordering));
	}
	out += ")";
	if (index->whereClause != nullptr)
		out += " WHERE " + vq_node_text_without_locations(index->whereClause);
	if (index->idxcomment != nullptr)
		out += " comment '" + std::string(index->idxcomment) + "'";
	return out;
}

// Expects a transformed statement: every entry of tableElts is taken as a ColumnDef without a
// check, so table constraints and LIKE clauses must already have been moved out of that list.
std::string
create_text(const CreateStmt *stmt)
{
	std::string out = "CREATE TABLE " + relation_text(stmt->relation) + " (";
	ListElement *cell;
	bool		first = true;

	foreach(cell, stmt->tableElts)
	{
		auto	   *column = static_cast<ColumnDef *>(lfirst(cell));

		out += first ? "" : ", ";
		first = false;
		out += std::string(column->colname) + " " + type_text(column->typeName);
		if (column->is_not_null)
			out += " not-null";
		// The raw default is a grammar tree, as for the nextval call of a serial column. The
		// cooked one is an analysed expression, as LIKE copies it from the source table. Both
		// print without locations, so the layout of the SQL does not matter.
		if (column->raw_default != nullptr)
			out += " default " + vq_node_text_without_locations(column->raw_default);
		if (column->cooked_default != nullptr)
			out += " cooked-default " + vq_node_text_without_locations(column->cooked_default);
		// Storage is a single character, and zero means that none was set. LIKE fills it only when
		// the options ask for it: INCLUDING ALL gives "storage p", a bare LIKE nothing.
		if (column->storage != 0)
			out += std::string(" storage ") + column->storage;
		if (column->is_from_type)
			out += " from-type";
		if (OidIsValid(column->collOid))
			out += " collation " + std::to_string(column->collOid);
	}
	out += ")";
	// After the transformation the check constraints are kept here, apart from the columns.
	foreach(cell, stmt->constraints)
		out += " CHECK " + constraint_text(static_cast<Constraint *>(lfirst(cell)));
	return out;
}

/* One line per statement of the list. */
std::string
statement_list_text(List *stmts)
{
	std::string out;
	ListElement *cell;

	foreach(cell, stmts)
	{
		auto	   *node = static_cast<Node *>(lfirst(cell));

		if (!out.empty())
			out += "\n";
		switch (nodeTag(node))
		{
			// A foreign table is read through its CreateStmt part and prints as CREATE TABLE too;
			// its server is not part of the text.
			case T_CreateStmt:
			case T_CreateForeignTableStmt:
				out += create_text(reinterpret_cast<CreateStmt *>(node));
				break;
			case T_IndexStmt:
				out += index_text(reinterpret_cast<IndexStmt *>(node));
				break;
			case T_CreateSequenceDefStmt:
			{
				auto	   *seq = reinterpret_cast<CreateSequenceDefStmt *>(node);

				out += "CREATE SEQUENCE " + relation_text(seq->sequence) + " owner " + std::to_string(seq->owner_id);
				break;
			}
			case T_AlterSequenceOptionsStmt:
			{
				auto	   *seq = reinterpret_cast<AlterSequenceOptionsStmt *>(node);
				// Only the first option is read, and its argument is taken as a list of names.
				// That fits owned_by, where the list is schema, table and column; the option list
				// must not be empty.
				auto	   *opt = static_cast<DefElem *>(lfirst(list_head(seq->options)));

				out += "ALTER SEQUENCE " + relation_text(seq->sequence) + " " + opt->defname + " " +
					names_text(reinterpret_cast<List *>(opt->arg));
				break;
			}
			case T_AlterTableStmt:
			{
				auto	   *alter = reinterpret_cast<AlterTableStmt *>(node);
				ListElement *sub;

				out += "ALTER TABLE " + relation_text(alter->relation) + " object " +
					std::to_string(static_cast<int>(alter->object_type));
				foreach(sub, alter->commands)
				{
					auto	   *cmd = static_cast<AlterTableSubcommand *>(lfirst(sub));

					// The subcommand is shown by its enum number, so inserting a value into that
					// enum shifts the expected strings.
					out += "; sub " + std::to_string(static_cast<int>(cmd->kind));
					if (cmd->name != nullptr)
						out += " " + std::string(cmd->name);
					// Some subcommands have no definition node, and IsA would read through the
					// null pointer.
					if (cmd->definition == nullptr)
						continue;
					if (IsA(cmd->definition, Constraint))
						out += " " + constraint_text(reinterpret_cast<Constraint *>(cmd->definition));
					else if (IsA(cmd->definition, IndexStmt))
						out += " " + index_text(reinterpret_cast<IndexStmt *>(cmd->definition));
					else if (IsA(cmd->definition, ColumnDef))
					{
						// The count shows whether the column's constraints were taken out:
						// "constraints 0" after ADD COLUMN c int UNIQUE means that the key now
						// stands in a subcommand of its own. A definition of any other kind than
						// these three adds no text.
						auto	   *column = reinterpret_cast<ColumnDef *>(cmd->definition);

						out += " column " + std::string(column->colname) +
							" constraints " + std::to_string(list_length(column->constraints));
					}
				}
				break;
			}
			case T_CommentOnStmt:
			{
				auto	   *comment = reinterpret_cast<CommentOnStmt *>(node);

				out += "COMMENT " + std::to_string(static_cast<int>(comment->object_type)) + " " +
					names_text(comment->object_name) + " '" + comment->comment + "'";
				break;
			}
			// Kinds without a case show only their tag number, which is enough to check their
			// place in the list. The CREATE SCHEMA test relies on this for its view and its grant.
			default:
				out += "node " + std::to_string(static_cast<int>(nodeTag(node)));
		}
	}
	// An empty list is a valid result, as for IF NOT EXISTS on a table that is there, and gets a
	// visible word of its own.
	return out.empty() ? "(none)" : out;
}

// Raises an error unless the text holds exactly one statement, empty text included. It has to run
// inside catch_error, as transform() does, for that to become a readable report.
Node *
one_statement(const char *sql)
{
	List	   *stmts = raw_parser(sql);

	if (list_length(stmts) != 1)
		elog(ERROR, "one statement expected: %s", sql);
	return static_cast<Node *>(lfirst(list_head(stmts)));
}

class UtilityAnalysisTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, so the failure has
		// to be asked for before tables are made on a fixture that is not ready.
		if (HasFatalFailure())
			return;
		make_case_tables();
	}

	/* The transformed list of one CREATE TABLE, ALTER TABLE or CREATE SCHEMA, or the error report. */
	std::string transform(const char *sql)
	{
		// Each statement runs in a subtransaction, so that one that raises an error can be ended
		// as failed and the next case of the same test can still run. No table is created by the
		// transformation itself, which is why many cases can use the same name.
		vq_test_begin_subtransaction();

		std::string text;
		// Parsing, transforming and rendering all happen inside the catch, so an error from any of
		// them becomes the returned report. The text is assigned last and stays empty when
		// something was raised.
		CaughtError e = catch_error([&] {
			Node	   *stmt = one_statement(sql);
			List	   *result = NIL;

			if (IsA(stmt, CreateStmt) || IsA(stmt, CreateForeignTableStmt))
				result = transformCreateStmt(reinterpret_cast<CreateStmt *>(stmt), sql);
			else if (IsA(stmt, AlterTableStmt))
			{
				auto	   *alter = reinterpret_cast<AlterTableStmt *>(stmt);
				// transformAlterTableStmt wants the OID of the table. The lookup takes the
				// exclusive lock and does not accept a missing table, so an unknown name ends in
				// the error report.
				const Oid	relid = RangeVarGetRelidExtended(alter->relation, AccessExclusiveLock, false, false,
															 nullptr, nullptr);

				result = transformAlterTableStmt(relid, alter, sql);
			}
			else if (IsA(stmt, CreateSchemaStmt))
				result = transformCreateSchemaStmt(reinterpret_cast<CreateSchemaStmt *>(stmt));
			else
				elog(ERROR, "not a statement the test transforms: %s", sql);
			text = statement_list_text(result);
		});

		// The flag is true only when nothing was raised. The subtransaction must be ended on both
		// paths, or the next call would nest inside it.
		vq_test_end_subtransaction(!e.raised);
		return e.raised ? vq_analysis_report_text(e) : text;
	}

	void		expect_transform_cases(const std::vector<VqAnalysisCase> &cases)
	{
		// The SQL text is added to a failure, since all cases share this one line.
		for (const VqAnalysisCase &c : cases)
			EXPECT_EQ(transform(c.sql), c.expected) << c.sql;
	}

	/* A table written by the catalog writers: relid from the test's own range. */
	Oid			table(VqTestTable table_row)
	{
		// Tables and indexes draw from one counter, so their OIDs cannot collide within a test.
		// The relid given by the caller is overwritten.
		table_row.relid = next_table_++;
		vq_test_catalog_add_table(table_row);
		// Makes the new catalog rows visible to the lookups that follow in the same transaction.
		CommandCounterIncrement();
		return table_row.relid;
	}

	Oid			index(VqTestIndex index_row)
	{
		// The returned OID is needed only where a test hangs a comment or a dependency on the
		// index; elsewhere indexes are found by name or through their table.
		index_row.relid = next_table_++;
		vq_test_catalog_add_index(index_row);
		CommandCounterIncrement();
		/* The fixture writes expressions and predicate after the creation: read the row again. */
		RelationForgetRelation(index_row.relid);
		return index_row.relid;
	}

	/* A vq_description row: the object's comment. */
	static void comment_on(Oid classoid, Oid objoid, int32 subid, const char *text)
	{
		Relation	description = heap_open(relation_oid::vq_description, RowExclusiveLock);
		// The values follow the column order of the catalog, object before class, while the
		// parameters have the class first. A subid of 0 stands for the object itself, another
		// value for a column by its attribute number.
		Datum		values[4] = {ObjectIdGetDatum(objoid), ObjectIdGetDatum(classoid), Int32GetDatum(subid),
								 PointerGetDatum(cstring_to_text(text))};
		bool		nulls[4] = {false, false, false, false};
		HeapTuple	row = heap_form_tuple(RelationGetDescr(description), values, nulls);

		simple_heap_insert(description, row);
		// simple_heap_insert writes the heap row only; without this step a lookup through the
		// catalog's indexes would not find the comment.
		CatalogUpdateIndexes(description, row);
		relation_close(description, RowExclusiveLock);
		CommandCounterIncrement();
	}

	// The stored text of a reference to column attno of relation 1, the form in which checks,
	// predicates and index expressions are kept in the catalogs. Attribute 0 is a reference to the
	// whole row. In parentheses it is the text of a one-element list, as index expressions need
	// it.
	static std::string var_text(int16 attno, Oid type)
	{
		return nodeToString(makeVar(1, attno, type, -1, InvalidOid, 0));
	}

private:
	// Googletest builds a new fixture object for each test, so the numbering starts again at 47000
	// every time.
	Oid			next_table_ = 47000;
};

}								/* namespace */

TEST_F(UtilityAnalysisTest, SerialColumnsAndKeysBecomeSequencesIndexesAndOwnership)
{
	// The order of the lines matters as much as their content. The sequence comes before the table
	// because the column's default names it, and the ownership comes last because it needs the
	// table. The types serial, bigserial and smallserial become OIDs 23, 20 and 21, each not-null,
	// while a plain UNIQUE column stays nullable.
	expect_transform_cases({
		{"CREATE TABLE t (id serial PRIMARY KEY, u int UNIQUE)",
		 "CREATE SEQUENCE public.t_id_seq owner 0\n"
		 "CREATE TABLE public.t (id oid 23 mod -1 not-null default {FUNCCALL :funcname (\"vq_catalog\" \"nextval\") "
		 ":args ({TYPECAST :arg {A_CONST :val \"public.t_id_seq\"} :typeName {TYPENAME :names (\"vq_catalog\" "
		 "\"regclass\") :typeOid 0 :setof false :pct_type false :typmods <> :typemod -1 :arrayBounds <>}}) "
		 ":agg_order <> :agg_star false :agg_distinct false :func_variadic false :over <>}, "
		 "u vq_catalog.int4)\n"
		 "INDEX (unnamed) ON public.t USING btree unique primary constraint (id)\n"
		 "INDEX (unnamed) ON public.t USING btree unique constraint (u)\n"
		 "ALTER SEQUENCE public.t_id_seq owned_by public.t.id"},
			{"CREATE TABLE t (a bigserial, b smallserial)",
		 "CREATE SEQUENCE public.t_a_seq owner 0\n"
		 "CREATE SEQUENCE public.t_b_seq owner 0\n"
		 "CREATE TABLE public.t (a oid 20 mod -1 not-null default {FUNCCALL :funcname (\"vq_catalog\" \"nextval\") "
		 ":args ({TYPECAST :arg {A_CONST :val \"public.t_a_seq\"} :typeName {TYPENAME :names (\"vq_catalog\" "
		 "\"regclass\") :typeOid 0 :setof false :pct_type false :typmods <> :typemod -1 :arrayBounds <>}}) "
		 ":agg_order <> :agg_star false :agg_distinct false :func_variadic false :over <>}, "
		 "b oid 21 mod -1 not-null default {FUNCCALL :funcname (\"vq_catalog\" \"nextval\") "
		 ":args ({TYPECAST :arg {A_CONST :val \"public.t_b_seq\"} :typeName {TYPENAME :names (\"vq_catalog\" "
		 "\"regclass\") :typeOid 0 :setof false :pct_type false :typmods <> :typemod -1 :arrayBounds <>}}) "
		 ":agg_order <> :agg_star false :agg_distinct false :func_variadic false :over <>})\n"
		 "ALTER SEQUENCE public.t_a_seq owned_by public.t.a\n"
		 "ALTER SEQUENCE public.t_b_seq owned_by public.t.b"},
	});
}

TEST_F(UtilityAnalysisTest, SerialSequenceNameSkipsTakenNames)
{
	/* tx_a_seq is taken: the label gets a number. */
	table({.name = "tx_a_seq", .columns = {{"v", ty::int4}}});
	// The comparison stops before the owner and the rest of the list. The 39 characters are 16 for
	// "CREATE SEQUENCE ", 7 for "public.", 9 for "tx_a_seq1" and 7 for " owner ", so another name
	// needs another length. The taken name belongs to a table: relations of all kinds share one
	// set of names.
	EXPECT_EQ(transform("CREATE TABLE tx (a serial)").substr(0, 39), "CREATE SEQUENCE public.tx_a_seq1 owner ");
}

TEST_F(UtilityAnalysisTest, ForeignKeysBecomeOneAlterTableOfAnalysedConstraints)
{
	// A column's REFERENCES and a table-level FOREIGN KEY end up in the same ALTER TABLE after the
	// creation. They are marked skip-validation and valid at once, because a table just created
	// has no rows that could break them.
	expect_transform_cases({
		{"CREATE TABLE f (a int REFERENCES p, b int, FOREIGN KEY (b) REFERENCES q (x) DEFERRABLE)",
		 "CREATE TABLE public.f (a vq_catalog.int4, b vq_catalog.int4)\n"
		 "ALTER TABLE public.f object 26; sub 19 kind 7 fk a references p skip-validation valid; "
		 "sub 19 kind 7 fk b references q deferrable skip-validation valid"},
	});
}

TEST_F(UtilityAnalysisTest, IndexConstraintsOnTheSameColumnsMerge)
{
	// Two keys merge when their columns and deferrability agree. The remaining index is primary if
	// either was, and it takes the name of the named one whichever came first. INITIALLY DEFERRED
	// alone implies deferrable. A key column may also come from a parent or be oid, but the latter
	// only WITH OIDS. Position 24 is the UNIQUE keyword, after the 23 characters of "CREATE TABLE
	// m (b int, ".
	expect_transform_cases({
		{"CREATE TABLE m (a int, UNIQUE (a), PRIMARY KEY (a))",
		 "CREATE TABLE public.m (a vq_catalog.int4 not-null)\n"
		 "INDEX (unnamed) ON public.m USING btree unique primary constraint (a)"},
		{"CREATE TABLE m (a int, CONSTRAINT x UNIQUE (a), UNIQUE (a))",
		 "CREATE TABLE public.m (a vq_catalog.int4)\n"
		 "INDEX x ON public.m USING btree unique constraint (a)"},
		{"CREATE TABLE m (a int, UNIQUE (a), CONSTRAINT y UNIQUE (a))",
		 "CREATE TABLE public.m (a vq_catalog.int4)\n"
		 "INDEX y ON public.m USING btree unique constraint (a)"},
		/* Different deferrability keeps two indexes. */
		{"CREATE TABLE m (a int, UNIQUE (a), UNIQUE (a) DEFERRABLE)",
		 "CREATE TABLE public.m (a vq_catalog.int4)\n"
		 "INDEX (unnamed) ON public.m USING btree unique constraint (a)\n"
		 "INDEX (unnamed) ON public.m USING btree unique constraint deferrable (a)"},
		{"CREATE TABLE m (a int UNIQUE INITIALLY DEFERRED)",
		 "CREATE TABLE public.m (a vq_catalog.int4)\n"
		 "INDEX (unnamed) ON public.m USING btree unique constraint deferrable (a)"},
		/* A key on a parent's column, and on a system column of a table with OIDs. */
		{"CREATE TABLE m (b int, PRIMARY KEY (a)) INHERITS (t2)",
		 "CREATE TABLE public.m (b vq_catalog.int4)\n"
		 "INDEX (unnamed) ON public.m USING btree unique primary constraint (a)"},
		{"CREATE TABLE m (b int, UNIQUE (oid)) WITH OIDS",
		 "CREATE TABLE public.m (b vq_catalog.int4)\n"
		 "INDEX (unnamed) ON public.m USING btree unique constraint (oid)"},
		{"CREATE TABLE m (b int, UNIQUE (oid))",
		 "ERROR 42703: column \"oid\" named in key does not exist\nPOSITION: 24"},
		{"CREATE TABLE m (b int, UNIQUE (a)) INHERITS (tr)",
		 "ERROR 42703: column \"a\" named in key does not exist\nPOSITION: 24"},
	});
}

TEST_F(UtilityAnalysisTest, LikeCopiesColumnsConstraintsIndexesAndComments)
{
	/* src(a int4, gone int4, c int4): gone dropped, so c is column 2 of the copy. */
	const std::string c_check = var_text(3, ty::int4);
	const Oid	src = table({.name = "src",
							 .columns = {{"a", ty::int4, true, nullptr, 'p'},
										 {"gone", ty::int4},
										 {"c", ty::int4, false, "{CONST :consttype 23 :consttypmod -1 "
										  ":constcollid 0 :constlen 4 :constbyval true :constisnull false "
										  ":location -1 :constvalue 4 [ 7 0 0 0 0 0 0 0 ]}"}},
							 .checks = {{"c_check", c_check.c_str()}}});

	// Dropping leaves the attribute numbers of src alone: c is still 3 there, while in the copy it
	// is 2. Every copied expression and key therefore has to be renumbered.
	drop_column(src, 2);

	const std::string exprs = "(" + var_text(3, ty::int4) + ")";

	// Key 3 is c and key 1 is a, listed against the table's order so that the copy must keep the
	// order of the index.
	index({.name = "src_c_a", .table = src, .keys = {3, 1}, .unique = true, .options = {1, 0}});
	// A key of 0 means that the key is an expression, taken from exprs.
	index({.name = "src_expr", .table = src, .keys = {0}, .exprs = exprs.c_str(), .expr_types = {ty::int4}});

	// The variable holds the OID of src_c_a_i, the index on a alone, and the comment below is
	// attached to that one.
	const Oid	src_c_a = index({.name = "src_c_a_i", .table = src, .keys = {1}});

	comment_on(relation_oid::vq_class, src, 3, "column c");
	// With subid 0 this row differs from the one above only in being about the table itself. The
	// expected text has no line for it.
	comment_on(relation_oid::vq_class, src, 0, "the table's own, not copied");
	comment_on(relation_oid::vq_constraint, get_relation_constraint_oid(src, "c_check", false), 0, "check c");
	comment_on(relation_oid::vq_class, src_c_a, 0, "index on a");

	// The check and the index expression both refer to attribute 3 of src and must both come out
	// as attribute 2.
	const std::string mapped = vq_node_text_without_locations(makeVar(1, 2, ty::int4, -1, InvalidOid, 0));

	// The index's comment travels inside its own statement, while those of the column and the
	// constraint become separate COMMENT statements after the indexes. The index names are not
	// copied, but the name of the check is.
	EXPECT_EQ(transform("CREATE TABLE n (LIKE src INCLUDING ALL)"),
			  "CREATE TABLE public.n (a oid 23 mod -1 not-null storage p, "
			  "c oid 23 mod -1 cooked-default {CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 "
			  ":constbyval true :constisnull false :constvalue 4 [ 7 0 0 0 0 0 0 0 ]} storage p) "
			  "CHECK kind 3 c_check cooked " + mapped + "\n"
			  "INDEX (unnamed) ON public.n USING btree unique (c as c ordering 2 nulls 2, a as a)\n"
			  "INDEX (unnamed) ON public.n USING btree (" + mapped + " as expr)\n"
			  "INDEX (unnamed) ON public.n USING btree (a as a) comment 'index on a'\n"
			  "COMMENT 3 public.n.c 'column c'\n"
			  "COMMENT 4 public.n.c_check 'check c'");
	/* Comments only with INCLUDING COMMENTS. */
	EXPECT_EQ(transform("CREATE TABLE n (LIKE src INCLUDING CONSTRAINTS INCLUDING INDEXES)").find("COMMENT"),
			  std::string::npos);
	/* Without options only the columns (and their NOT NULL) are copied. */
	EXPECT_EQ(transform("CREATE TABLE n (LIKE src)"),
			  "CREATE TABLE public.n (a oid 23 mod -1 not-null, c oid 23 mod -1)");
	/* A composite type's or a view's columns only; another kind is refused at the clause. */
	EXPECT_EQ(transform("CREATE TABLE n (LIKE vq_catalog.vq_class_oid_index)"),
			  "ERROR 42809: \"vq_class_oid_index\" is not a table, view, materialized view, composite type, or "
			  "foreign table\nPOSITION: 22");
}

TEST_F(UtilityAnalysisTest, LikeRefusesWholeRowReferences)
{
	// Attribute 0 is the whole row. It has no counterpart in the copy, whose row type is a
	// different one, so it cannot be renumbered like a column.
	const std::string whole_row = var_text(0, ty::int4);
	table({.name = "src", .columns = {{"a", ty::int4}}, .checks = {{"c", whole_row.c_str()}}});
	const std::string exprs = "(" + whole_row + ")";

	EXPECT_EQ(transform("CREATE TABLE n (LIKE src INCLUDING CONSTRAINTS)"),
			  "ERROR 0A000: cannot convert whole-row table reference\n"
			  "DETAIL: Constraint \"c\" contains a whole-row reference to table \"src\".");
	/* The columns alone do not read the constraint. */
	EXPECT_EQ(transform("CREATE TABLE n (LIKE src)"), "CREATE TABLE public.n (a oid 23 mod -1)");

	// A second table without a check constraint, so that the refusal below can come only from its
	// index.
	const Oid	other = table({.name = "src2", .columns = {{"a", ty::int4}}});

	index({.name = "src2_whole", .table = other, .keys = {0}, .exprs = exprs.c_str(), .expr_types = {ty::int4}});
	EXPECT_EQ(transform("CREATE TABLE n (LIKE src2 INCLUDING INDEXES)"),
			  "ERROR 0A000: cannot convert whole-row table reference\n"
			  "DETAIL: Index \"src2_whole\" contains a whole-row table reference.");
}

TEST_F(UtilityAnalysisTest, CreateTableRefusals)
{
	// Two of the cases are no refusals: IF NOT EXISTS on an existing table gives an empty list,
	// and column options of a foreign table move into an ALTER TABLE. In the USING INDEX case,
	// position 61 is the second UNIQUE; the first one, with USING INDEX TABLESPACE, only chooses a
	// tablespace and passes.
	expect_transform_cases({
		{"CREATE TABLE IF NOT EXISTS t2 (a int)", "(none)"},
		{"CREATE TABLE n (a int DEFAULT 1 INITIALLY DEFERRED)",
		 "ERROR 42601: misplaced INITIALLY DEFERRED clause\nPOSITION: 33"},
		{"CREATE TABLE n (a int, UNIQUE (a) USING INDEX TABLESPACE x, UNIQUE USING INDEX i)",
		 "ERROR 0A000: cannot use an existing index in CREATE TABLE\nPOSITION: 61"},
		{"CREATE FOREIGN TABLE n (a int CHECK (a > 0)) SERVER s",
		 "ERROR 0A000: constraints are not supported on foreign tables\nPOSITION: 31"},
		{"CREATE FOREIGN TABLE n (LIKE t2) SERVER s",
		 "ERROR 0A000: LIKE is not supported for creating foreign tables\nPOSITION: 30"},
		{"CREATE FOREIGN TABLE n (a int OPTIONS (x 'y')) SERVER s",
		 "CREATE TABLE public.n (a vq_catalog.int4)\n"
		 "ALTER TABLE public.n object 13; sub 24 a"},
		{"CREATE TABLE n OF t2", "ERROR 42809: type t2 is not a composite type"},
	});
}

TEST_F(UtilityAnalysisTest, AlterTableUsingIndexChecksInOrder)
{
	const std::string positive = var_text(3, ty::bool_);
	// Column 3, flag, is boolean and serves both the check constraint and the predicate of the
	// partial index.
	const Oid	u = table({.name = "u", .columns = {{"a", ty::int4}, {"b", ty::int4}, {"flag", ty::bool_}},
						   .checks = {{"u_check", positive.c_str()}}});
	const Oid	other = table({.name = "other", .columns = {{"a", ty::int4}}});
	const std::string a_expr = "(" + var_text(1, ty::int4) + ")";
	const std::string pred = var_text(3, ty::bool_);
	const Oid	owned = index({.name = "u_owned", .table = u, .keys = {1}, .unique = true});

	/* An index that belongs to a constraint: the dependency the constraint's index has on it. */
	const ObjectAddress index_address{relation_oid::vq_class, owned, 0};
	// A check constraint is enough here: what matters to the test is that the index depends on
	// some constraint, not of which kind.
	const ObjectAddress constraint_address{relation_oid::vq_constraint,
										   get_relation_constraint_oid(u, "u_check", false), 0};

	// The index is the dependent side and the constraint the one referred to. The other way round,
	// u_owned would not count as belonging to a constraint.
	recordDependencyOn(&index_address, &constraint_address, DEPENDENCY_INTERNAL);
	CommandCounterIncrement();

	// From here on each index but the last has one property that a check objects to and is
	// otherwise fit for use, so each error can be traced to one check.
	index({.name = "other_a", .table = other, .keys = {1}, .unique = true});
	index({.name = "u_invalid", .table = u, .keys = {1}, .unique = true, .valid = false});
	index({.name = "u_plain", .table = u, .keys = {1}});
	index({.name = "u_expr", .table = u, .keys = {0}, .unique = true, .exprs = a_expr.c_str(),
		   .expr_types = {ty::int4}});
	index({.name = "u_partial", .table = u, .keys = {1}, .unique = true, .pred = pred.c_str()});
	// Refused for a plain UNIQUE but accepted in the last case, where the constraint is DEFERRABLE
	// as well.
	index({.name = "u_deferrable", .table = u, .keys = {1}, .unique = true, .immediate = false});
	// The option is on the second key, so the sort check has to look at every key and not just the
	// leading one.
	index({.name = "u_desc", .table = u, .keys = {2, 1}, .unique = true, .options = {0, 1}});
	// The keys are b, then a. The accepted case shows "(b, a)", so the constraint's columns are
	// read from the index in its own order.
	index({.name = "u_good", .table = u, .keys = {2, 1}, .unique = true});

	const char *const detail_a = "\nDETAIL: Cannot create a primary key or unique constraint using such an index.";

	// Position 19 is the start of the constraint, after the 18 characters of "ALTER TABLE u ADD ".
	// The accepted cases give subcommand 20 instead of the 12 of a newly built key, and the
	// index-oid mark shows that the existing index is carried along.
	expect_transform_cases({
		{"ALTER TABLE u ADD UNIQUE USING INDEX nope", "ERROR 42704: index \"nope\" does not exist\nPOSITION: 19"},
		{"ALTER TABLE u ADD UNIQUE USING INDEX u_owned",
		 "ERROR 55000: index \"u_owned\" is already associated with a constraint\nPOSITION: 19"},
		{"ALTER TABLE u ADD UNIQUE USING INDEX other_a",
		 "ERROR 55000: index \"other_a\" does not belong to table \"u\"\nPOSITION: 19"},
		{"ALTER TABLE u ADD UNIQUE USING INDEX u_invalid",
		 "ERROR 55000: index \"u_invalid\" is not valid\nPOSITION: 19"},
		{"ALTER TABLE u ADD UNIQUE USING INDEX u_plain",
		 std::string("ERROR 42809: \"u_plain\" is not a unique index") + detail_a + "\nPOSITION: 19"},
		{"ALTER TABLE u ADD UNIQUE USING INDEX u_expr",
		 std::string("ERROR 42809: index \"u_expr\" contains expressions") + detail_a + "\nPOSITION: 19"},
		{"ALTER TABLE u ADD UNIQUE USING INDEX u_partial",
		 std::string("ERROR 42809: \"u_partial\" is a partial index") + detail_a + "\nPOSITION: 19"},
		{"ALTER TABLE u ADD UNIQUE USING INDEX u_deferrable",
		 "ERROR 42809: \"u_deferrable\" is a deferrable index\n"
		 "DETAIL: Cannot create a non-deferrable constraint using a deferrable index.\nPOSITION: 19"},
		{"ALTER TABLE u ADD UNIQUE USING INDEX u_desc",
		 std::string("ERROR 42809: index \"u_desc\" does not have default sorting behavior") + detail_a +
		 "\nPOSITION: 19"},
		{"ALTER TABLE u ADD CONSTRAINT k PRIMARY KEY USING INDEX u_good",
		 "ALTER TABLE .u object 26; sub 20 INDEX k ON .u USING btree unique primary constraint index-oid (b, a)"},
		{"ALTER TABLE u ADD UNIQUE USING INDEX u_deferrable DEFERRABLE",
		 "ALTER TABLE .u object 26; sub 20 INDEX (unnamed) ON .u USING btree unique constraint deferrable "
		 "index-oid (a)"},
	});
}

TEST_F(UtilityAnalysisTest, AlterTableSubcommandsAndForeignKeyValidity)
{
	table({.name = "w", .columns = {{"a", ty::int4}}});
	// With a default the new column is not null in existing rows, so the second case lacks
	// skip-validation. In the third, the keys come before the check and the primary key before the
	// unique one, whatever order was written. Its column zz does not exist, yet no error is raised
	// at this stage. The serial column's sequence has owner 10, where CREATE TABLE gives 0.
	expect_transform_cases({
		/* A new column without default is all nulls: its key needs no check. */
		{"ALTER TABLE w ADD COLUMN c int REFERENCES p",
		 "ALTER TABLE .w object 26; sub 0 column c constraints 0; sub 14 kind 7 fk c references p "
		 "skip-validation valid"},
		{"ALTER TABLE w ADD COLUMN c int DEFAULT 1 REFERENCES p",
		 "ALTER TABLE .w object 26; sub 0 column c constraints 0; sub 14 kind 7 fk c references p valid"},
		{"ALTER TABLE w ADD COLUMN c int UNIQUE, ADD CHECK (a > 0), ADD PRIMARY KEY (a, zz)",
		 "ALTER TABLE .w object 26; sub 0 column c constraints 0; "
		 "sub 12 INDEX (unnamed) ON .w USING btree unique primary constraint (a, zz); "
		 "sub 12 INDEX (unnamed) ON .w USING btree unique constraint (c); "
		 "sub 14 kind 3 valid raw {AEXPR  :name (\">\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 0}}"},
		{"ALTER TABLE w ADD COLUMN s serial",
		 "CREATE SEQUENCE public.w_s_seq owner 10\n"
		 "ALTER TABLE .w object 26; sub 0 column s constraints 0\n"
		 "ALTER SEQUENCE public.w_s_seq owned_by public.w.s"},
		{"ALTER TABLE w ADD PRIMARY KEY (a, a)",
		 "ERROR 42701: column \"a\" appears twice in primary key constraint\nPOSITION: 19"},
	});
}

TEST_F(UtilityAnalysisTest, CreateSchemaOrdersElementsByKind)
{
	// The elements are written in nearly the reverse of a workable order: the grant needs the
	// view, and the view and the index need the table. The two "node" lines are the view and the
	// grant. An element may name the schema being created, so s.t passes and the last case fails
	// only at other.v. These errors have no position, as the SQL text is not passed to
	// transformCreateSchemaStmt.
	expect_transform_cases({
		{"CREATE SCHEMA s GRANT SELECT ON v TO PUBLIC CREATE VIEW v AS SELECT * FROM t CREATE INDEX i ON t (a) "
		 "CREATE TABLE t (a int) CREATE SEQUENCE q",
		 "CREATE SEQUENCE s.q owner 0\n"
		 "CREATE TABLE s.t (a vq_catalog.int4)\n"
		 "node 732\n"
		 "INDEX i ON s.t USING btree (a)\n"
		 "node 710"},
		{"CREATE SCHEMA s CREATE TABLE other.t (a int)",
		 "ERROR 42P15: CREATE specifies a schema (other) different from the one being created (s)"},
		{"CREATE SCHEMA s CREATE TABLE s.t (a int) CREATE VIEW other.v AS SELECT 1",
		 "ERROR 42P15: CREATE specifies a schema (other) different from the one being created (s)"},
	});
}
