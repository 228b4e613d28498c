/*
 * rmgrdesc.h
 *	  The describe routines of the resource managers: each appends one line
 *	  of text about a record body of its resource manager.
 */
#ifndef VQ_ACCESS_RMGRDESC_H
#define VQ_ACCESS_RMGRDESC_H

#include "c.h"
#include "lib/stringinfo.h"

#include <cstring>

/* A field of a record body at a byte offset (bodies are not aligned for their fields). */
template <typename T>
inline T
desc_field(const char *rec, size_t offset = 0)
{
	T			v;

	memcpy(&v, rec + offset, sizeof v);
	return v;
}

extern void xlog_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void xact_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void smgr_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void clog_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void tblspc_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void multixact_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void relmap_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void standby_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void heap2_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void heap_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void btree_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void hash_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void gin_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void gist_desc(StringInfo buf, uint8 xl_info, char *rec);
extern void spg_desc(StringInfo buf, uint8 xl_info, char *rec);

#endif /* VQ_ACCESS_RMGRDESC_H */
