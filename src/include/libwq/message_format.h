/*
 * message_format.h
 *	  Building protocol messages and taking received ones apart.
 *
 * An outgoing message is a StringInfo holding the body, with the message's
 * type byte kept in its cursor field between wq_beginmessage and
 * wq_endmessage.  Integers travel in network byte order (a 64-bit one as
 * its high word, then its low word), floating-point values as the bit
 * pattern of the IEEE value in the same order, and text in the client's
 * encoding.
 *
 * A received message is a StringInfo holding the body; every reader
 * advances its cursor, and a message is consumed exactly when the cursor
 * reaches its length.  Reading past the end, a bad length, an unterminated
 * string and bytes left over are ERRORs with SQLSTATE 08P01.
 */
#ifndef VQ_LIBWQ_MESSAGE_FORMAT_H
#define VQ_LIBWQ_MESSAGE_FORMAT_H

#include "lib/stringinfo.h"
#include "vq_varlena.h"

extern void wq_beginmessage(StringInfo buf, char msgtype);
extern void wq_sendbyte(StringInfo buf, int byt);
extern void wq_sendbytes(StringInfo buf, const char *data, int datalen);

/*
 * A 4-byte length, then the text in the client encoding (no terminator);
 * the length is that of the converted text, plus 4 when countincludesself
 * is set (the old protocol counts the length word itself).
 */
extern void wq_sendcountedtext(StringInfo buf, const char *str, int slen, bool countincludesself);

/* The text in the client encoding, without length or terminator. */
extern void wq_sendtext(StringInfo buf, const char *str, int slen);

/* The text in the client encoding, with its terminating zero byte. */
extern void wq_sendstring(StringInfo buf, const char *str);

/*
 * The text with every byte that has its high bit set replaced by '?', and
 * its terminating zero byte; no encoding conversion, so it cannot fail.
 */
extern void wq_send_ascii_string(StringInfo buf, const char *str);

/* The low b bytes (1, 2 or 4) of i, most significant first. */
extern void wq_sendint(StringInfo buf, int i, int b);
extern void wq_sendint64(StringInfo buf, int64 i);
extern void wq_sendfloat4(StringInfo buf, float f);
extern void wq_sendfloat8(StringInfo buf, double f);

/* Queues the message (wq_putmessage, result ignored) and frees the body. */
extern void wq_endmessage(StringInfo buf);

/*
 * Binary values of the types.  A send routine starts its buffer with
 * wq_begintypsend (4 bytes reserved for the header), appends in network
 * byte order and finishes with wq_endtypsend, which returns the buffer as a
 * bytea.
 */
extern void wq_begintypsend(StringInfo buf);
extern bytea *wq_endtypsend(StringInfo buf);

/* Queue at once a message whose body is one string in the client encoding, or nothing. */
extern void wq_puttextmessage(char msgtype, const char *str);
extern void wq_putemptymessage(char msgtype);

/* Readers of a received message. */
extern int	wq_getmsgbyte(StringInfo msg);

/* An unsigned value of b bytes (1, 2 or 4): two bytes FF FF read as 65535. */
extern unsigned int wq_getmsgint(StringInfo msg, int b);
extern int64 wq_getmsgint64(StringInfo msg);
extern float wq_getmsgfloat4(StringInfo msg);
extern double wq_getmsgfloat8(StringInfo msg);

/* The next datalen bytes, inside the message. */
extern const char *wq_getmsgbytes(StringInfo msg, int datalen);
extern void wq_copymsgbytes(StringInfo msg, char *buf, int datalen);

/* The next rawbytes bytes as a new string in the server encoding; its length in *nbytes. */
extern char *wq_getmsgtext(StringInfo msg, int rawbytes, int *nbytes);

/*
 * A zero-terminated string in the server encoding: inside the message
 * itself when nothing needed converting.
 */
extern const char *wq_getmsgstring(StringInfo msg);

/* Checks that the whole message was read. */
extern void wq_getmsgend(StringInfo msg);

#endif /* VQ_LIBWQ_MESSAGE_FORMAT_H */
