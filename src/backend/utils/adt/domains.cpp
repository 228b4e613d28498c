/*
 * domains.cpp
 *	  The I/O routines every domain type shares: text and binary input read
 *	  the value with the base type's own routine and then check it against
 *	  the constraints of the domain and of every domain under it; the same
 *	  check for code that already holds a value; and the error-report fields
 *	  naming a type and a constraint.
 *
 * The per-use state caches the base type's routine and the constraint list
 * as they were at set-up; it is set up anew only when asked for another
 * domain, or when no set-up has completed yet (a flag, since any type
 * identifier, 0 included, may be asked for).  CHECK constraints read the value under test from the domain
 * slots of a stand-alone expression context.
 */
#include "vortaq.h"

#include "catalog/vq_type.h"
#include "commands/typecmds.h"
#include "executor/execExpr.h"
#include "executor/execstate.h"
#include "lib/stringinfo.h"
#include "nodes/execnodes.h"
#include "utils/builtins.h"
#include "utils/domains.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"

void
domain_state_setup(DomainIOState *state, Oid domainType, bool binary, MemoryContext mcxt)
{
	state->set_up = false;
	state->domain_type = domainType;
	state->typtypmod = -1;

	int32		typmod = -1;
	Oid			baseType = getBaseTypeAndTypmod(domainType, &typmod);

	if (baseType == domainType)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("type %s is not a domain", format_type_be(domainType))));

	if (binary)
		getTypeBinaryInputInfo(baseType, &state->typiofunc, &state->typioparam);
	else
		getTypeInputInfo(baseType, &state->typiofunc, &state->typioparam);
	fmgr_info_cxt(state->typiofunc, &state->proc, mcxt);

	MemoryContext old = SwitchToMemoryContext(mcxt);

	state->constraint_list = GetDomainConstraints(domainType);
	SwitchToMemoryContext(old);

	state->econtext = nullptr;
	state->mcxt = mcxt;
	state->typtypmod = typmod;
	/* Last: a failure above leaves the state marked as not set up. */
	state->set_up = true;
}

void
domain_check_input(Datum value, bool isnull, DomainIOState *state)
{
	ListElement *l;

	foreach(l, state->constraint_list)
	{
		auto	   *con = static_cast<DomainConstraintEntry *>(lfirst(l));

		switch (con->kind)
		{
			case VQ_DOMAIN_NOT_NULL:
				if (isnull)
					ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
									errmsg("domain %s does not allow null values",
										   format_type_be(state->domain_type)),
									errdatatype(state->domain_type)));
				break;
			case VQ_DOMAIN_CHECK:
			{
				if (state->econtext == nullptr)
				{
					MemoryContext old = SwitchToMemoryContext(state->mcxt);

					state->econtext = CreateStandaloneExprContext();
					SwitchToMemoryContext(old);
				}
				state->econtext->domain_value = value;
				state->econtext->domain_is_null = isnull;

				bool		conIsNull;
				Datum		conResult = ExecEvalExprSwitchContext(con->check_expr, state->econtext, &conIsNull,
																  nullptr);

				/* Only a definite false violates the constraint; null passes. */
				if (!conIsNull && !DatumGetBool(conResult))
					ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
									errmsg("value for domain %s violates check constraint \"%s\"",
										   format_type_be(state->domain_type), con->name),
									errdomainconstraint(state->domain_type, con->name)));
				break;
			}
			default:
				elog(ERROR, "unrecognized constraint type: %d", static_cast<int>(con->kind));
				break;
		}
	}

	/* Frees what this check allocated per tuple and runs the shut-down callbacks. */
	if (state->econtext != nullptr)
		ReScanExprContext(state->econtext);
}

/* The call site's state, made in its memory context and set up for domainType when it is not already. */
static DomainIOState *
call_site_state(FunctionCallFrame *fcinfo, Oid domainType, bool binary)
{
	auto	   *state = static_cast<DomainIOState *>(fcinfo->flinfo->fn_extra);

	if (state == nullptr)
	{
		state = static_cast<DomainIOState *>(MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(DomainIOState)));
		fcinfo->flinfo->fn_extra = state;
	}
	if (!state->set_up || state->domain_type != domainType)
		domain_state_setup(state, domainType, binary, fcinfo->flinfo->fn_mcxt);
	return state;
}

Datum
domain_in(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(1))
		VQ_RETURN_NULL();

	char	   *string = VQ_ARGISNULL(0) ? nullptr : VQ_GETARG_CSTRING(0);
	DomainIOState *state = call_site_state(fcinfo, VQ_GETARG_OID(1), false);

	/* The third argument is not used: the base input gets the domain's declared modifier. */
	Datum		value = InputFunctionCall(&state->proc, string, state->typioparam, state->typtypmod);

	domain_check_input(value, string == nullptr, state);
	if (string == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_DATUM(value);
}

Datum
domain_recv(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(1))
		VQ_RETURN_NULL();

	StringInfo	buf = VQ_ARGISNULL(0) ? nullptr : reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	DomainIOState *state = call_site_state(fcinfo, VQ_GETARG_OID(1), true);
	Datum		value = ReceiveFunctionCall(&state->proc, buf, state->typioparam, state->typtypmod);

	domain_check_input(value, buf == nullptr, state);
	if (buf == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_DATUM(value);
}

void
domain_check(Datum value, bool isnull, Oid domainType, void **extra, MemoryContext mcxt)
{
	DomainIOState *state = extra != nullptr ? static_cast<DomainIOState *>(*extra) : nullptr;

	if (mcxt == nullptr)
		mcxt = CurrentMemoryContext;
	if (state == nullptr)
	{
		state = static_cast<DomainIOState *>(MemoryContextAllocZero(mcxt, sizeof(DomainIOState)));
		if (extra != nullptr)
			*extra = state;
		domain_state_setup(state, domainType, true, mcxt);
	}
	else if (!state->set_up || state->domain_type != domainType)
		domain_state_setup(state, domainType, true, state->mcxt);

	domain_check_input(value, isnull, state);
}

int
errdatatype(Oid datatypeOid)
{
	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(datatypeOid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", datatypeOid);
		__builtin_unreachable();
	}

	const FormData_vq_type *typtup = vq_row_fixed_part<FormData_vq_type>(tup);

	err_generic_string('s', get_namespace_name(typtup->typnamespace));
	err_generic_string('d', NameStr(typtup->typname));
	ReleaseSysCache(tup);
	return 0;
}

int
errdomainconstraint(Oid datatypeOid, const char *conname)
{
	errdatatype(datatypeOid);
	err_generic_string('n', conname);
	return 0;
}
