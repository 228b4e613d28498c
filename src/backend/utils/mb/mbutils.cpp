/*
 * mbutils.cpp
 *	  Encodings of the server.  For now only the database encoding's name,
 *	  which is SQL_ASCII until the encoding tables exist.
 */
#include "vortaq.h"

#include "mb/vq_wchar.h"

const char *
GetDatabaseEncodingName(void)
{
	return "SQL_ASCII";
}
