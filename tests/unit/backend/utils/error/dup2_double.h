/*
 * dup2_double.h
 *	  Control of the dup2 stand-in of the error tests (see dup2_double.cpp).
 */
#ifndef VQ_TESTS_DUP2_DOUBLE_H
#define VQ_TESTS_DUP2_DOUBLE_H

/* dup2(any, dup2_double_target) fails with dup2_double_errno; -1: never. */
extern int	dup2_double_target;
extern int	dup2_double_errno;

#endif /* VQ_TESTS_DUP2_DOUBLE_H */
