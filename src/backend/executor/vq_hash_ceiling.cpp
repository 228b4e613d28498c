/*
 * vq_hash_ceiling.cpp
 *	  The hard ceiling on the hash tables that cannot spill to disk.
 */
#include "vortaq.h"

#include <unistd.h>

#include "executor/vq_hash_ceiling.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

Size		vq_hash_table_ceiling_bytes = 0;

Size
vq_hash_table_ceiling(void)
{
	if (vq_hash_table_ceiling_bytes != 0)
		return vq_hash_table_ceiling_bytes;

	static Size physical_quarter = 0;

	if (physical_quarter == 0)
	{
		long		pages = sysconf(_SC_PHYS_PAGES);
		long		page_size = sysconf(_SC_PAGESIZE);

		/* Without an answer from the system, no table is stopped short of the allocation limits. */
		if (pages <= 0 || page_size <= 0)
			physical_quarter = SIZE_MAX;
		else
			physical_quarter = static_cast<Size>(pages) * static_cast<Size>(page_size) / 4;
	}
	return physical_quarter;
}

void
vq_hash_table_charge(Size *used, const void *pointer, Size extra, const char *node_name)
{
	/* An entry takes its element's header and alignment and a bucket beside its own bytes. */
	*used += GetMemoryChunkSpace(const_cast<void *>(pointer)) + (extra > 0 ? hash_entry_space(extra) : 0);
	if (*used > vq_hash_table_ceiling())
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory"),
				 errdetail("Hash table of the %s node exceeded %lu kB.", node_name,
						   static_cast<unsigned long>(vq_hash_table_ceiling() / 1024))));
}
