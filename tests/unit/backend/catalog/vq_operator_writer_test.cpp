/*
 * vq_operator_writer_test.cpp
 *	  Operator rows on the test cluster: the operator-name rule, the
 *	  properties an operator of its shape and result may have, shells made
 *	  for a commutator or negator named before it exists and filled by its
 *	  later definition, the links to existing commutators and negators, the
 *	  dependencies written, and removal (which clears the links to the
 *	  removed operator).
 */
#include "vq_writer_fixture.h"

#include "catalog/vq_operator.h"
#include "catalog/vq_operator_writer.h"
#include "catalog/vq_syscache_table.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/syscache.h"

namespace
{

/* A name qualified by the schema the tests create in, so that the search path does not matter. */
List *
op_name(const char *name)
{
	return lappend(lappend(NIL, makeString(pstrdup("public"))), makeString(pstrdup(name)));
}

/* The operator's row as stored now (after a command counter increment). */
FormData_vq_operator
oper_row(Oid operOid)
{
	CommandCounterIncrement();

	HeapTuple	tup = SearchSysCache(OperatorByOid, ObjectIdGetDatum(operOid));
	FormData_vq_operator row{};

	EXPECT_NE(tup, nullptr) << operOid;
	if (tup != nullptr)
	{
		row = *vq_row_fixed_part<FormData_vq_operator>(tup);
		ReleaseSysCache(tup);
	}
	return row;
}

/*
 * A boolean operator on two int4 values, with the given commutator and
 * negator names (null: none), made visible as at the end of its command.
 */
Oid
int4_compare(const char *name, const char *commutator = nullptr, const char *negator = nullptr)
{
	const Oid	oid = OperatorCreate(name, namespace_oid::public_, type_oid::int4, type_oid::int4, fn_oid::int4lt,
									 commutator ? op_name(commutator) : NIL, negator ? op_name(negator) : NIL,
									 InvalidOid, InvalidOid, false, false);

	CommandCounterIncrement();
	return oid;
}

class OperatorWriterTest : public VqWriterTest
{
};

TEST(OperatorNameRule, NamesOfOperatorCharactersWithTheSignAndCommentRules)
{
	const struct
	{
		std::string name;
		bool		valid;
	}			cases[] = {
		{"+", true},
		{"-", true},
		{"<>", true},
		{"@-", true},		/* a character that allows a trailing sign comes first */
		{"~+", true},
		{"<%-", true},
		{"*-", false},		/* only = < > + - * / before the sign */
		{"=<+", false},
		{"+-", false},
		{"--", false},		/* comment starts */
		{"/*", false},
		{"<--", false},
		{"!=", false},
		{"!==", true},
		{"", false},
		{"a", false},
		{"<a", false},
		{std::string(63, '~'), true},
		{std::string(64, '~'), false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(IsValidOperatorName(c.name.c_str()), c.valid) << "\"" << c.name << "\"";
}

TEST_F(OperatorWriterTest, PropertiesMustFitTheOperatorsShapeAndResult)
{
	const struct
	{
		const char *what;
		const char *name;
		Oid			left;
		Oid			proc;		/* int4lt returns bool, int4pl int4 */
		const char *commutator;
		const char *negator;
		Oid			join;
		bool		merge;
		bool		hash;
		const char *message;
	}			cases[] = {
		{"invalid name", "a+", type_oid::int4, fn_oid::int4lt, nullptr, nullptr, 0, false, false,
		 "\"a+\" is not a valid operator name"},
		{"prefix with commutator", "<<<", 0, fn_oid::int4lt, "<<<", nullptr, 0, false, false,
		 "only binary operators can have commutators"},
		{"prefix with join selectivity", "<<<", 0, fn_oid::int4lt, nullptr, nullptr, fn_oid::int4lt, false, false,
		 "only binary operators can have join selectivity"},
		{"prefix merging", "<<<", 0, fn_oid::int4lt, nullptr, nullptr, 0, true, false,
		 "only binary operators can merge join"},
		{"prefix hashing", "<<<", 0, fn_oid::int4lt, nullptr, nullptr, 0, false, true,
		 "only binary operators can hash"},
		{"non-boolean with negator", "@@@", type_oid::int4, fn_oid::int4pl, nullptr, "!@!", 0, false, false,
		 "only boolean operators can have negators"},
		{"non-boolean with join selectivity", "@@@", type_oid::int4, fn_oid::int4pl, nullptr, nullptr,
		 fn_oid::int4lt, false, false, "only boolean operators can have join selectivity"},
		{"non-boolean merging", "@@@", type_oid::int4, fn_oid::int4pl, nullptr, nullptr, 0, true, false,
		 "only boolean operators can merge join"},
		{"non-boolean hashing", "@@@", type_oid::int4, fn_oid::int4pl, nullptr, nullptr, 0, false, true,
		 "only boolean operators can hash"},
		{"its own negator", "<<<", type_oid::int4, fn_oid::int4lt, nullptr, "<<<", 0, false, false,
		 "operator cannot be its own negator or sort operator"},
	};

	for (const auto &c : cases)
	{
		CaughtError e = catch_error([&] {
			(void) OperatorCreate(c.name, namespace_oid::public_, c.left, type_oid::int4, c.proc,
								  c.commutator ? op_name(c.commutator) : NIL, c.negator ? op_name(c.negator) : NIL,
								  InvalidOid, c.join, c.merge, c.hash);
		});

		EXPECT_EQ(e.message, c.message) << c.what;
		EXPECT_EQ(e.sqlerrcode, c.message[0] == '"' ? ERRCODE_INVALID_NAME : ERRCODE_INVALID_FUNCTION_DEFINITION)
			<< c.what;
	}

	/* A prefix operator and a second definition. */
	const Oid	prefix = OperatorCreate("<<<", namespace_oid::public_, InvalidOid, type_oid::int4, fn_oid::int4lt, NIL,
										NIL, InvalidOid, InvalidOid, false, false);

	EXPECT_EQ(oper_row(prefix).oprkind, 'l');
	EXPECT_EQ(oper_row(prefix).oprresult, type_oid::bool_);

	CaughtError again = catch_error([] {
		(void) OperatorCreate("<<<", namespace_oid::public_, InvalidOid, type_oid::int4, fn_oid::int4lt, NIL, NIL,
							  InvalidOid, InvalidOid, false, false);
	});

	EXPECT_EQ(again.sqlerrcode, ERRCODE_DUPLICATE_FUNCTION);
	EXPECT_EQ(again.message, "operator <<< already exists");
}

TEST_F(OperatorWriterTest, ACommutatorNamedFirstIsAShellThatItsDefinitionFills)
{
	const Oid	lt = int4_compare("<?", "?>", ">=?");
	const FormData_vq_operator first = oper_row(lt);

	/* Both named operators are shells now, linked back to the new one. */
	ASSERT_TRUE(OidIsValid(first.oprcom));
	ASSERT_TRUE(OidIsValid(first.oprnegate));

	const FormData_vq_operator shell = oper_row(first.oprcom);

	EXPECT_STREQ(NameStr(shell.oprname), "?>");
	EXPECT_EQ(shell.oprcode, InvalidOid);
	EXPECT_EQ(shell.oprresult, InvalidOid);
	EXPECT_EQ(shell.oprcom, lt);
	EXPECT_EQ(oper_row(first.oprnegate).oprnegate, lt);

	/* The later definition fills the shell in place. */
	const Oid	gt = int4_compare("?>", "<?");
	const FormData_vq_operator filled = oper_row(gt);

	EXPECT_EQ(gt, first.oprcom);
	EXPECT_EQ(filled.oprcode, fn_oid::int4lt);
	EXPECT_EQ(filled.oprresult, type_oid::bool_);
	EXPECT_EQ(filled.oprcom, lt);
	EXPECT_EQ(oper_row(lt).oprcom, gt);
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
}

TEST_F(OperatorWriterTest, LinksAreSetWhereMissingAndNeverChanged)
{
	/* Its own commutator: the link is its own OID. */
	const Oid	self = int4_compare("=?=", "=?=");

	EXPECT_EQ(oper_row(self).oprcom, self);

	/* An existing operator without a link gets one; one with a link to a third keeps it. */
	const Oid	a = int4_compare("<#");
	const Oid	b = int4_compare("#>", "<#");

	EXPECT_EQ(oper_row(a).oprcom, b);

	const Oid	c = int4_compare("##>", "<#");

	EXPECT_EQ(oper_row(c).oprcom, a);
	EXPECT_EQ(oper_row(a).oprcom, b);

	/* One operator as commutator and negator gets both links in one update. */
	const Oid	both = int4_compare("<~>");
	const Oid	user = int4_compare("<~~>", "<~>", "<~>");

	EXPECT_EQ(oper_row(both).oprcom, user);
	EXPECT_EQ(oper_row(both).oprnegate, user);
}

TEST_F(OperatorWriterTest, DependenciesAndRemoval)
{
	FunctionSpec fs;

	fs.name = "my_lt";
	fs.rettype = type_oid::bool_;
	fs.args = {type_oid::int4, type_oid::int4};
	fs.src = "int4lt";

	const Oid	fn = vq_test_create_function(fs);

	CommandCounterIncrement();

	const Oid	op = OperatorCreate("<!", namespace_oid::public_, type_oid::int4, type_oid::int4, fn, op_name("!>"),
									NIL, InvalidOid, InvalidOid, false, false);

	CommandCounterIncrement();
	EXPECT_EQ(vq_test_dependencies_on(relation_oid::vq_operator, op, relation_oid::vq_proc, fn),
			  (std::vector<DependRow>{{relation_oid::vq_operator, op, 0, relation_oid::vq_proc, fn, 0, 'n'}}));
	/* The commutator link is no dependency. */
	const Oid	shell = oper_row(op).oprcom;

	EXPECT_EQ(vq_test_dependencies_on(relation_oid::vq_operator, op, relation_oid::vq_operator, shell),
			  std::vector<DependRow>{});

	/* Removing the shell leaves no link to it behind. */
	RemoveOperatorById(shell);
	CommandCounterIncrement();
	EXPECT_FALSE(SearchSysCacheExists(OperatorByOid, ObjectIdGetDatum(shell)));
	EXPECT_EQ(oper_row(op).oprcom, InvalidOid);
	EXPECT_EQ(catch_error([&] { RemoveOperatorById(shell); }).message,
			  "cache lookup failed for operator " + std::to_string(shell));
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
}

}								/* namespace */
