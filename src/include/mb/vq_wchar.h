/*
 * vq_wchar.h
 *	  Encodings: identifiers and the character routines of the database
 *	  encoding that the parser needs (character lengths, clipping,
 *	  verification).
 */
#ifndef VQ_MB_VQ_WCHAR_H
#define VQ_MB_VQ_WCHAR_H

#include "c.h"

/* Encoding identifiers (the ones code refers to by name). */
#define VQ_SQL_ASCII 0
#define VQ_UTF8 6
#define VQ_LATIN1 8
/* Client-only encodings: never a database encoding. */
#define VQ_SJIS 35
#define VQ_SHIFT_JIS_2004 41
#define VQ_ENCODING_IS_CLIENT_ONLY(enc) ((enc) >= VQ_SJIS && (enc) <= VQ_SHIFT_JIS_2004)

extern int	GetDatabaseEncoding(void);
extern const char *GetDatabaseEncodingName(void);
extern void SetDatabaseEncoding(int encoding);
extern int	vq_get_client_encoding(void);
extern int	SetClientEncoding(int encoding);
extern const char *vq_encoding_to_char(int encoding);

extern int	vq_database_encoding_max_length(void);
extern int	vq_mblen(const char *mbstr);
extern int	vq_mbstrlen_with_len(const char *mbstr, int len);
extern int	vq_mbcliplen(const char *mbstr, int len, int limit);
extern bool vq_verifymbstr(const char *mbstr, int len, bool noError);

#endif /* VQ_MB_VQ_WCHAR_H */
