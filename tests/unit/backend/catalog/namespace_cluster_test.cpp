/*
 * namespace_cluster_test.cpp
 *	  On a copy of the run's cluster, started as a stand-alone server: the
 *	  relations of a session's temporary schema are dropped when the
 *	  session ends (the schema stays for the next session of that number);
 *	  over rows of the conversion, text-search and operator catalogs, the
 *	  default conversion between two encodings, text-search objects and
 *	  operators are the first found along the search path, and candidate
 *	  operators keep one per operand pair.
 */
#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"
#include "vq_test_fixture.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_conversion.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "parser/gramstmts.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

constexpr const char kMade[] = "made: ";

void
begin_command()
{
	MemoryContext mine = CurrentMemoryContext;

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	SwitchToMemoryContext(mine);
}

void
commit_command()
{
	MemoryContext mine = CurrentMemoryContext;

	CommitTransactionCommand();
	SwitchToMemoryContext(mine);
}

/* A copy of the run's cluster, removed with the object; dir() is "" when it could not be made. */
class ClusterCopy
{
public:
	ClusterCopy()
	{
		char		tmpl[] = "/tmp/vq_namespace_XXXXXX";

		if (mkdtemp(tmpl) == nullptr)
			return;
		area_ = tmpl;
		if (!vq_test_fixture_copy(area_ + "/data"))
			return;
		std::ofstream conf(area_ + "/data/vortaq.conf", std::ios::app);

		conf << "fsync = off\n";
		if (conf.flush())
			dir_ = area_ + "/data";
	}
	~ClusterCopy()
	{
		if (!area_.empty())
			(void) system(("rm -rf '" + area_ + "'").c_str());
	}
	ClusterCopy(const ClusterCopy &) = delete;
	ClusterCopy &operator=(const ClusterCopy &) = delete;

	const std::string &dir() const { return dir_; }

private:
	std::string area_;
	std::string dir_;
};

/* argv: the data directory, the log path.  A temporary table, committed; then the session ends. */
VQ_TEST_CHILD(ns_cluster_temp_maker)
{
	vq_test_start_standalone(argv[1], argv[2]);
	begin_command();

	RangeVar   *rv = makeRangeVar(pstrdup("vq_temp"), pstrdup("tt"), -1);
	const Oid	temp = RangeVarGetCreationNamespace(rv);
	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(desc, 1, "a", type_oid::int4, -1, 0);

	const Oid	relid = heap_create_with_catalog("tt", temp, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc, NIL,
												 RELKIND_RELATION, RELPERSISTENCE_TEMP, false, false, true, 0,
												 ONCOMMIT_NOOP, 0, true, false, false);

	commit_command();
	begin_command();
	CHILD_CHECK(RelnameGetRelid("tt") == relid);
	CHILD_CHECK(isTempNamespace(get_rel_namespace(relid)));
	commit_command();
	elog(LOG, "%s%u %u", kMade, temp, relid);
	return 0;
}

