/*
 * conversioncmds.cpp
 *	  CREATE [DEFAULT] CONVERSION: an encoding conversion function
 *	  registered for a pair of encodings.
 *
 * The function is called once before the row is written, on empty input,
 * so that one that refuses the pair of encodings fails the command rather
 * than the first conversion that uses it.  A conversion routine ends its
 * output with a terminator even when the input is empty, so the probe's
 * result buffer has room for that byte.
 */
#include "vortaq.h"

#include "commands/conversioncmds.h"

#include "catalog/namespace.h"
#include "catalog/vq_conversion_writer.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"

Oid
CreateConversionCommand(CreateConversionDefStmt *stmt)
{
	char	   *conversion_name = nullptr;
	const Oid	namespaceId = QualifiedNameGetCreationNamespace(stmt->new_conversion_name, &conversion_name);
	AclResult	aclresult = vq_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(namespaceId));

	const int	from_encoding = vq_char_to_encoding(stmt->source_encoding);

	if (from_encoding < 0)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("source encoding \"%s\" does not exist", stmt->source_encoding)));

	const int	to_encoding = vq_char_to_encoding(stmt->target_encoding);

	if (to_encoding < 0)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("destination encoding \"%s\" does not exist", stmt->target_encoding)));

	static const Oid funcargs[] = {type_oid::int4, type_oid::int4, type_oid::cstring, type_oid::internal,
								   type_oid::int4};
	const Oid	funcoid = LookupFuncName(stmt->function_name, lengthof(funcargs), funcargs, false);

	if (get_func_rettype(funcoid) != type_oid::void_)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("encoding conversion function %s must return type \"void\"",
							   NameListToString(stmt->function_name))));

	aclresult = vq_proc_aclcheck(funcoid, GetUserId(), ACL_EXECUTE);
	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, NameListToString(stmt->function_name));

	/* Empty input, length 0; the one byte of output is the terminator. */
	char		source[1] = {'\0'};
	char		result[1];

	(void) OidFunctionCall5Coll(funcoid, InvalidOid, Int32GetDatum(from_encoding), Int32GetDatum(to_encoding),
								CStringGetDatum(source), PointerGetDatum(result), Int32GetDatum(0));

	return ConversionCreate(conversion_name, namespaceId, GetUserId(), from_encoding, to_encoding, funcoid,
							stmt->is_default);
}
