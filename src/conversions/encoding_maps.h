/*
 * encoding_maps.h
 *	  The byte maps of the conversion plug-in, one record per encoding that
 *	  has them (every encoding but SQL_ASCII and UTF8), made at build time
 *	  by gen_encoding_maps.cpp.  Each map is sorted by its first field, as
 *	  the server's table-driven conversion routines need.
 */
#ifndef VQ_CONVERSIONS_ENCODING_MAPS_H
#define VQ_CONVERSIONS_ENCODING_MAPS_H

#include "vortaq.h"

#include "mb/vq_wchar.h"

struct VqEncodingMaps
{
	const vq_local_to_utf *to_utf;
	int			to_utf_size;
	const vq_utf_to_local *from_utf;
	int			from_utf_size;
	/* the characters written as two code points; none when the size is 0 */
	const vq_local_to_utf_combined *to_utf_combined;
	int			to_utf_combined_size;
	const vq_utf_to_local_combined *from_utf_combined;
	int			from_utf_combined_size;
};

/*
 * By encoding identifier; null for SQL_ASCII and UTF8.  Its symbol is the
 * plain name, so that a program that loads the plug-in can read the maps.
 */
extern "C" const VqEncodingMaps *const vq_encoding_maps[_VQ_LAST_ENCODING_];

#endif							/* VQ_CONVERSIONS_ENCODING_MAPS_H */
