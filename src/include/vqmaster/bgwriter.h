/*
 * bgwriter.h
 *	  The background writer, which writes dirty shared buffers ahead of
 *	  need.
 */
#ifndef VQ_VQMASTER_BGWRITER_H
#define VQ_VQMASTER_BGWRITER_H

#include "c.h"

/* A hibernating writer sleeps this many times bgwriter_delay. */
constexpr int kBgWriterHibernateFactor = 50;

/*
 * Whether the writer hibernates after a pass: its wait (WaitLatch result)
 * ended by time-out alone, and this pass and the previous one both found
 * nothing to do.
 */
extern bool vq_bgwriter_hibernates(int wait_result, bool can_hibernate, bool prev_can_hibernate);

/* Main routine of the background writer (auxiliary process type 3); never returns. */
vq_attribute_noreturn extern void BackgroundWriterMain(void);

#endif /* VQ_VQMASTER_BGWRITER_H */
