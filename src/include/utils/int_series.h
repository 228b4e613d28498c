/*
 * int_series.h
 *	  The integer series of generate_series over int4 and int8, one
 *	  template for both widths.
 *
 * On the first call the step (1 when the call has two arguments) is
 * checked and the state (current, finish, step) is put in the multi-call
 * memory.  Each call returns current while it has not passed finish in the
 * step's direction and then adds the step; when that addition overflows,
 * the step becomes 0 and the next call ends the series, so a series that
 * reaches the type's last value ends there instead of wrapping.
 */
#ifndef VQ_UTILS_INT_SERIES_H
#define VQ_UTILS_INT_SERIES_H

#include "funcapi.h"

template <typename T>
struct IntegerSeriesState
{
	T			current;
	T			finish;
	T			step;
};

template <typename T, T (*GetArg) (Datum), Datum (*MakeDatum) (T)>
Datum
integer_series(FunctionCallFrame *fcinfo)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		T			start = GetArg(VQ_GETARG_DATUM(0));
		T			finish = GetArg(VQ_GETARG_DATUM(1));
		T			step = VQ_NARGS() == 3 ? GetArg(VQ_GETARG_DATUM(2)) : 1;

		if (step == 0)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("step size cannot equal zero")));
		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		auto	   *state = palloc_object<IntegerSeriesState<T>>();

		state->current = start;
		state->finish = finish;
		state->step = step;
		funcctx->user_fctx = state;
		SwitchToMemoryContext(old);
	}
	funcctx = SRF_PERCALL_SETUP();

	auto	   *state = static_cast<IntegerSeriesState<T> *>(funcctx->user_fctx);
	const T		result = state->current;

	if ((state->step > 0 && state->current <= state->finish) ||
		(state->step < 0 && state->current >= state->finish))
	{
		if (__builtin_add_overflow(state->current, state->step, &state->current))
			state->step = 0;
		SRF_RETURN_NEXT(funcctx, MakeDatum(result));
	}
	SRF_RETURN_DONE(funcctx);
}

#endif							/* VQ_UTILS_INT_SERIES_H */
