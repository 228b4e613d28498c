/*
 * c_callback.h
 *	  Server code called back by a C library (libxml2, OpenSSL, zlib, the
 *	  Python runtime, qsort): catching our errors at the library boundary.
 *
 * An ERROR unwinds by a C++ exception, which must never pass through the
 * frames of a C library: the library's own state would be left half-changed
 * (locks held, buffers half-written), and frames without unwind tables end
 * the process.  So the callback runs its body through a CallbackBoundary,
 * which catches the ERROR there, keeps the report and hands the library the
 * failure code the library's interface defines.  Once the library call has
 * returned, our side re-raises the kept report:
 *
 *		vq::CallbackBoundary boundary;
 *
 *		qsort_r(items, n, sizeof(Item), [](const void *a, const void *b, void *arg) {
 *			return static_cast<vq::CallbackBoundary *>(arg)->run(0, [&] {
 *				return compare_items(a, b);		// may raise ERROR
 *			});
 *		}, &boundary);
 *		boundary.rethrow_if_failed();
 *
 * After the first failure every later call through the same boundary returns
 * the failure code at once, without running its body: the library is told
 * to stop, and the report kept is the one that came first.
 *
 * The kept report is a copy (CopyErrorData) in the memory context that was
 * current when the boundary was made; the boundary frees it when it is
 * re-raised or when the boundary goes out of scope, so that context must
 * outlive the boundary.  Should the copy itself fail for want of memory, an
 * "out of memory" report is kept in its place.  Catching ends with
 * FlushErrorState, as every handler does, so a library is not called
 * through a boundary while another report is open (inside a handler, before
 * its own FlushErrorState).
 */
#ifndef VQ_C_CALLBACK_H
#define VQ_C_CALLBACK_H

#include "utils/elog.h"
#include "utils/palloc.h"

namespace vq
{
class CallbackBoundary
{
public:
	CallbackBoundary() noexcept : context_(CurrentMemoryContext) {}
	~CallbackBoundary();
	CallbackBoundary(const CallbackBoundary &) = delete;
	CallbackBoundary &operator=(const CallbackBoundary &) = delete;

	/*
	 * Runs body (returning R) inside a recovery point.  On ERROR the report
	 * is kept and failure returned; nothing is thrown out of here (an
	 * exception of any other type ends the process through std::terminate).
	 */
	template <typename R, typename Body>
	R run(R failure, Body &&body) noexcept
	{
		if (report_ != nullptr)
			return failure;

		MemoryContext caller_context = CurrentMemoryContext;

		VQ_TRY();
		{
			return body();
		}
		VQ_CATCH();
		{
			keep_report(caller_context);
		}
		VQ_END_TRY();
		return failure;
	}

	/* Whether a report was kept. */
	bool failed() const noexcept { return report_ != nullptr; }

	/* The kept report, or null; it stays the boundary's. */
	const ErrorData *report() const noexcept { return report_; }

	/* On our side of the library: re-raises the kept report, if any. */
	void rethrow_if_failed();

private:
	void keep_report(MemoryContext caller_context) noexcept;

	MemoryContext context_;
	ErrorData  *report_ = nullptr;
};
}

#endif /* VQ_C_CALLBACK_H */
