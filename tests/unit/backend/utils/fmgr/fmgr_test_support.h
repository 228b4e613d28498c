/*
 * Helpers of the function-manager tests: catalog rows made in a few lines,
 * and the paths of the fixture plug-ins.
 */
#ifndef FMGR_TEST_SUPPORT_H
#define FMGR_TEST_SUPPORT_H

#include "vq_test.h"

#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "utils/syscache.h"
#include "vq_test_catalog.h"

/* The directory the fixture plug-ins are built into. */
static inline std::string
fixture_path(const char *name)
{
	return std::string(VQ_TEST_PLUGIN_DIR) + "/" + name;
}

/*
 * A function row with owned arrays: write() puts it into the test's
 * cluster (a new row, or a new version of the row with its OID).
 */
struct ProcRow
{
	/* The columns the tests set, named as the catalog's. */
	struct
	{
		Oid			oid = InvalidOid;
		char		proname[NAMEDATALEN] = {};
		Oid			proowner = InvalidOid;
		Oid			prolang = InvalidOid;
		bool		prosecdef = false;
		bool		proisstrict = false;
		bool		proretset = false;
		int16		pronargs = 0;
		Oid			prorettype = InvalidOid;
		const char *prosrc = nullptr;
		const char *probin = nullptr;
	}			row;
	std::vector<Oid> argtypes;
	std::vector<Oid> allargtypes;
	std::string modes;
	std::vector<std::string> names;
	std::vector<std::string> config;
	std::string src, bin;

	ProcRow(Oid oid, Oid lang, const char *prosrc, std::vector<Oid> args, Oid rettype = type_oid::int4)
		: argtypes(std::move(args))
	{
		row.oid = oid;
		std::string name = "f" + std::to_string(oid);

		name.copy(row.proname, sizeof(row.proname) - 1);
		row.prolang = lang;
		row.proisstrict = true;
		row.pronargs = static_cast<int16>(argtypes.size());
		row.prorettype = rettype;
		row.proowner = role_oid::bootstrap_superuser;
		if (prosrc)
			src = prosrc;
		row.prosrc = prosrc ? src.c_str() : nullptr;
	}
	ProcRow &library(const std::string &path)
	{
		bin = path;
		row.probin = bin.c_str();
		return *this;
	}
	ProcRow &settings(std::vector<std::string> s)
	{
		config = std::move(s);
		return *this;
	}
	ProcRow &outputs(std::vector<Oid> all, std::string m, std::vector<std::string> n = {})
	{
		allargtypes = std::move(all);
		modes = std::move(m);
		names = std::move(n);
		return *this;
	}
	void write()
	{
		VqTestFunctionRow f = {.oid = row.oid, .name = row.proname, .lang = row.prolang, .argtypes = argtypes,
							   .rettype = row.prorettype, .src = row.prosrc, .bin = row.probin,
							   .strict = row.proisstrict, .retset = row.proretset, .secdef = row.prosecdef,
							   .owner = row.proowner};

		f.allargtypes = allargtypes;
		f.modes = modes;
		f.names = names;
		f.config = config;
		if (SearchSysCacheExists(FunctionByOid, ObjectIdGetDatum(row.oid)))
			vq_test_catalog_update_function(f);
		else
			vq_test_catalog_add_function(f);
	}
};

#endif							/* FMGR_TEST_SUPPORT_H */
