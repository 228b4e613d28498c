/*
 * vq_conversion.cpp
 *	  The default conversions this process was given, in place of the
 *	  conversion catalog (catalog/vq_conversion.h).
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "catalog/vq_conversion.h"

namespace
{

struct ConversionRow
{
	int32		src;
	int32		dest;
	Oid			proc;
};

constexpr int kMaxConversionRows = 128;

}							/* namespace */

static ConversionRow conversion_rows[kMaxConversionRows];
static int	n_conversion_rows = 0;

void
vq_conversion_row_store(int32 src_encoding, int32 dest_encoding, Oid proc)
{
	for (int i = 0; i < n_conversion_rows; i++)
	{
		if (conversion_rows[i].src == src_encoding && conversion_rows[i].dest == dest_encoding)
		{
			if (proc == 0)
				conversion_rows[i] = conversion_rows[--n_conversion_rows];
			else
				conversion_rows[i].proc = proc;
			return;
		}
	}
	if (proc == 0)
		return;
	if (n_conversion_rows >= kMaxConversionRows)
		elog(ERROR, "too many conversions");
	conversion_rows[n_conversion_rows++] = {src_encoding, dest_encoding, proc};
}

/* stand-in [conversion-rows] until the conversion catalog */
Oid
FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
	for (int i = 0; i < n_conversion_rows; i++)
		if (conversion_rows[i].src == for_encoding && conversion_rows[i].dest == to_encoding)
			return conversion_rows[i].proc;
	return 0;
}
