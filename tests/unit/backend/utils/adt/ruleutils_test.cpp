/*
 * ruleutils_test.cpp
 *	  Relation names in generated text over a test cluster: qualified by
 *	  their schema exactly when the bare name would not find them on the
 *	  search path or a WITH query of the statement has that name; and the
 *	  text of storage options.
 */
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"

#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "utils/palloc.h"
#include "utils/ruleutils.h"

namespace
{

constexpr Oid kOther = 16390;
constexpr Oid kT1 = 16400;
constexpr Oid kT2 = 16401;
constexpr Oid kMixed = 16402;
constexpr Oid kSelect = 16403;
constexpr Oid kShadowed = 16404;
constexpr Oid kShadowing = 16405;
constexpr Oid kOptions = 16406;
constexpr Oid kMissing = 99999;

class RelationNameTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		begin();
		vq_test_catalog_add_namespace(kOther, "other");

		const std::vector<VqTestColumn> columns = {{"c", type_oid::int4}};

		vq_test_catalog_add_table({.relid = kT1, .name = "t1", .columns = columns});
		vq_test_catalog_add_table({.relid = kT2, .name = "t2", .columns = columns, .relnamespace = kOther});
		vq_test_catalog_add_table({.relid = kMixed, .name = "Mixed", .columns = columns, .relnamespace = kOther});
		vq_test_catalog_add_table({.relid = kSelect, .name = "select", .columns = columns});
		/* The system schema comes first on the path: its t3 hides public's. */
		vq_test_catalog_add_table({.relid = kShadowed, .name = "t3", .columns = columns});
		vq_test_catalog_add_table(
			{.relid = kShadowing, .name = "t3", .columns = columns, .relnamespace = namespace_oid::vq_catalog});
		vq_test_catalog_add_table({.relid = kOptions, .name = "t4", .columns = columns,
								   .options = {"fillfactor=70", "mode=fast", "note=a b", "flag"}});
		commit();
		begin();
	}

	/* A deparse level whose WITH queries have these names. */
	static DeparseLevel *level(const std::vector<const char *> &names)
	{
		DeparseLevel *dl = palloc0_object<DeparseLevel>();

		for (const char *name : names)
		{
			CommonTableExpr *cte = makeNode(CommonTableExpr);

			cte->ctename = pstrdup(name);
			dl->with_queries = lappend(dl->with_queries, cte);
		}
		return dl;
	}
};

TEST_F(RelationNameTest, QualifiedExactlyWhenTheBareNameWouldFindSomethingElse)
{
	struct NameCase
	{
		const char *desc;
		Oid			relid;
		List	   *levels;
		const char *expected;
	};
	const NameCase cases[] = {
		{"visible", kT1, NIL, "t1"},
		{"visible, a WITH query of another name", kT1, lappend(NIL, level({"x"})), "t1"},
		{"a WITH query of the same name", kT1, lappend(NIL, level({"x", "t1"})), "public.t1"},
		{"a WITH query of an outer level", kT1, lappend(lappend(NIL, level({})), level({"t1"})), "public.t1"},
		{"not on the path", kT2, NIL, "other.t2"},
		{"not on the path, quoted", kMixed, NIL, "other.\"Mixed\""},
		{"visible keyword", kSelect, NIL, "\"select\""},
		{"hidden by an earlier schema", kShadowed, NIL, "public.t3"},
		{"the earlier one", kShadowing, NIL, "t3"},
	};

	for (const NameCase &c : cases)
		EXPECT_STREQ(generate_relation_name(c.relid, c.levels), c.expected) << c.desc;

	EXPECT_STREQ(generate_qualified_relation_name(kT1), "public.t1");
	EXPECT_STREQ(generate_qualified_relation_name(kMixed), "other.\"Mixed\"");
	EXPECT_STREQ(get_relation_name(kMixed), "Mixed");
	for (const auto &f : {+[] { (void) generate_relation_name(kMissing, NIL); },
						  +[] { (void) generate_qualified_relation_name(kMissing); },
						  +[] { (void) get_relation_name(kMissing); }})
		EXPECT_EQ(catch_error(f).message, "cache lookup failed for relation 99999");
}

/* A value stands bare only where it would as an identifier, so a number is quoted too. */
TEST_F(RelationNameTest, StorageOptionsAsText)
{
	EXPECT_STREQ(flatten_reloptions(kOptions), "fillfactor='70', mode=fast, note='a b', flag=''");
	EXPECT_EQ(flatten_reloptions(kT1), nullptr);
	EXPECT_EQ(catch_error([] { (void) flatten_reloptions(kMissing); }).message,
			  "cache lookup failed for relation 99999");
}

}								/* namespace */
