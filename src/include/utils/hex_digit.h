/*
 * hex_digit.h
 *	  The value of one hexadecimal digit of either case.
 */
#ifndef VQ_UTILS_HEX_DIGIT_H
#define VQ_UTILS_HEX_DIGIT_H

/* 0 to 15, or -1 when c is no hexadecimal digit. */
static inline int
hex_digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

#endif							/* VQ_UTILS_HEX_DIGIT_H */
