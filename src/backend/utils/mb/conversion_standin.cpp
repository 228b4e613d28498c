/*
 * conversion_standin.cpp
 *	  Conversion procedures registered in the process, in place of the
 *	  function manager's lookup and the conversion catalog (see
 *	  mb/conversion_standin.h).
 */
#include "vortaq.h"

#include "mb/conversion_standin.h"

namespace
{

struct RegisteredConversion
{
	int			src;
	int			dest;
	Oid			proc;
	ConversionRoutine routine;
};

constexpr int kMaxConversions = 64;

}							/* namespace */

// Slots 0 to n_conversions - 1 are in use without gaps, and a (src, dest) pair occurs at most
// once, since registering it again overwrites its slot.
static RegisteredConversion conversions[kMaxConversions];
static int	n_conversions = 0;

void
vq_register_conversion_proc(int src_encoding, int dest_encoding, Oid proc,
							ConversionRoutine routine)
{
	for (int i = 0; i < n_conversions; i++)
	{
		if (conversions[i].src == src_encoding && conversions[i].dest == dest_encoding)
		{
			// A null routine removes the pair by moving the last entry into its slot, so order
			// isn't kept: removing slot 0 of 3 copies slot 2 there and leaves 2.
			if (routine == nullptr)
				conversions[i] = conversions[--n_conversions];
			else
				conversions[i] = {src_encoding, dest_encoding, proc, routine};
			return;
		}
	}
	if (routine != nullptr && n_conversions < kMaxConversions)
		conversions[n_conversions++] = {src_encoding, dest_encoding, proc, routine};
}

Oid
FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
	for (int i = 0; i < n_conversions; i++)
		if (conversions[i].src == for_encoding && conversions[i].dest == to_encoding)
			return conversions[i].proc;
	// Callers in mbutils.cpp test for 0 as "no conversion".
	return 0;
}

// Searches by proc alone, so the first entry wins if pairs share an Oid. The routine's address is
// copied, so a record cached by PrepareClientEncoding keeps calling it after the pair is replaced
// or removed.
void
fmgr_info_cxt(Oid functionId, FunctionLookupInfo *finfo, MemoryContext mcxt)
{
	for (int i = 0; i < n_conversions; i++)
	{
		if (conversions[i].proc == functionId)
		{
			finfo->fn_oid = functionId;
			finfo->fn_addr = conversions[i].routine;
			finfo->fn_mcxt = mcxt;
			return;
		}
	}
	ereport(ERROR,
			(errcode(ERRCODE_UNDEFINED_FUNCTION),
			 errmsg("function %u does not exist", functionId)));
}

Datum
FunctionCall5Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1, Datum arg2,
				  Datum arg3, Datum arg4, Datum arg5)
{
	return flinfo->fn_addr(arg1, arg2, arg3, arg4, arg5);
}

Datum
OidFunctionCall5Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
					 Datum arg4, Datum arg5)
{
	// Lives only for this call, so each call repeats the lookup.
	FunctionLookupInfo flinfo;

	fmgr_info_cxt(functionId, &flinfo, CurrentMemoryContext);
	return FunctionCall5Coll(&flinfo, collation, arg1, arg2, arg3, arg4, arg5);
}
