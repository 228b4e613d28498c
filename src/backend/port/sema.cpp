/*
 * sema.cpp
 *	  Process-shared counting semaphores (storage/vq_sema.h).
 *
 * The supervisor initialises one semaphore per process slot while it
 * builds shared memory; this process remembers the ones it created, so
 * that it can destroy them when it detaches from shared memory.
 *
 * The wait closes the gap between "no signal is queued" and "asleep in
 * sem_wait": after the interrupt check the semaphore is registered with the
 * signal layer and the queue is looked at once more; a real signal handler
 * that runs from the registration on posts it once.  Every count taken while such a post is outstanding is handed
 * back to that post instead of ending the wait.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/ipc.h"
#include "storage/vq_sema.h"

namespace
{

VQSemaphore *created_semaphores = nullptr;
int			max_semaphores = 0;
int			num_semaphores = 0;

void
release_semaphores(int code, Datum arg)
{
	for (int i = 0; i < num_semaphores; i++)
		sem_destroy(&created_semaphores[i]->sem);
	free(created_semaphores);
	created_semaphores = nullptr;
	max_semaphores = num_semaphores = 0;
}

/* Clears the wait registration even when an interrupt ends the wait with an error. */
struct WaitRegistration
{
	int		   *tokens;

	~WaitRegistration()
	{
		if (vq_signal_clear_wait_semaphore())
			(*tokens)++;
	}
};

}								/* namespace */

void
VQReserveSemaphores(int count, int port)
{
	created_semaphores = static_cast<VQSemaphore *>(malloc(sizeof(VQSemaphore) * Max(count, 1)));
	if (created_semaphores == nullptr)
		elog(PANIC, "out of memory");
	max_semaphores = count;
	num_semaphores = 0;
	on_shmem_exit(release_semaphores, 0);
}

void
VQSemaphoreCreate(VQSemaphore sema)
{
	if (num_semaphores >= max_semaphores)
		elog(PANIC, "too many semaphores created");
	if (sem_init(&sema->sem, 1, 1) != 0)
		elog(PANIC, "could not create semaphore: error code %lu",
			 static_cast<unsigned long>(errno));
	created_semaphores[num_semaphores++] = sema;
}

void
VQSemaphoreLock(VQSemaphore sema, bool interrupt_ok)
{
	/* Counts posted by the signal handler and not yet taken back. */
	int			tokens = 0;

	for (;;)
	{
		int			rc = -1;
		int			save_errno = 0;

		/*
		 * The handlers run here may sleep on this same semaphore (a deadlock
		 * check waits for lightweight locks), and such a nested wait takes
		 * the registration with it; so register only after they ran, and
		 * treat a signal queued before the registration as not yet seen.
		 */
		ImmediateInterruptOK = interrupt_ok;
		InterruptCheck();
		{
			WaitRegistration registration{&tokens};

			vq_signal_set_wait_semaphore(sema);
			if (vq_signal_pending())
			{
				ImmediateInterruptOK = false;
				continue;
			}
			rc = sem_wait(&sema->sem);
			save_errno = errno;
			ImmediateInterruptOK = false;
		}

		if (rc == 0)
		{
			if (tokens == 0)
				return;
			/* This count stands for a handler's post: not ours to keep. */
			tokens--;
			continue;
		}
		if (save_errno != EINTR)
		{
			errno = save_errno;
			elog(FATAL, "could not lock semaphore: error code %lu",
				 static_cast<unsigned long>(save_errno));
		}
	}
}

void
VQSemaphoreUnlock(VQSemaphore sema)
{
	int			value = 0;

	if (sem_getvalue(&sema->sem, &value) != 0)
		elog(FATAL, "could not unlock semaphore: error code %lu",
			 static_cast<unsigned long>(errno));
	if (value >= VQ_SEMAPHORE_MAX)
		elog(FATAL, "could not unlock semaphore: error code %lu",
			 static_cast<unsigned long>(EOVERFLOW));
	if (sem_post(&sema->sem) != 0)
		elog(FATAL, "could not unlock semaphore: error code %lu",
			 static_cast<unsigned long>(errno));
}

bool
VQSemaphoreTryLock(VQSemaphore sema)
{
	for (;;)
	{
		if (sem_trywait(&sema->sem) == 0)
			return true;
		if (errno == EAGAIN)
			return false;
		if (errno != EINTR)
			elog(FATAL, "could not try-lock semaphore: error code %lu",
				 static_cast<unsigned long>(errno));
	}
}

void
VQSemaphoreReset(VQSemaphore sema)
{
	while (VQSemaphoreTryLock(sema))
		;
}
