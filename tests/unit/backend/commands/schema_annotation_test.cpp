/*
 * schema_annotation_test.cpp
 *	  CREATE SCHEMA, COMMENT, SECURITY LABEL, DROP of objects that are not
 *	  relations, and the tablespace choices of new relations and indexes,
 *	  through the utility dispatcher on a session of a copy of the run's
 *	  cluster (tables and roles written by the catalog writers).
 *
 * The element statements of CREATE SCHEMA are seen by a dispatcher hook,
 * which records the user, the schema a new relation would go to and the
 * statement for each, and carries none of them out: what they do is the
 * business of their own commands.
 */
#include "vq_analysis_harness.h"

#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "commands/comment.h"
#include "commands/seclabel.h"
#include "commands/tablespace.h"
#include "common/relpath.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "parser/parser.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/syscache.h"

namespace
{

constexpr Oid kOwnerRole = 46100;

/* What the hook saw of one element statement of CREATE SCHEMA. */
struct SeenElement
{
	std::string tag;
	std::string schemaname;		/* the schema the element's relation names */
	Oid			creation_namespace;		/* where an unqualified new relation would go */
	Oid			user;
};

std::vector<SeenElement> *seen_elements = nullptr;
const char *failing_element_tag = nullptr;	/* the tag of an element that raises */

const char *
element_schemaname(Node *parsetree)
{
	switch (nodeTag(parsetree))
	{
		case T_CreateStmt:
			return reinterpret_cast<CreateStmt *>(parsetree)->relation->schemaname;
		case T_CreateSequenceDefStmt:
			return reinterpret_cast<CreateSequenceDefStmt *>(parsetree)->sequence->schemaname;
		case T_IndexStmt:
			return reinterpret_cast<IndexStmt *>(parsetree)->relation->schemaname;
		default:
			return "";
	}
}

void
element_recorder(Node *parsetree, const char *queryString, UtilityCallContext context, ParamList *params,
				 DestReceiver *dest, char *completionTag)
{
	if (context != UTILITY_CONTEXT_SUBCOMMAND || seen_elements == nullptr)
	{
		standard_ProcessUtility(parsetree, queryString, context, params, dest, completionTag);
		return;
	}

	const char *tag = CreateCommandTag(parsetree);

	seen_elements->push_back({tag, element_schemaname(parsetree),
							  RangeVarGetCreationNamespace(makeRangeVar(nullptr, pstrdup("x"), -1)), GetUserId()});
	if (failing_element_tag != nullptr && strcmp(tag, failing_element_tag) == 0)
		ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("element failed")));
}

Oid
namespace_owner(Oid nsp)
{
	HeapTuple	tup = SearchSysCache(SchemaByOid, ObjectIdGetDatum(nsp));

	if (tup == nullptr)
		return InvalidOid;

	const Oid	owner = vq_row_fixed_part<FormData_vq_namespace>(tup)->nspowner;

	ReleaseSysCache(tup);
	return owner;
}

/* The providers this process registered (the registry lasts as long as the process). */
std::vector<std::string> *checked_labels = nullptr;

void
first_provider_check(const ObjectAddress *, const char *label)
{
	if (checked_labels != nullptr)
		checked_labels->push_back(label != nullptr ? label : "(null)");
	if (label != nullptr && strcmp(label, "forbidden") == 0)
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("label refused by first")));
}

void
second_provider_check(const ObjectAddress *, const char *)
{
}

class SchemaAnnotationTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		saved_hook_ = ProcessUtility_hook;
		ProcessUtility_hook = element_recorder;
		seen_elements = &seen_;
		t_ = make_table("t", {{"a", type_oid::int4}, {"b", type_oid::text}});
		vq_test_catalog_add_role({.oid = kOwnerRole, .name = "schema_owner"});
		CommandCounterIncrement();
	}
	void TearDown() override
	{
		ProcessUtility_hook = saved_hook_;
		seen_elements = nullptr;
		failing_element_tag = nullptr;
		checked_labels = nullptr;
		VqAnalysisTest::TearDown();
	}

	/* Dispatches one statement in a subtransaction; "" or the error report. */
	std::string utility(const char *sql)
	{
		vq_test_begin_subtransaction();

		const CaughtError e = catch_error([&] {
			Node	   *node = static_cast<Node *>(lfirst(list_head(raw_parser(sql))));

			ProcessUtility(node, sql, UTILITY_CONTEXT_TOPLEVEL, nullptr, None_Receiver, nullptr);
		});

		vq_test_end_subtransaction(!e.raised);
		CommandCounterIncrement();
		return e.raised ? vq_analysis_report_text(e) : "";
	}

	ProcessUtility_hook_type saved_hook_ = nullptr;
	std::vector<SeenElement> seen_;
	Oid			t_ = InvalidOid;
};

}							/* namespace */

