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

extern void wq_beginmessage(StringInfo buf, char msgtype);
extern void wq_sendbyte(StringInfo buf, int byt);

/* The text in the client encoding, with its terminating zero byte. */
extern void wq_sendstring(StringInfo buf, const char *str);

/*
 * The text with every byte that has its high bit set replaced by '?', and
 * its terminating zero byte; no encoding conversion, so it cannot fail.
 */
extern void wq_send_ascii_string(StringInfo buf, const char *str);

/* Queues the message (wq_putmessage) and frees the body. */
extern void wq_endmessage(StringInfo buf);

#endif /* VQ_LIBWQ_PQFORMAT_H */
