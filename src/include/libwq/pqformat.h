/*
 * pqformat.h
 *	  Building protocol messages.
 *
 * An outgoing message is a StringInfo holding the body, with the message's
 * type byte kept in its cursor field between wq_beginmessage and
 * wq_endmessage.  Text goes out in the client's encoding.
 */
#ifndef VQ_LIBWQ_PQFORMAT_H
#define VQ_LIBWQ_PQFORMAT_H

#include "lib/stringinfo.h"
#include "vq_varlena.h"

extern void wq_beginmessage(StringInfo buf, char msgtype);
extern void wq_sendbyte(StringInfo buf, int byt);

/* The text in the client encoding, with its terminating zero byte. */
extern void wq_sendstring(StringInfo buf, const char *str);

/*
 * The text with every byte that has its high bit set replaced by '?', and
 * its terminating zero byte; no encoding conversion, so it cannot fail.
 */
extern void wq_send_ascii_string(StringInfo buf, const char *str);

/*
 * A 4-byte length, then the text in the client encoding (no terminator);
 * the length counts itself when countincludesself is set.
 */
extern void wq_sendcountedtext(StringInfo buf, const char *str, int slen, bool countincludesself);

/* Queues the message (wq_putmessage) and frees the body. */
extern void wq_endmessage(StringInfo buf);

/* Queues a message whose body is one string in the client encoding. */
extern void wq_puttextmessage(char msgtype, const char *str);

/*
 * Binary values of the types.  A send routine starts its buffer with
 * wq_begintypsend (4 bytes reserved for the header), appends in network
 * byte order and finishes with wq_endtypsend, which returns the buffer as a
 * bytea.  Receive routines read from msg->cursor; reading past the end is
 * 08P01.  Text is converted between the client and database encodings.
 */
extern void wq_begintypsend(StringInfo buf);
extern bytea *wq_endtypsend(StringInfo buf);
extern void wq_sendbytes(StringInfo buf, const char *data, int datalen);
extern void wq_sendint(StringInfo buf, int i, int b);
extern void wq_sendint64(StringInfo buf, int64 i);
extern void wq_sendtext(StringInfo buf, const char *str, int slen);
extern int	wq_getmsgbyte(StringInfo msg);
extern unsigned int wq_getmsgint(StringInfo msg, int b);
extern int64 wq_getmsgint64(StringInfo msg);
extern const char *wq_getmsgbytes(StringInfo msg, int datalen);
extern void wq_copymsgbytes(StringInfo msg, char *buf, int datalen);
extern char *wq_getmsgtext(StringInfo msg, int rawbytes, int *nbytes);
/* A zero-terminated string of the message, converted to the database encoding. */
extern const char *wq_getmsgstring(StringInfo msg);
/* The message must have been read to its end: "invalid message format" (08P01) otherwise. */
extern void wq_getmsgend(StringInfo msg);

#endif /* VQ_LIBWQ_PQFORMAT_H */