TEST_F(SchemaAnnotationTest, SchemaElementsRunInTheSchemaAsItsOwner)
{
	const Oid	me = GetUserId();

	EXPECT_EQ(utility("CREATE SCHEMA s AUTHORIZATION schema_owner CREATE INDEX i ON t (a) CREATE TABLE u (a int) "
					  "CREATE SEQUENCE q"), "");

	const Oid	s = get_namespace_oid("s", true);

	ASSERT_TRUE(OidIsValid(s));
	EXPECT_EQ(namespace_owner(s), kOwnerRole);

	/* Sequences, then tables, then indexes; each named into s, created in s, as the owner. */
	ASSERT_EQ(seen_.size(), 3u);
	const char *const order[] = {"CREATE SEQUENCE", "CREATE TABLE", "CREATE INDEX"};

	for (size_t i = 0; i < seen_.size(); i++)
	{
		SCOPED_TRACE(order[i]);
		EXPECT_EQ(seen_[i].tag, order[i]);
		EXPECT_EQ(seen_[i].schemaname, "s");
		EXPECT_EQ(seen_[i].creation_namespace, s);
		EXPECT_EQ(seen_[i].user, kOwnerRole);
	}

	/* Afterwards the session is itself again, its search path as before. */
	EXPECT_EQ(GetUserId(), me);
	EXPECT_EQ(RangeVarGetCreationNamespace(makeRangeVar(nullptr, pstrdup("x"), -1)), namespace_oid::public_);
}

