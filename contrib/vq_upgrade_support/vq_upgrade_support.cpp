/*
 * vq_upgrade_support.cpp
 *	  The server module that vq_upgrade installs in the schema
 *	  binary_upgrade of every new database while it restores the old
 *	  cluster's schema: eight setters of the OID presets that the catalog
 *	  writers take for the next type, array type, TOAST row type, table,
 *	  index, TOAST table, enum label and role, and create_empty_extension,
 *	  which records an extension without running its script (the restore
 *	  creates the extension's objects itself, with their old OIDs).
 *
 * Every function refuses to run unless the server was started in
 * binary-upgrade mode (-b): a preset outside it would be ignored by the
 * writers, and an extension row without its objects would be a lie.  The
 * setters are declared STRICT; create_empty_extension is not, because its
 * configuration arrays and its list of required extensions may be null.
 */
#include "vortaq.h"

#include "utils/snapshot.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/toasting.h"
#include "catalog/vq_enum_writer.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "commands/defrem.h"
#include "commands/extension.h"
#include "commands/typecmds.h"
#include "commands/user.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "utils/array.h"
#include "utils/builtins.h"

VQ_MODULE_MAGIC

namespace
{
void
require_binary_upgrade(const char *function)
{
	if (!IsBinaryUpgrade)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("function %s can only be called when the server runs in binary-upgrade mode",
						function)));
}

/* The one-argument setters: refuse outside binary upgrade, then store the OID. */
Datum
set_preset(FunctionCallFrame *fcinfo, const char *function, Oid *preset)
{
	require_binary_upgrade(function);
	*preset = VQ_GETARG_OID(0);
	VQ_RETURN_VOID();
}

/* The names of a text[] argument, none when it is null. */
List *
required_extension_oids(FunctionCallFrame *fcinfo, int argno)
{
	if (VQ_ARGISNULL(argno))
		return NIL;

	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(VQ_GETARG_DATUM(argno)));
	Datum	   *elems;
	bool	   *nulls;
	int			count;
	List	   *oids = NIL;

	deconstruct_array(array, type_oid::text, -1, false, 'i', &elems, &nulls, &count);
	for (int i = 0; i < count; i++)
	{
		if (nulls[i])
			ereport(ERROR,
					(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
					 errmsg("required extension names must not be null")));
		oids = lappend_oid(oids, get_extension_oid(text_to_cstring(reinterpret_cast<varlena *>(DatumGetPointer(elems[i]))), false));
	}
	return oids;
}

text *
required_text_argument(FunctionCallFrame *fcinfo, int argno, const char *what)
{
	if (VQ_ARGISNULL(argno))
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("%s must not be null", what)));
	return VQ_GETARG_TEXT_P(argno);
}
}							/* namespace */

/* Each setter is named after the catalog row whose OID it presets. */
#define VQ_PRESET_SETTER(name, variable) \
	VQ_FUNCTION_INFO_V1(name) \
	{ \
		return set_preset(fcinfo, #name, &variable); \
	}

VQ_PRESET_SETTER(set_next_vq_type_oid, binary_upgrade_next_vq_type_oid)
VQ_PRESET_SETTER(set_next_array_vq_type_oid, binary_upgrade_next_array_vq_type_oid)
VQ_PRESET_SETTER(set_next_toast_vq_type_oid, binary_upgrade_next_toast_vq_type_oid)
VQ_PRESET_SETTER(set_next_heap_vq_class_oid, binary_upgrade_next_heap_vq_class_oid)
VQ_PRESET_SETTER(set_next_index_vq_class_oid, binary_upgrade_next_index_vq_class_oid)
VQ_PRESET_SETTER(set_next_toast_vq_class_oid, binary_upgrade_next_toast_vq_class_oid)
VQ_PRESET_SETTER(set_next_vq_enum_oid, binary_upgrade_next_vq_enum_oid)
VQ_PRESET_SETTER(set_next_vq_authid_oid, binary_upgrade_next_vq_authid_oid)

/*
 * create_empty_extension(name text, schema text, relocatable bool,
 * version text, config oid[], condition text[], requires text[]): the row
 * of vq_extension and its dependencies (owner, schema, required
 * extensions), owned by the current user.
 */
VQ_FUNCTION_INFO_V1(create_empty_extension)
{
	require_binary_upgrade("create_empty_extension");

	const char *extName = text_to_cstring(required_text_argument(fcinfo, 0, "extension name"));
	const char *schemaName = text_to_cstring(required_text_argument(fcinfo, 1, "schema name"));

	if (VQ_ARGISNULL(2))
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("relocatable flag must not be null")));

	const bool	relocatable = VQ_GETARG_BOOL(2);
	const char *extVersion = text_to_cstring(required_text_argument(fcinfo, 3, "extension version"));
	const Datum extConfig = VQ_ARGISNULL(4) ? (Datum) 0 : VQ_GETARG_DATUM(4);
	const Datum extCondition = VQ_ARGISNULL(5) ? (Datum) 0 : VQ_GETARG_DATUM(5);
	List	   *requiredExtensions = required_extension_oids(fcinfo, 6);

	(void) InsertExtensionTuple(extName, GetUserId(), get_namespace_oid(schemaName, false), relocatable,
								extVersion, extConfig, VQ_ARGISNULL(4), extCondition, VQ_ARGISNULL(5),
								requiredExtensions);
	VQ_RETURN_VOID();
}
