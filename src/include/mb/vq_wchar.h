/*
 * vq_wchar.h
 *	  Encodings: for now only the name of the database encoding.
 */
#ifndef VQ_MB_VQ_WCHAR_H
#define VQ_MB_VQ_WCHAR_H

#include "c.h"

extern const char *GetDatabaseEncodingName(void);

#endif /* VQ_MB_VQ_WCHAR_H */