TEST_F(SchemaAnnotationTest, SchemaChecksAndAFailingElement)
{
	const VqAnalysisCase cases[] = {
		{"CREATE SCHEMA vq_x", "ERROR 42939: unacceptable schema name \"vq_x\"\n"
							   "DETAIL: The prefix \"vq_\" is reserved for system schemas."},
		{"CREATE SCHEMA s2 AUTHORIZATION nosuch", "ERROR 42704: role \"nosuch\" does not exist"},
		{"CREATE SCHEMA s3", ""},
		{"CREATE SCHEMA s3", "ERROR 42P06: schema \"s3\" already exists"},
		{"CREATE SCHEMA IF NOT EXISTS s3", ""},
		/* The name is checked before the schema is found present. */
		{"CREATE SCHEMA IF NOT EXISTS vq_catalog", "ERROR 42939: unacceptable schema name \"vq_catalog\"\n"
												   "DETAIL: The prefix \"vq_\" is reserved for system schemas."},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(utility(c.sql), c.expected) << c.sql;

	failing_element_tag = "CREATE TABLE";
	EXPECT_EQ(utility("CREATE SCHEMA s4 CREATE TABLE u (a int)"), "ERROR 22012: element failed");
	EXPECT_FALSE(OidIsValid(get_namespace_oid("s4", true)));
	EXPECT_EQ(GetUserId(), role_oid::bootstrap_superuser);
	EXPECT_EQ(RangeVarGetCreationNamespace(makeRangeVar(nullptr, pstrdup("x"), -1)), namespace_oid::public_);
}

TEST_F(SchemaAnnotationTest, CommentsAreStoredReplacedAndRemoved)
{
	const VqAnalysisCase cases[] = {
		{"COMMENT ON TABLE t IS 'first'", ""},
		{"COMMENT ON COLUMN t.b IS 'of b'", ""},
		{"COMMENT ON TABLE t IS 'second'", ""},
		{"COMMENT ON ROLE schema_owner IS 'shared'", ""},
		{"COMMENT ON COLUMN vq_class_oid_index.oid IS 'x'",
		 "ERROR 42809: \"vq_class_oid_index\" is not a table, view, materialized view, composite type, or foreign "
		 "table"},
		{"COMMENT ON TABLE nosuch IS 'x'", "ERROR 42P01: relation \"nosuch\" does not exist"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(utility(c.sql), c.expected) << c.sql;

	auto		text = [](char *s) { return std::string(s != nullptr ? s : "(none)"); };

	EXPECT_EQ(text(GetComment(t_, relation_oid::vq_class, 0)), "second");
	EXPECT_EQ(text(GetComment(t_, relation_oid::vq_class, 2)), "of b");
	/* A role's comment is shared: none in the database's catalog. */
	EXPECT_EQ(text(GetComment(kOwnerRole, relation_oid::vq_authid, 0)), "(none)");

	EXPECT_EQ(utility("COMMENT ON TABLE t IS ''"), "");
	EXPECT_EQ(text(GetComment(t_, relation_oid::vq_class, 0)), "(none)");
	EXPECT_EQ(text(GetComment(t_, relation_oid::vq_class, 2)), "of b");

	/* Deleting the comments of a relation takes its columns' too. */
	DeleteComments(t_, relation_oid::vq_class, 0);
	CommandCounterIncrement();
	EXPECT_EQ(text(GetComment(t_, relation_oid::vq_class, 2)), "(none)");
}

TEST_F(SchemaAnnotationTest, SecurityLabelsByProvider)
{
	std::vector<std::string> checked;

	checked_labels = &checked;

	/*
	 * The registry lasts as long as the process: the first run of this test
	 * in a process has one provider, which a label without FOR reaches.
	 */
	static bool registered = false;

	if (!registered)
	{
		register_label_provider("first", first_provider_check);
		EXPECT_EQ(utility("SECURITY LABEL ON TABLE t IS 'alone'"), "");
		register_label_provider("second", second_provider_check);
		registered = true;
	}
	checked.clear();

	const ObjectAddress table = {relation_oid::vq_class, t_, 0};
	const ObjectAddress column = {relation_oid::vq_class, t_, 1};
	const ObjectAddress role = {relation_oid::vq_authid, kOwnerRole, 0};
	const VqAnalysisCase cases[] = {
		{"SECURITY LABEL ON TABLE t IS 'x'",
		 "ERROR 22023: must specify provider when multiple security label providers have been loaded"},
		{"SECURITY LABEL FOR nosuch ON TABLE t IS 'x'",
		 "ERROR 22023: security label provider \"nosuch\" is not loaded"},
		{"SECURITY LABEL FOR first ON TABLE t IS 'one'", ""},
		{"SECURITY LABEL FOR second ON TABLE t IS 'two'", ""},
		{"SECURITY LABEL FOR first ON COLUMN t.a IS 'col'", ""},
		{"SECURITY LABEL FOR first ON ROLE schema_owner IS 'shared'", ""},
		{"SECURITY LABEL FOR first ON TABLE t IS 'forbidden'", "ERROR 42501: label refused by first"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(utility(c.sql), c.expected) << c.sql;

	auto		label = [](const ObjectAddress &a, const char *p) {
		char	   *l = GetSecurityLabel(&a, p);

		return std::string(l != nullptr ? l : "(none)");
	};

	EXPECT_EQ(label(table, "first"), "one");
	EXPECT_EQ(label(table, "second"), "two");
	EXPECT_EQ(label(column, "first"), "col");
	EXPECT_EQ(label(role, "first"), "shared");
	/* The provider saw each label it was asked to store, the refused one too. */
	EXPECT_EQ(checked, (std::vector<std::string>{"one", "col", "shared", "forbidden"}));

	/* IS NULL removes only that provider's label of that object. */
	EXPECT_EQ(utility("SECURITY LABEL FOR second ON TABLE t IS NULL"), "");
	EXPECT_EQ(label(table, "second"), "(none)");
	EXPECT_EQ(label(table, "first"), "one");

	/* Deleting the labels of the relation takes every provider's and its columns'. */
	DeleteSecurityLabel(&table);
	DeleteSecurityLabel(&role);
	CommandCounterIncrement();
	EXPECT_EQ(label(table, "first"), "(none)");
	EXPECT_EQ(label(column, "first"), "(none)");
	EXPECT_EQ(label(role, "first"), "(none)");
}

TEST_F(SchemaAnnotationTest, DropsAllOrNothing)
{
	EXPECT_EQ(utility("CREATE SCHEMA d1"), "");
	EXPECT_EQ(utility("CREATE SCHEMA d2"), "");
	EXPECT_EQ(utility("COMMENT ON SCHEMA d1 IS 'gone with it'"), "");

	const Oid	d1 = get_namespace_oid("d1", true);

	/* A missing name without IF EXISTS drops nothing, also of the names before it. */
	EXPECT_EQ(utility("DROP SCHEMA d1, nosuch"), "ERROR 3F000: schema \"nosuch\" does not exist");
	EXPECT_TRUE(OidIsValid(get_namespace_oid("d1", true)));
	EXPECT_EQ(utility("DROP SCHEMA IF EXISTS d1, nosuch, d2"), "");
	EXPECT_FALSE(OidIsValid(get_namespace_oid("d1", true)));
	EXPECT_FALSE(OidIsValid(get_namespace_oid("d2", true)));
	EXPECT_EQ(GetComment(d1, relation_oid::vq_namespace, 0), nullptr);

	/* A schema holding a table goes only with CASCADE. */
	EXPECT_EQ(utility("CREATE SCHEMA d3"), "");
	make_table("inside", {{"a", type_oid::int4}}, get_namespace_oid("d3", false));
	CommandCounterIncrement();
	EXPECT_EQ(utility("DROP SCHEMA d3").substr(0, 16), "ERROR 2BP01: can");
	EXPECT_TRUE(OidIsValid(get_namespace_oid("d3", true)));
}

TEST_F(SchemaAnnotationTest, TablespacesOfNewIndexes)
{
	const VqAnalysisCase cases[] = {
		{"CREATE INDEX i1 ON t (a) TABLESPACE vq_global",
		 "ERROR 22023: only shared relations can be placed in vq_global tablespace"},
		{"CREATE INDEX i1 ON t (a) TABLESPACE nosuch", "ERROR 42704: tablespace \"nosuch\" does not exist"},
		{"CREATE INDEX i1 ON t (a) TABLESPACE vq_default", ""},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(utility(c.sql), c.expected) << c.sql;
	EXPECT_EQ(get_rel_tablespace(get_relname_relid("i1", namespace_oid::public_)), InvalidOid);

	/* The default tablespace is read when the statement names none. */
	ASSERT_EQ(set_config_option("default_tablespace", "vq_global", VQC_USERSET, VQC_S_SESSION, GUC_ACTION_LOCAL, true,
								ERROR), 1);
	EXPECT_EQ(utility("CREATE INDEX i2 ON t (a)"),
			  "ERROR 22023: only shared relations can be placed in vq_global tablespace");
	ASSERT_EQ(set_config_option("default_tablespace", "", VQC_USERSET, VQC_S_SESSION, GUC_ACTION_LOCAL, true, ERROR), 1);

	/* An index rebuilt with its comment gets the comment back. */
	vq_test_begin_subtransaction();
	auto	   *stmt = reinterpret_cast<IndexStmt *>(lfirst(list_head(raw_parser("CREATE INDEX i3 ON t (b)"))));

	stmt->idxcomment = pstrdup("kept");
	ProcessUtility(reinterpret_cast<Node *>(stmt), "", UTILITY_CONTEXT_TOPLEVEL, nullptr, None_Receiver, nullptr);
	vq_test_end_subtransaction(true);
	CommandCounterIncrement();

	char	   *comment = GetComment(get_relname_relid("i3", namespace_oid::public_), relation_oid::vq_class, 0);

	EXPECT_STREQ(comment, "kept");
}

TEST_F(SchemaAnnotationTest, DefaultTablespaceOfNewRelations)
{
	struct Case
	{
		const char *setting;
		char		persistence;
		Oid			expected;
	};
	const Case cases[] = {
		{"", 'p', InvalidOid},
		{"vq_global", 'p', tablespace_oid::vq_global},
		/* The database's own tablespace is named 0 in vq_class. */
		{"vq_default", 'p', InvalidOid},
		/* Temporary relations go to temp_tablespaces, empty here: the database's. */
		{"vq_global", 't', InvalidOid},
	};

	for (const Case &c : cases)
	{
		ASSERT_EQ(set_config_option("default_tablespace", c.setting, VQC_USERSET, VQC_S_SESSION, GUC_ACTION_LOCAL,
									true, ERROR), 1);
		EXPECT_EQ(GetDefaultTablespace(c.persistence), c.expected) << c.setting << " " << c.persistence;
	}
	ASSERT_EQ(set_config_option("default_tablespace", "", VQC_USERSET, VQC_S_SESSION, GUC_ACTION_LOCAL, true, ERROR), 1);
}

TEST_F(SchemaAnnotationTest, DatabaseDirectoriesInTablespaces)
{
	constexpr Oid kDb = 46200;
	constexpr Oid kSpace = 46300;
	struct stat st;

	/* A plain file where the directory belongs is refused. */
	char	   *path = GetDatabasePath(kDb, tablespace_oid::vq_default);
	FILE	   *f = fopen(path, "w");

	ASSERT_NE(f, nullptr) << path;
	fclose(f);

	const CaughtError file = catch_error([&] { TablespaceCreateDbspace(tablespace_oid::vq_default, kDb, false); });

	EXPECT_EQ(file.sqlerrcode, ERRCODE_WRONG_OBJECT_TYPE);
	EXPECT_EQ(file.message, "\"" + std::string(path) + "\" exists but is not a directory");
	unlink(path);

	/* A missing one is made; a second call finds it. */
	TablespaceCreateDbspace(tablespace_oid::vq_default, kDb, false);
	EXPECT_EQ(stat(path, &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	TablespaceCreateDbspace(tablespace_oid::vq_default, kDb, false);
	rmdir(path);

	/* Without its tablespace's directories it is an error, except in redo, which makes them. */
	char	   *spcpath = GetDatabasePath(kDb, kSpace);

	/* The error leaves the directory lock to the abort, as in a session. */
	vq_test_begin_subtransaction();

	const CaughtError missing = catch_error([&] { TablespaceCreateDbspace(kSpace, kDb, false); });

	vq_test_end_subtransaction(false);

	EXPECT_EQ(missing.message, "could not create directory \"" + std::string(spcpath) + "\": No such file or directory");
	TablespaceCreateDbspace(kSpace, kDb, true);
	EXPECT_EQ(stat(spcpath, &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SchemaAnnotationTest, SchemaOwnersDropWhatOthersOwnInIt)
{
	constexpr Oid kOther = 46101;
	constexpr Oid kInside = 46400;
	constexpr Oid kOutside = 46401;

	vq_test_catalog_add_role({.oid = kOther, .name = "other_role"});

	/* f_in lives in a schema of the dropper, f_out in one of its own owner. */
	const Oid	own = NamespaceCreate("owned_schema", kOwnerRole, false);
	const Oid	foreign_schema = NamespaceCreate("foreign_schema", kOther, false);

	CommandCounterIncrement();
	for (auto [oid, name, nsp] : {std::tuple{kInside, "f_in", own}, std::tuple{kOutside, "f_out", foreign_schema}})
		vq_test_catalog_add_function({.oid = oid, .name = name, .lang = language_oid::sql, .argtypes = {},
									  .rettype = type_oid::int4, .src = "SELECT 1", .owner = kOther, .nsp = nsp});
	CommandCounterIncrement();

	auto		function_exists = [](Oid oid) {
		HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(oid));

		if (tup == nullptr)
			return false;
		ReleaseSysCache(tup);
		return true;
	};

	SetUserIdAndSecContext(kOwnerRole, 0);
	const std::string outside = utility("DROP FUNCTION foreign_schema.f_out()");
	const std::string inside = utility("DROP FUNCTION owned_schema.f_in()");

	SetUserIdAndSecContext(role_oid::bootstrap_superuser, 0);
	EXPECT_EQ(outside.substr(0, 12), "ERROR 42501:") << outside;
	EXPECT_EQ(inside, "");
	EXPECT_TRUE(function_exists(kOutside));
	EXPECT_FALSE(function_exists(kInside));
}
