/*
 * ruleutils_names_test.cpp
 *	  Collation and operator-class names in generated text over the run's
 *	  cluster: in a stand-alone child over a copy, quoted, qualified by
 *	  their schema once they are moved off the search path (in a
 *	  transaction that is rolled back), and an operator class left out
 *	  where it is the column type's default.
 */
#include "cluster_test_support.h"
#include "vq_test.h"
#include "vq_test_acl.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"

#include <string>

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "storage/ipc.h"
#include "utils/ruleutils.h"
#include "utils/syscache.h"

namespace
{

constexpr Oid kToastNamespace = namespace_oid::vq_toast;	/* never on the search path */
constexpr Oid kDefaultCollation = collation_oid::default_;
constexpr Oid kCCollation = collation_oid::C;
constexpr Oid kPosixCollation = collation_oid::POSIX;
constexpr Oid kInt2Ops = opclass_oid::btree_int2_ops;
constexpr Oid kInt4Ops = opclass_oid::btree_int4_ops;
constexpr Oid kInt2 = type_oid::int2;
constexpr Oid kInt4 = type_oid::int4;

void
expect_text(const std::string &got, const std::string &want, const std::string &what)
{
	if (got != want)
		vq_cluster_problem(what + ": got \"" + got + "\", want \"" + want + "\"");
}

std::string
opclass_text(Oid opclass, Oid type)
{
	StringInfoData buf;

	initStringInfo(&buf);
	get_opclass_name(opclass, type, &buf);
	return buf.data;
}

/* argv: the data directory, the log path. */
VQ_TEST_CHILD(vq_ruleutils_names_child)
{
	vq_test_start_standalone(argv[1], argv[2]);
	vq_cluster_begin();

	expect_text(generate_collation_name(kCCollation), "\"C\"", "visible collation, upper case");
	expect_text(generate_collation_name(kDefaultCollation), "\"default\"", "visible collation, keyword");
	expect_text(opclass_text(kInt4Ops, kInt4), "", "default class of the type");
	expect_text(opclass_text(kInt4Ops, InvalidOid), " int4_ops", "no type given");
	expect_text(opclass_text(kInt4Ops, kInt2), " int4_ops", "not the type's default");

	vq_test_set_column(CollationByOid, relation_oid::vq_collation, Anum_vq_collation_collnamespace,
					   ObjectIdGetDatum(kToastNamespace), false, ObjectIdGetDatum(kPosixCollation));
	vq_test_set_column(OperatorClassByOid, relation_oid::vq_opclass, Anum_vq_opclass_opcnamespace,
					   ObjectIdGetDatum(kToastNamespace), false, ObjectIdGetDatum(kInt2Ops));
	expect_text(generate_collation_name(kPosixCollation), "vq_toast.\"POSIX\"", "collation off the path");
	expect_text(opclass_text(kInt2Ops, InvalidOid), " vq_toast.int2_ops", "class off the path");

	expect_text(catch_error([] { (void) generate_collation_name(99999); }).message,
				"cache lookup failed for collation 99999", "missing collation");
	expect_text(catch_error([] { (void) opclass_text(99999, InvalidOid); }).message,
				"cache lookup failed for opclass 99999", "missing class");

	AbortCurrentTransaction();
	proc_exit(0);
	return 0;
}

TEST(RuleutilsNamesTest, CollationsAndOperatorClassesQualifiedOffThePath)
{
	const std::string &dir = vq_shared_cluster_copy();

	ASSERT_NE(dir, "");

	const VqStandaloneRun run = vq_test_run_standalone(dir, "vq_ruleutils_names_child");

	EXPECT_EQ(run.exit_code, 0) << run.text();
	EXPECT_EQ(vq_cluster_problems(run), std::vector<std::string>{});
}

}								/* namespace */
