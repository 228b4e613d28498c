/*
 * parse_polymorphic_test.cpp
 *	  Polymorphic type resolution in a stand-alone server over a copy of
 *	  the run's cluster (its type rows, and two domains the test adds): the
 *	  consistency test, the enforcing resolution with each of its errors
 *	  and the rewriting of untyped arguments, and the resolution of one
 *	  declared type from one context argument.
 */
#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"

#include "cluster_test_support.h"

#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "parser/parse_coerce.h"
#include "storage/ipc.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"

namespace
{

namespace ty = type_oid;

constexpr Oid kPublic = namespace_oid::public_;
// The two domain OIDs are fixed here so that the constant tables below can name the types before
// the child process creates their rows under the same numbers.
constexpr Oid kIntDomain = 60400;		/* a domain over int4 */
constexpr Oid kIntArrayDomain = 60401;	/* a domain over int4[] */

// Reports a failed expectation as a cluster problem. The parent test requires that list to be
// empty, so a single report fails the test.
void
problem_unless(bool ok, const std::string &what)
{
	if (!ok)
		vq_cluster_problem(what);
}

// Formats type OIDs for problem messages: {60400, 60401} gives "(60400,60401)" and an empty vector
// gives "()". The comma is added only once out holds something, so none leads the list.
std::string
oids(const std::vector<Oid> &v)
{
	std::string out;

	for (Oid o : v)
		out += (out.empty() ? "" : ",") + std::to_string(o);
	return "(" + out + ")";
}

/* "SQLSTATE: message (detail)" of what f raised, "" when it raised nothing. */
template <typename F>
std::string
raised(F &&f)
{
	CaughtError e = catch_error(f);

	if (!e.raised)
		return "";
	// The parentheses appear only when the error carries a detail. The expected strings in the
	// tables follow this: E1 ends in "(integer versus text)", while E4 has no such part.
	return std::string(unpack_sql_state(e.sqlerrcode)) + ": " + e.message +
		(e.detail.empty() ? "" : " (" + e.detail + ")");
}

// One call of the consistency test: actual[i] is the argument passed for the parameter type
// declared[i]. Both vectors must have the same length, because the count handed to the function is
// taken from actual alone.
struct CheckCase
{
	std::vector<Oid> actual;
	std::vector<Oid> declared;
	bool		consistent;
};

// Each row is judged by what its typed arguments bind. With {_text, int4} against {anyarray,
// anyelement} the array's element type is text, which differs from int4, so the row is
// inconsistent; {_int4, int4} agrees. An untyped argument binds nothing, so {unknown, text}
// against two anyelement parameters holds. Parameters that are not polymorphic put no constraint
// on the outcome here.
const CheckCase kCheckCases[] = {
	{{ty::int4, ty::int4}, {ty::anyelement, ty::anyelement}, true},
	{{ty::int4, ty::text}, {ty::anyelement, ty::anyelement}, false},
	{{ty::unknown, ty::text}, {ty::anyelement, ty::anyelement}, true},
	/* element bindings are not reduced to their base types, array bindings are */
	{{ty::int4, kIntDomain}, {ty::anyelement, ty::anyelement}, false},
	{{ty::_int4, kIntArrayDomain}, {ty::anyarray, ty::anyarray}, true},
	{{kIntArrayDomain, ty::int4}, {ty::anyarray, ty::anyelement}, true},
	/* an argument of type anyarray itself agrees only without element-family parameters */
	{{ty::anyarray}, {ty::anyarray}, true},
	{{ty::anyarray, ty::int4}, {ty::anyarray, ty::anyelement}, false},
	{{ty::int4}, {ty::anyarray}, false},
	{{ty::_int4, ty::int4}, {ty::anyarray, ty::anyelement}, true},
	{{ty::_text, ty::int4}, {ty::anyarray, ty::anyelement}, false},
	{{ty::int4range, ty::int4}, {ty::anyrange, ty::anyelement}, true},
	{{ty::int4range, ty::text}, {ty::anyrange, ty::anyelement}, false},
	{{ty::int4}, {ty::anyrange}, false},
	{{ty::int4}, {ty::anynonarray}, true},
	{{ty::_int4}, {ty::anynonarray}, false},
	/* anynonarray with nothing bound holds (text || an untyped literal keeps this candidate) */
	{{ty::unknown}, {ty::anynonarray}, true},
	{{ty::text, ty::unknown}, {ty::text, ty::anynonarray}, true},
	{{ty::int4}, {ty::anyenum}, false},
	/* anyenum with nothing bound fails */
	{{ty::unknown}, {ty::anyenum}, false},
	{{ty::unknown, ty::unknown}, {ty::anyelement, ty::anyarray}, true},
	{{ty::int4, ty::text}, {ty::int4, ty::text}, true},
};

/* An enforced resolution: the result type and the declared types after, or the error. */
struct EnforceCase
{
	// Starts the problem message, so it should tell the rows apart.
	const char *name;
	std::vector<Oid> actual;
	std::vector<Oid> declared;
	// The declared result type. It can cause an error by itself: in "E12 for the result" the int4
	// argument resolves, but anyrange cannot be derived from it.
	Oid			rettype;
	// When true, a call whose polymorphic arguments bind nothing keeps its polymorphic result:
	// {unknown, unknown} with result anyarray returns anyarray. When false, such input raises the
	// error of row E8.
	bool		allow_poly;
	Oid			result;			/* when no error */
	// The function rewrites the declared array in place, and this is the expected state
	// afterwards. Entries of untyped arguments become concrete while the others stay as declared:
	// {int4, unknown} against {anyelement, anyelement} leaves {anyelement, int4}.
	std::vector<Oid> declared_after;	/* when no error */
	// Compared as a whole with the text built by raised(), so SQLSTATE, message and detail must
	// all match exactly.
	const char *error;			/* null: none */
};

// Several error rows have the plain result type int4, which shows that the error arises from the
// arguments. In "E11 for an untyped argument", for example, the array type is needed solely to
// fill in the second parameter. Error rows leave result and declared_after at placeholders that
// are not compared. The E12 rows use int4 although int4range exists: an element type does not
// determine a range type.
const EnforceCase kEnforceCases[] = {
	/* the errors */
	{"E1", {ty::int4, ty::text}, {ty::anyelement, ty::anyelement}, ty::anyelement, false, 0, {},
	 "42804: arguments declared \"anyelement\" are not all alike (integer versus text)"},
	{"E2", {ty::_int4, ty::_text}, {ty::anyarray, ty::anyarray}, ty::int4, false, 0, {},
	 "42804: arguments declared \"anyarray\" are not all alike (integer[] versus text[])"},
	{"E3", {ty::int4range, ty::numrange}, {ty::anyrange, ty::anyrange}, ty::int4, false, 0, {},
	 "42804: arguments declared \"anyrange\" are not all alike (int4range versus numrange)"},
	{"E4", {ty::int4}, {ty::anyarray}, ty::anyarray, false, 0, {},
	 "42804: argument declared \"anyarray\" is not an array but type integer"},
	{"E4 for anyarray itself", {ty::anyarray, ty::int4}, {ty::anyarray, ty::anyelement}, ty::int4, false, 0, {},
	 "42804: argument declared \"anyarray\" is not an array but type anyarray"},
	{"E5", {ty::int4, ty::_text}, {ty::anyelement, ty::anyarray}, ty::anyelement, false, 0, {},
	 "42804: argument declared \"anyarray\" is not consistent with argument declared \"anyelement\" "
	 "(text[] versus integer)"},
	{"E6", {ty::int4}, {ty::anyrange}, ty::anyelement, false, 0, {},
	 "42804: argument declared \"anyrange\" is not a range type but type integer"},
	{"E7", {ty::text, ty::int4range}, {ty::anyelement, ty::anyrange}, ty::anyelement, false, 0, {},
	 "42804: argument declared \"anyrange\" is not consistent with argument declared \"anyelement\" "
	 "(int4range versus text)"},
	{"E8", {ty::unknown, ty::unknown}, {ty::anyelement, ty::anyelement}, ty::anyelement, false, 0, {},
	 "42804: could not determine polymorphic type because input has type \"unknown\""},
	{"E9", {ty::_int4}, {ty::anynonarray}, ty::anynonarray, false, 0, {},
	 "42804: type matched to anynonarray is an array type: integer[]"},
	{"E9 from an anyelement argument", {ty::_int4}, {ty::anyelement}, ty::anynonarray, false, 0, {},
	 "42804: type matched to anynonarray is an array type: integer[]"},
	{"E10", {ty::int4}, {ty::anyenum}, ty::int4, false, 0, {},
	 "42804: type matched to anyenum is not an enum type: integer"},
	{"E11 for the result", {ty::vq_node_tree}, {ty::anyelement}, ty::anyarray, false, 0, {},
	 "42704: could not find array type for data type vq_node_tree"},
	{"E11 for an untyped argument", {ty::vq_node_tree, ty::unknown}, {ty::anyelement, ty::anyarray}, ty::int4, false,
	 0, {}, "42704: could not find array type for data type vq_node_tree"},
	{"E12 for an untyped argument", {ty::int4, ty::unknown}, {ty::anyelement, ty::anyrange}, ty::int4, false, 0, {},
	 "42704: could not find range type for data type integer"},
	{"E12 for the result", {ty::int4}, {ty::anyelement}, ty::anyrange, false, 0, {},
	 "42704: could not find range type for data type integer"},
	/* the resolutions */
	{"an untyped argument takes the element type", {ty::int4, ty::unknown}, {ty::anyelement, ty::anyelement},
	 ty::anyelement, false, ty::int4, {ty::anyelement, ty::int4}, nullptr},
	{"an untyped array argument takes the array type", {ty::unknown, ty::int4}, {ty::anyarray, ty::anyelement},
	 ty::anyarray, false, ty::_int4, {ty::_int4, ty::anyelement}, nullptr},
	{"an untyped range argument takes the range type", {ty::unknown, ty::int4range},
	 {ty::anyrange, ty::anyrange}, ty::anyelement, false, ty::int4, {ty::int4range, ty::anyrange}, nullptr},
	{"array result from the element", {ty::int4, ty::int4}, {ty::anyelement, ty::anyelement}, ty::anyarray, false,
	 ty::_int4, {ty::anyelement, ty::anyelement}, nullptr},
	{"element result from the array", {ty::_text}, {ty::anyarray}, ty::anyelement, false, ty::text, {ty::anyarray},
	 nullptr},
	{"array result from a domain over an array", {kIntArrayDomain}, {ty::anyarray}, ty::anyarray, false, ty::_int4,
	 {ty::anyarray}, nullptr},
	{"element result from the range", {ty::numrange}, {ty::anyrange}, ty::anynonarray, false, ty::numeric,
	 {ty::anyrange}, nullptr},
	{"range result", {ty::int4range, ty::int4}, {ty::anyrange, ty::anyelement}, ty::anyrange, false, ty::int4range,
	 {ty::anyrange, ty::anyelement}, nullptr},
	{"a plain result stays", {ty::_int4}, {ty::anyarray}, ty::bool_, false, ty::bool_, {ty::anyarray}, nullptr},
	{"no polymorphic argument", {ty::unknown, ty::int4}, {ty::text, ty::int4}, ty::anyelement, false, ty::anyelement,
	 {ty::text, ty::int4}, nullptr},
	{"only untyped arguments, polymorphic allowed", {ty::unknown, ty::unknown}, {ty::anyelement, ty::anyarray},
	 ty::anyarray, true, ty::anyarray, {ty::anyelement, ty::anyarray}, nullptr},
	{"pseudo-types as arguments, polymorphic allowed", {ty::anyelement, ty::int4}, {ty::anyelement, ty::anyelement},
	 ty::anyelement, true, ty::int4, {ty::anyelement, ty::anyelement}, nullptr},
	{"anyarray itself, polymorphic allowed", {ty::anyarray}, {ty::anyarray}, ty::anyelement, true, ty::anyelement,
	 {ty::anyarray}, nullptr},
};

// One call of resolve_generic_type, which works out the type declared stands for from a single
// argument: context_actual is the type passed and context_declared the polymorphic parameter it
// was passed for.
struct ResolveCase
{
	Oid			declared;
	Oid			context_actual;
	// Decides how context_actual is read. int4 passed for anyelement is the element itself, so
	// anyarray resolves to _int4; the same int4 passed for anyarray is an error.
	Oid			context_declared;
	Oid			result;			/* when no error */
	const char *error;
};

// A plain declared type comes back unchanged, as in the first row. For the others the context is
// first reduced to its element: anyrange from _int4 passed for anyarray fails with a message
// naming integer, not integer[]. A domain over an array is seen through, so kIntArrayDomain yields
// _int4 or int4, while kIntDomain passed for anynonarray stays the domain.
const ResolveCase kResolveCases[] = {
	{ty::int4, ty::_text, ty::anyarray, ty::int4, nullptr},
	{ty::anyarray, ty::_text, ty::anyarray, ty::_text, nullptr},
	{ty::anyarray, kIntArrayDomain, ty::anyarray, ty::_int4, nullptr},
	{ty::anyarray, ty::int4, ty::anyarray, 0, "42804: argument declared \"anyarray\" is not an array but type integer"},
	{ty::anyarray, ty::int4, ty::anyelement, ty::_int4, nullptr},
	{ty::anyarray, ty::int4range, ty::anyrange, ty::_int4range, nullptr},
	{ty::anyarray, ty::vq_node_tree, ty::anyelement, 0, "42704: could not find array type for data type vq_node_tree"},
	{ty::anyelement, ty::_text, ty::anyarray, ty::text, nullptr},
	{ty::anynonarray, kIntArrayDomain, ty::anyarray, ty::int4, nullptr},
	{ty::anyelement, ty::int4range, ty::anyrange, ty::int4, nullptr},
	{ty::anyenum, ty::int4, ty::anyrange, 0, "42804: argument declared \"anyrange\" is not a range type but type integer"},
	{ty::anyelement, ty::text, ty::anyelement, ty::text, nullptr},
	{ty::anyelement, kIntDomain, ty::anynonarray, kIntDomain, nullptr},
	/* a range result comes only from a range argument */
	{ty::anyrange, ty::int4range, ty::anyrange, ty::int4range, nullptr},
	{ty::anyrange, ty::int4, ty::anyelement, 0, "42704: could not find range type for data type integer"},
	{ty::anyrange, ty::_int4, ty::anyarray, 0, "42704: could not find range type for data type integer"},
	{ty::anyelement, ty::int4, ty::int4, 0,
	 "XX000: could not determine polymorphic type because context isn't polymorphic"},
	{ty::anyarray, ty::_int4, ty::text, 0,
	 "XX000: could not determine polymorphic type because context isn't polymorphic"},
};

// Body of the child process, started by the test at the end under this same name. It creates the
// two domains, runs the three tables in one transaction, and passes mismatches back as problems
// instead of through its exit code.
VQ_TEST_CHILD(vq_polymorphic_child)
{
	vq_test_start_standalone(argv[1], argv[2]);
	// The catalog writes and type lookups below need an open transaction. It stays open until the
	// abort after the last table.
	vq_cluster_begin();
	(void) TypeCreate(kIntDomain, "vq_posint", kPublic, InvalidOid, 0, 10, 4, 'd', 'N', false, ',', fn_oid::int4in,
					  fn_oid::int4out, fn_oid::int4recv, fn_oid::int4send, InvalidOid, InvalidOid, InvalidOid,
					  InvalidOid, false, InvalidOid, ty::int4, nullptr, nullptr, true, 'i', 'p', -1, 0, false,
					  InvalidOid);
	(void) TypeCreate(kIntArrayDomain, "vq_intlist", kPublic, InvalidOid, 0, 10, -1, 'd', 'A', false, ',',
					  fn_oid::array_in, fn_oid::array_out, fn_oid::array_recv, fn_oid::array_send, InvalidOid,
					  InvalidOid, InvalidOid, InvalidOid, false, InvalidOid, ty::_int4, nullptr, nullptr, false, 'i',
					  'x', -1, 0, false, InvalidOid);
	// Makes the two new type rows visible to later lookups in this same transaction. Without it
	// the rows using kIntDomain and kIntArrayDomain could not find their types.
	CommandCounterIncrement();

	for (const CheckCase &c : kCheckCases)
	{
		// The function gets pointers into copies, so the message below still prints the types as
		// the table gives them.
		std::vector<Oid> actual = c.actual;
		std::vector<Oid> declared = c.declared;
		// Stays false if the call raises, because the assignment in the lambda is then never
		// reached.
		bool		got = false;
		const std::string error = raised([&] {
			got = check_generic_type_consistency(actual.data(), declared.data(), static_cast<int>(actual.size()));
		});

		// The error text has to be tested as well as got: a call that raised leaves got false and
		// would otherwise pass for a row expecting "not consistent".
		problem_unless(error.empty() && got == c.consistent,
					   "check " + oids(c.actual) + " against " + oids(c.declared) + ": " +
					   (error.empty() ? (got ? "consistent" : "not consistent") : "raised " + error));
	}

	for (const EnforceCase &c : kEnforceCases)
	{
		std::vector<Oid> actual = c.actual;
		// This copy is essential: the call overwrites entries of declared, and the result is then
		// compared with declared_after while the constant row stays intact.
		std::vector<Oid> declared = c.declared;
		Oid			result = InvalidOid;
		const std::string error = raised([&] {
			result = enforce_generic_type_consistency(actual.data(), declared.data(),
													  static_cast<int>(actual.size()), c.rettype, c.allow_poly);
		});

		// A row expecting an error is settled by the text alone. Otherwise three things must hold
		// together: no error, the right result type, and the right declared array after rewriting.
		if (c.error != nullptr)
			problem_unless(error == c.error, std::string(c.name) + ": raised \"" + error + "\"");
		else
			problem_unless(error.empty() && result == c.result && declared == c.declared_after,
						   std::string(c.name) + ": result " + std::to_string(result) + ", declared " +
						   oids(declared) + (error.empty() ? "" : ", raised " + error));
	}

	for (const ResolveCase &c : kResolveCases)
	{
		Oid			result = InvalidOid;
		const std::string error = raised([&] {
			result = resolve_generic_type(c.declared, c.context_actual, c.context_declared);
		});
		// These rows have no name, so the three input OIDs identify the row in a message, in the
		// order declared, actual context, declared context.
		const std::string what = "resolve " + oids({c.declared, c.context_actual, c.context_declared});

		if (c.error != nullptr)
			problem_unless(error == c.error, what + ": raised \"" + error + "\"");
		else
			problem_unless(error.empty() && result == c.result,
						   what + ": result " + std::to_string(result) + (error.empty() ? "" : ", raised " + error));
	}
	// Rolls back the two domains, which are needed only while the tables run.
	AbortCurrentTransaction();
	// Exits with 0 even when problems were reported, so the exit code tells the parent only that
	// the child got this far. The return after it is not reached.
	proc_exit(0);
	return 0;
}

TEST(PolymorphicTypeTest, OnACopyOfTheCluster)
{
	// The child starts its server on this copy, so creating the domains does not touch the run's
	// own cluster.
	VqClusterCopy copy("polymorphic");

	// A fatal assertion, because without a copied directory there is nothing to start the child
	// on.
	ASSERT_NE(copy.dir(), "");

	const VqStandaloneRun run = vq_test_run_standalone(copy.dir(), "vq_polymorphic_child");

	// Both checks are needed. A child that dies early may have reported no problem and shows up
	// here, while wrong results come with exit code 0 and show up in the problem list.
	EXPECT_EQ(run.exit_code, 0) << run.text();
	// Comparing with an empty vector, rather than testing for emptiness, makes a failure print the
	// reported problems.
	EXPECT_EQ(vq_cluster_problems(run), std::vector<std::string>{});
}

}							/* namespace */
