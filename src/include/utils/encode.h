/*
 * encode.h
 *	  The binary encodings hex, base64 and escape: the hex coder that bytea's
 *	  own text form uses, and the escape coder that its input shares.
 */
#ifndef VQ_UTILS_ENCODE_H
#define VQ_UTILS_ENCODE_H

#include "c.h"

/* Writes 2 x len lower-case hexadecimal digits; returns that count. */
extern uint32 hex_encode(const char *src, uint32 len, char *dst);

/* Reads pairs of hexadecimal digits, white space between pairs skipped; raises on bad input. */
extern uint32 hex_decode(const char *src, uint32 len, char *dst);

/* The escape form: its exact decoded length (checking the syntax) and its decoder. */
extern uint32 esc_dec_len(const char *src, uint32 srclen);
extern uint32 esc_decode(const char *src, uint32 srclen, char *dst);

#endif							/* VQ_UTILS_ENCODE_H */