/* A default (or not) conversion row. */
Oid
add_conversion(const char *name, Oid nsp, int from, int to, Oid proc, bool isdefault)
{
	Relation	rel = heap_open(relation_oid::vq_conversion, RowExclusiveLock);
	NameData	conname;

	namestrcpy(&conname, name);

	Datum		values[Natts_vq_conversion] = {};
	bool		nulls[Natts_vq_conversion] = {};

	values[Anum_vq_conversion_conname - 1] = PointerGetDatum(&conname);
	values[Anum_vq_conversion_connamespace - 1] = ObjectIdGetDatum(nsp);
	values[Anum_vq_conversion_conowner - 1] = ObjectIdGetDatum(role_oid::bootstrap_superuser);
	values[Anum_vq_conversion_conforencoding - 1] = Int32GetDatum(from);
	values[Anum_vq_conversion_contoencoding - 1] = Int32GetDatum(to);
	values[Anum_vq_conversion_conproc - 1] = ObjectIdGetDatum(proc);
	values[Anum_vq_conversion_condefault - 1] = BoolGetDatum(isdefault);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	const Oid	oid = simple_heap_insert(rel, tup);

	CatalogUpdateIndexes(rel, tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
	return oid;
}

/*
 * A row of a catalog whose first two columns are name and schema: every
 * other fixed column zero unless set (column number, value), the rest null.
 */
Oid
add_named_row(Oid catalog, const char *name, Oid nsp, std::initializer_list<std::pair<int, Datum>> set = {})
{
	Relation	rel = heap_open(catalog, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);
	std::vector<Datum> values(desc->natts);
	std::vector<uint8> nulls(desc->natts);
	NameData	objname;

	namestrcpy(&objname, name);
	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		if (att->attlen < 0)
			nulls[i] = true;
		else if (!att->attbyval)
			values[i] = PointerGetDatum(palloc0(att->attlen));
	}
	values[0] = PointerGetDatum(&objname);
	values[1] = ObjectIdGetDatum(nsp);
	for (const auto &[column, value] : set)
		values[column - 1] = value;

	HeapTuple	tup = heap_form_tuple(desc, values.data(), reinterpret_cast<bool *>(nulls.data()));
	const Oid	oid = simple_heap_insert(rel, tup);

	CatalogUpdateIndexes(rel, tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
	return oid;
}

/* argv: the data directory, the log path, the temporary schema, the temporary table. */
VQ_TEST_CHILD(ns_cluster_checker)
{
	const Oid	temp = static_cast<Oid>(strtoul(argv[3], nullptr, 10));
	const Oid	relid = static_cast<Oid>(strtoul(argv[4], nullptr, 10));

	vq_test_start_standalone(argv[1], argv[2]);
	begin_command();
	/* The ended session's table went; its schema stays. */
	CHILD_CHECK(!SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(relid)));
	CHILD_CHECK(isAnyTempNamespace(temp));

	const Oid	s2 = NamespaceCreate("s2", 10, false);

	CommandCounterIncrement();

	constexpr Oid P1 = 9101, P2 = 9102, P3 = 9103, P4 = 9104;

	/* Between LATIN2 and LATIN1: a pair the cluster has no conversion for. */
	(void) add_conversion("c_pub", namespace_oid::public_, VQ_LATIN2, VQ_LATIN1, P1, true);
	(void) add_conversion("c_pub_nd", namespace_oid::public_, VQ_LATIN1, VQ_LATIN2, P2, false);
	const Oid	cs2 = add_conversion("c_s2", s2, VQ_LATIN2, VQ_LATIN1, P3, true);
	(void) add_conversion("c_cat", namespace_oid::vq_catalog, VQ_LATIN1, VQ_LATIN2, P4, true);

	const struct
	{
		const char *path;
		int			from;
		int			to;
		Oid			proc;
	}			cases[] = {
		{"public", VQ_LATIN2, VQ_LATIN1, P1},
		{"public", VQ_LATIN1, VQ_LATIN2, P4},	/* vq_catalog first; public's is no default */
		{"s2, public", VQ_LATIN2, VQ_LATIN1, P3},
		{"public, s2", VQ_LATIN2, VQ_LATIN1, P1},
		{"public, vq_catalog", VQ_LATIN1, VQ_LATIN2, P4},
		{"s2, public", VQ_SJIS, VQ_LATIN2, InvalidOid},
	};

	for (const auto &c : cases)
	{
		SetConfigOption("search_path", c.path, VQC_USERSET, VQC_S_SESSION);
		if (FindDefaultConversionProc(c.from, c.to) != c.proc)
		{
			fprintf(stderr, "path %s, %d to %d: %u\n", c.path, c.from, c.to, FindDefaultConversionProc(c.from, c.to));
			return 99;
		}
	}

	/* Visible where its schema is searched. */
	List	   *name = lappend(NIL, makeString(pstrdup("c_s2")));

	SetConfigOption("search_path", "public", VQC_USERSET, VQC_S_SESSION);
	CHILD_CHECK(!ConversionIsVisible(cs2));
	CHILD_CHECK(get_conversion_oid(name, true) == InvalidOid);
	SetConfigOption("search_path", "s2", VQC_USERSET, VQC_S_SESSION);
	CHILD_CHECK(ConversionIsVisible(cs2));
	CHILD_CHECK(get_conversion_oid(name, false) == cs2);

	/* Text-search objects: the earlier schema's hides the later one's; names qualified or not. */
	const struct
	{
		Oid			catalog;
		Oid			(*lookup)(List *, bool);
		bool		(*visible)(Oid);
		const char *missing;
	}			kinds[] = {
		{relation_oid::vq_ts_parser, get_ts_parser_oid, TSParserIsVisible, "text search parser \"nope\" does not exist"},
		{relation_oid::vq_ts_dict, get_ts_dict_oid, TSDictionaryIsVisible,
		 "text search dictionary \"nope\" does not exist"},
		{relation_oid::vq_ts_template, get_ts_template_oid, TSTemplateIsVisible,
		 "text search template \"nope\" does not exist"},
		{relation_oid::vq_ts_config, get_ts_config_oid, TSConfigIsVisible,
		 "text search configuration \"nope\" does not exist"},
	};

	SetConfigOption("search_path", "s2, public", VQC_USERSET, VQC_S_SESSION);
	for (const auto &k : kinds)
	{
		const Oid	in_public = add_named_row(k.catalog, "tsx", namespace_oid::public_);
		const Oid	in_s2 = add_named_row(k.catalog, "tsx", s2);
		List	   *bare = lappend(NIL, makeString(pstrdup("tsx")));
		List	   *qualified = lappend(lappend(NIL, makeString(pstrdup("public"))), makeString(pstrdup("tsx")));

		CHILD_CHECK(k.lookup(bare, false) == in_s2);
		CHILD_CHECK(k.lookup(qualified, false) == in_public);
		CHILD_CHECK(k.visible(in_s2));
		CHILD_CHECK(!k.visible(in_public));
		CHILD_CHECK(k.lookup(lappend(NIL, makeString(pstrdup("nope"))), true) == InvalidOid);

		CaughtError err = catch_error([&] { (void) k.lookup(lappend(NIL, makeString(pstrdup("nope"))), false); });

		CHILD_CHECK(err.message == k.missing);
		CHILD_CHECK(err.sqlerrcode == ERRCODE_UNDEFINED_OBJECT);
	}

	/* Operators: the built-in one, or one of the same name and operands in an earlier schema. */
	const Oid	builtin = GetSysCacheOid(OperatorByNameArgsSchema, CStringGetDatum("+"), ObjectIdGetDatum(type_oid::int4),
										 ObjectIdGetDatum(type_oid::int4), ObjectIdGetDatum(namespace_oid::vq_catalog));
	const Oid	mine = add_named_row(relation_oid::vq_operator, "+", s2,
									 {{4, CharGetDatum('b')}, {7, ObjectIdGetDatum(type_oid::int4)},
									  {8, ObjectIdGetDatum(type_oid::int4)}, {9, ObjectIdGetDatum(type_oid::int4)}});
	const Oid	prefix = add_named_row(relation_oid::vq_operator, "+", s2,
									   {{4, CharGetDatum('l')}, {8, ObjectIdGetDatum(type_oid::int4)},
										{9, ObjectIdGetDatum(type_oid::int4)}});
	List	   *plus = lappend(NIL, makeString(pstrdup("+")));

	CHILD_CHECK(OidIsValid(builtin));
	SetConfigOption("search_path", "s2, public", VQC_USERSET, VQC_S_SESSION);	/* vq_catalog first */
	CHILD_CHECK(OpernameGetOprid(plus, type_oid::int4, type_oid::int4) == builtin);
	CHILD_CHECK(OperatorIsVisible(builtin) && !OperatorIsVisible(mine));
	SetConfigOption("search_path", "s2, vq_catalog", VQC_USERSET, VQC_S_SESSION);
	CHILD_CHECK(OpernameGetOprid(plus, type_oid::int4, type_oid::int4) == mine);
	CHILD_CHECK(OperatorIsVisible(mine) && !OperatorIsVisible(builtin));

	/* Candidates: one per operand pair, the earlier schema's; a kind keeps only its own. */
	int			binary_int4 = 0;
	bool		found_prefix = false;

	for (FuncCandidateList c = OpernameGetCandidates(plus, 'b'); c != nullptr; c = c->next)
	{
		CHILD_CHECK(c->oid != prefix);
		if (c->arg_types[0] == type_oid::int4 && c->arg_types[1] == type_oid::int4)
		{
			binary_int4++;
			CHILD_CHECK(c->oid == mine);
		}
	}
	CHILD_CHECK(binary_int4 == 1);
	for (FuncCandidateList c = OpernameGetCandidates(plus, 'l'); c != nullptr; c = c->next)
	{
		CHILD_CHECK(c->arg_types[0] == InvalidOid);
		found_prefix = found_prefix || c->oid == prefix;
	}
	CHILD_CHECK(found_prefix);
	commit_command();
	return 0;
}

TEST(NamespaceClusterTest, TemporaryRelationsGoWithTheSessionAndObjectsAreFoundAlongThePath)
{
	const ClusterCopy copy;

	ASSERT_NE(copy.dir(), "");

	const VqStandaloneRun made = vq_test_run_standalone(copy.dir(), "ns_cluster_temp_maker");

	ASSERT_EQ(made.exit_code, 0) << made.text();

	const VqLogLine *line = made.find(kMade);

	ASSERT_NE(line, nullptr) << made.text();

	const std::string rest = line->message.substr(strlen(kMade));
	const std::string temp = rest.substr(0, rest.find(' '));
	const std::string relid = rest.substr(rest.find(' ') + 1);
	const VqStandaloneRun checked = vq_test_run_standalone(copy.dir(), "ns_cluster_checker", {temp, relid});

	EXPECT_EQ(checked.exit_code, 0) << checked.text();
}

}								/* namespace */
