/*
 * walwriter.h
 *	  The WAL writer, which writes and flushes WAL in the background.
 */
#ifndef VQ_VQMASTER_WALWRITER_H
#define VQ_VQMASTER_WALWRITER_H

#include "c.h"

/*
 * The WAL writer's idle count: after kLoopsBeforeHibernate passes in a row
 * that flushed nothing it hibernates, sleeping kHibernateFactor times
 * wal_writer_delay, until a pass flushes something again.
 */
struct VqWalWriterIdle
{
	static constexpr int kLoopsBeforeHibernate = 50;
	static constexpr int kHibernateFactor = 25;

	int			left = kLoopsBeforeHibernate;
	bool		announced = false;	/* last value given to SetWalWriterSleeping */

	bool		hibernating() const { return left <= 1; }
	void		after_flush(bool wrote);
	long		wait_ms(int delay_ms) const;
};

/* Main routine of the WAL writer (auxiliary process type 5); never returns. */
vq_attribute_noreturn extern void WalWriterMain(void);

#endif /* VQ_VQMASTER_WALWRITER_H */
