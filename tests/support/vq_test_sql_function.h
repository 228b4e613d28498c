/*
 * vq_test_sql_function.h
 *	  SQL-language functions for tests, made with ProcedureCreate as CREATE
 *	  FUNCTION would make them: the body is stored unchecked (no validator)
 *	  unless the test asks for the validator, and the command counter is
 *	  advanced so that the function is visible at once.
 */
#ifndef VQ_TEST_SQL_FUNCTION_H
#define VQ_TEST_SQL_FUNCTION_H

#include <string>
#include <vector>

#include "vq_test_catalog.h"

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_proc_writer.h"
#include "catalog/vq_type_oids.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"

struct VqTestSqlFunction
{
	std::string name;
	std::vector<Oid> args;
	Oid			rettype = type_oid::int4;
	std::string body;
	bool		strict = true;
	char		volatility = 'i';
	bool		retset = false;
	std::vector<std::string> names; /* empty: unnamed arguments */
	bool		security_definer = false;
	std::vector<std::string> config;	/* "name=value" settings; empty: none */
	bool		validate = false;	/* run the SQL validator on the stored row */
};

/* A text[] of the items, or null for none. */
inline ArrayHeader *
vq_test_text_array_or_null(const std::vector<std::string> &items)
{
	return items.empty() ? nullptr : reinterpret_cast<ArrayHeader *>(DatumGetPointer(vq_test_text_array(items)));
}

inline Oid
vq_test_create_sql_function(const VqTestSqlFunction &f)
{
	Oid			oid = ProcedureCreate(
		f.name.c_str(), namespace_oid::public_, false, f.retset, f.rettype, role_oid::bootstrap_superuser,
		language_oid::sql, f.validate ? fn_oid::fmgr_sql_validator : InvalidOid, f.body.c_str(), nullptr,
		false, false, f.security_definer, false, f.strict, f.volatility,
		buildoidvector(f.args.data(), static_cast<int>(f.args.size())), nullptr, nullptr,
		vq_test_text_array_or_null(f.names), NIL,
		vq_test_text_array_or_null(f.config), 100, f.retset ? 1000 : 0);

	CommandCounterIncrement();
	return oid;
}

#endif							/* VQ_TEST_SQL_FUNCTION_H */
