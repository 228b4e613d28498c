/*
 * vq_writer_fixture.h
 *	  What the tests of the type, function, operator and aggregate writers
 *	  share: a session of the test cluster inside a command that TearDown
 *	  rolls back, a builder for ProcedureCreate's many arguments, and the
 *	  dependency rows of an object.
 */
#ifndef VQ_TEST_WRITERS_VQ_WRITER_FIXTURE_H
#define VQ_TEST_WRITERS_VQ_WRITER_FIXTURE_H

#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_depend.h"
#include "catalog/vq_proc_writer.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/smgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/portal.h"

/* A function to create: every argument of ProcedureCreate, with the defaults of a plain internal function. */
struct FunctionSpec
{
	std::string name = "f";
	Oid			nsp = namespace_oid::public_;
	bool		replace = false;
	bool		retset = false;
	Oid			rettype = type_oid::int4;
	Oid			owner = role_oid::bootstrap_superuser;
	Oid			lang = language_oid::internal;
	Oid			validator = InvalidOid;
	std::string src = "int4pl";
	const char *bin = nullptr;
	bool		isagg = false;
	bool		iswindow = false;
	bool		strict = true;
	char		volatility = 'i';
	std::vector<Oid> args;
	std::vector<Oid> all;		/* empty: no all-parameter types */
	std::string modes;			/* empty: no modes */
	std::vector<std::string> names; /* empty: no names */
	List	   *defaults = NIL;
};

inline ArrayHeader *
vq_test_oid_array(const std::vector<Oid> &oids)
{
	std::vector<Datum> d;

	for (Oid o : oids)
		d.push_back(ObjectIdGetDatum(o));
	return construct_array(d.data(), static_cast<int>(d.size()), type_oid::oid, 4, true, 'i');
}

inline Oid
vq_test_create_function(const FunctionSpec &s)
{
	std::vector<Datum> modes;
	std::vector<Datum> names;

	for (char m : s.modes)
		modes.push_back(CharGetDatum(m));
	for (const std::string &n : s.names)
		names.push_back(PointerGetDatum(cstring_to_text(n.c_str())));
	return ProcedureCreate(
		s.name.c_str(), s.nsp, s.replace, s.retset, s.rettype, s.owner, s.lang, s.validator, s.src.c_str(), s.bin,
		s.isagg, s.iswindow, false, false, s.strict, s.volatility,
		buildoidvector(s.args.data(), static_cast<int>(s.args.size())),
		s.all.empty() ? nullptr : vq_test_oid_array(s.all),
		s.modes.empty() ? nullptr
						: construct_array(modes.data(), static_cast<int>(modes.size()), type_oid::char_, 1, true, 'c'),
		s.names.empty() ? nullptr
						: construct_array(names.data(), static_cast<int>(names.size()), type_oid::text, -1, false, 'i'),
		s.defaults, nullptr, 1, 0);
}

/* A dependency row: depender class, OID, sub-id, referenced class, OID, sub-id, kind. */
using DependRow = std::tuple<Oid, Oid, int32, Oid, Oid, int32, char>;

/* Every vq_depend row written for the depending object, sorted. */
inline std::vector<DependRow>
vq_test_dependencies_of(Oid classId, Oid objectId)
{
	std::vector<DependRow> out;

	vq_test_scan_catalog(relation_oid::vq_depend, [&](HeapTuple tup, TupleDesc) {
		const auto *d = vq_row_fixed_part<FormData_vq_depend>(tup);

		if (d->classid == classId && d->objid == objectId)
			out.emplace_back(d->classid, d->objid, d->objsubid, d->refclassid, d->refobjid, d->refobjsubid,
							 d->deptype);
	});
	std::sort(out.begin(), out.end());
	return out;
}

/* The rows of the object that reference refClassId/refObjectId (the rest depends on which objects are pinned). */
inline std::vector<DependRow>
vq_test_dependencies_on(Oid classId, Oid objectId, Oid refClassId, Oid refObjectId)
{
	std::vector<DependRow> rows = vq_test_dependencies_of(classId, objectId);

	rows.erase(std::remove_if(rows.begin(), rows.end(),
							  [&](const DependRow &r) {
								  return std::get<3>(r) != refClassId || std::get<4>(r) != refObjectId;
							  }),
			   rows.end());
	return rows;
}

/*
 * A session of the test cluster inside one command; TearDown rolls it back
 * and puts back what the tests change (the active portal, the body check).
 */
class VqWriterTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		savedCheckBodies_ = check_function_bodies;
		vq_test_start_command();
	}
	void TearDown() override
	{
		ActivePortal = nullptr;
		check_function_bodies = savedCheckBodies_;
		vq_test_abort_command();
		/*
		 * The files of relations made here are unlinked only after a
		 * checkpoint; finish them so that the next test, which starts from
		 * the same OID counter, finds its file numbers free.
		 */
		smgrpreckpt();
		smgrpostckpt();
		VqClusterSessionTest::TearDown();
	}

	bool		savedCheckBodies_ = true;
};

#endif							/* VQ_TEST_WRITERS_VQ_WRITER_FIXTURE_H */
