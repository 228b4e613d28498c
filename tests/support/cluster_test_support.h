/*
 * cluster_test_support.h
 *	  What the tests over the run's cluster share: the bootstrap script read
 *	  back (catalogs with their columns and rows, indexes, TOAST tables),
 *	  copies of the cluster, and the problems a stand-alone child reports.
 *
 * A child routine starts a stand-alone server over its copy
 * (vq_test_start_standalone), checks, and reports each problem it finds as
 * a LOG report "problem: ..." that lands in the run's log; the test expects
 * that list to be empty and the child to have exited with 0.
 */
#ifndef CLUSTER_TEST_SUPPORT_H
#define CLUSTER_TEST_SUPPORT_H

#include "vq_test_datadir.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "c.h"
#include "access/htup.h"
#include "utils/rel.h"

struct VqScriptRow
{
	Oid			oid = InvalidOid;	/* InvalidOid: the row has no OID */
	int			line = 0;
	std::vector<std::optional<std::string>> values;	/* nullopt: _null_ */
};

struct VqScriptCatalog
{
	std::string name;
	Oid			oid = InvalidOid;
	bool		bootstrap = false;	/* written without catalog rows of its own */
	bool		shared = false;
	bool		withOids = true;
	std::vector<std::pair<std::string, std::string>> columns;	/* name, type name */
	std::vector<VqScriptRow> rows;
};

struct VqScriptIndex
{
	std::string name;
	Oid			oid = InvalidOid;
	std::string table;
	bool		unique = false;
	int			nkeys = 0;
};

struct VqScriptToast
{
	Oid			toast = InvalidOid;
	Oid			index = InvalidOid;
	std::string table;
};

struct VqScript
{
	std::vector<VqScriptCatalog> catalogs;
	std::vector<VqScriptIndex> indexes;
	std::vector<VqScriptToast> toasts;
	std::vector<std::string> problems;	/* lines the reader did not understand */

	const VqScriptCatalog *catalog(const std::string &name) const;
};

/*
 * Reads the generated bootstrap script, with the words cluster creation
 * fills in replaced by the values the run's cluster was made with.
 */
VqScript	vq_read_bootstrap_script(const std::string &path = VQ_BOOTSTRAP_SCRIPT);

/* In a child: reports one problem into the run's log. */
void		vq_cluster_problem(const std::string &what);

/* The problems a child reported, in order. */
std::vector<std::string> vq_cluster_problems(const VqStandaloneRun &run);

/*
 * A copy of the run's cluster under the test area, removed with the object,
 * whose server does not flush to disk (fsync off); dir() is "" after a
 * failed expectation when it could not be made.
 */
class VqClusterCopy
{
public:
	explicit VqClusterCopy(const char *tag);
	~VqClusterCopy();
	VqClusterCopy(const VqClusterCopy &) = delete;
	VqClusterCopy &operator=(const VqClusterCopy &) = delete;

	const std::string &dir() const { return dir_; }

private:
	std::string area_;
	std::string dir_;
};

/*
 * A copy made once per process for the tests that only read (the starts
 * over it change nothing they look at).
 */
const std::string &vq_shared_cluster_copy();

/*
 * In a started child (whose start made the portal manager): a transaction
 * command begun and committed, the caller's memory context kept.
 */
void		vq_cluster_begin();
void		vq_cluster_commit();

/*
 * A value of a column of that length as datumIsEqual compares it: a
 * variable-length one with the plain 4-byte header, so that equal values
 * have equal bytes.
 */
Datum		vq_plain_datum(Datum value, int16 len);

/* A column's number in the relation's descriptor (1-based), 0 when none has that name. */
int			vq_column_number(TupleDesc desc, const char *name);

/* A column of a row by name; isnull set.  The column must exist. */
Datum		vq_column(HeapTuple tup, TupleDesc desc, const char *name, bool *isnull);

#endif							/* CLUSTER_TEST_SUPPORT_H */
