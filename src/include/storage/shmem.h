/*
 * shmem.h
 *	  Sizing of shared-memory structures.
 *
 * Every shared structure comes with a routine that computes its size; those
 * totals are summed with add_size and mul_size, which raise an error rather
 * than wrap, so that an absurd configuration fails at start-up instead of
 * producing a segment too small for what is later put in it.
 */
#ifndef VQ_SHMEM_H
#define VQ_SHMEM_H

#include "c.h"

extern Size add_size(Size s1, Size s2);
extern Size mul_size(Size s1, Size s2);

#endif /* VQ_SHMEM_H */
