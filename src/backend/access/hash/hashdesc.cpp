/*
 * hashdesc.cpp
 *	  The description of the hash index's WAL records: none.  Its records
 *	  are replayed without a text, so a failed replay shows no "xlog redo"
 *	  context line for them.
 */
#include "vortaq.h"

#include "access/rmgrdesc.h"

void
hash_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) buf;
	(void) xl_info;
	(void) rec;
}
