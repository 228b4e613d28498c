/*
 * stringinfo.h
 *	  StringInfo, the growable byte buffer of the server.
 *
 * Error messages, log lines, the text form of node trees and protocol
 * messages are all built in one of these.  The contents are always followed
 * by a zero byte, so `data` can be used as a C string whenever no zero byte
 * was appended as data.  `cursor` is a read position for code that parses a
 * buffer it did not fill.
 *
 * The buffer memory comes from the memory context that is current when the
 * buffer is created or enlarged.  Nothing here frees a buffer: the owner
 * pfrees `data` (and the record, when it came from makeStringInfo) or resets
 * the context.  Callers often keep the record on the stack:
 *
 *		StringInfoData buf;
 *
 *		initStringInfo(&buf);
 *		appendStringInfo(&buf, "%d rows", n);
 *
 * Capacity starts at 1024 bytes, only ever doubles and never exceeds
 * MaxAllocRequest (1 GB less one byte).
 */
#ifndef VQ_LIB_STRINGINFO_H
#define VQ_LIB_STRINGINFO_H

#include "c.h"

struct StringInfoData
{
	char	   *data;			/* data[content_length] is always 0 */
	int32		content_length; /* bytes of content, without the terminator */
	int32		capacity;		/* size of the allocation behind data */
	int32		cursor;			/* read position, left to the reader */
};

typedef StringInfoData *StringInfo;

/* Allocates a record and initialises it as initStringInfo does. */
extern StringInfo makeStringInfo(void);

/* Allocates 1024 bytes for data and empties the buffer. */
extern void initStringInfo(StringInfo str);

/* Empties the buffer and resets the cursor; the allocation stays. */
extern void resetStringInfo(StringInfo str);

/* Appends formatted text, growing the buffer as needed. */
extern void appendStringInfo(StringInfo str, const char *fmt, ...) vq_attribute_printf(2, 3);

/*
 * Tries once to format into the free space.  Returns true when the whole
 * result fit and was appended; false when the caller must enlarge the buffer
 * (enlargeStringInfo(str, str->capacity)) and call again with a fresh copy
 * of its argument list.  A bad format raises ERROR instead of asking for
 * more room that could never help.
 */
extern bool appendStringInfoVA(StringInfo str, const char *fmt, va_list args) vq_attribute_printf(2, 0);

/* Appends the bytes of a C string (without its terminator). */
extern void appendStringInfoString(StringInfo str, const char *s);

/* Appends datalen bytes, which may include zero bytes. */
extern void appendBinaryStringInfo(StringInfo str, const char *data, int datalen);

/* Appends one byte. */
extern void appendStringInfoChar(StringInfo str, char ch);

/* Appends count blanks; nothing for count <= 0. */
extern void appendStringInfoSpaces(StringInfo str, int count);

/* Guarantees room for needed more bytes plus the terminator. */
extern void enlargeStringInfo(StringInfo str, int needed);

#endif /* VQ_LIB_STRINGINFO_H */
