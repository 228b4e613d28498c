/*
 * namespace_test_support.h
 *	  Rows the namespace tests write into their cluster with no catalog
 *	  writer of their own yet: functions (with defaults, a variadic
 *	  parameter, argument names) and the new name of a relation.
 */
#ifndef NAMESPACE_TEST_SUPPORT_H
#define NAMESPACE_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "c.h"

struct VqTestFunction
{
	std::string name;
	Oid			nsp;
	std::vector<Oid> args;
	int			ndefaults = 0;	/* trailing parameters with defaults */
	Oid			variadic = InvalidOid;	/* element type of a variadic last parameter */
	std::vector<std::string> argnames{};	/* empty: no names */
};

/* Inserts the function's vq_proc row with its index entries, in the current transaction; its OID. */
Oid			vq_test_add_function(const VqTestFunction &f);

/* Gives the relation's vq_class row a new name, in the current transaction. */
void		vq_test_rename_relation(Oid relid, const char *newname);

#endif							/* NAMESPACE_TEST_SUPPORT_H */
