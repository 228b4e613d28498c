/*
 * fmgr.h
 *	  The function manager: the one calling convention of every SQL-callable
 *	  function, built in or in a plug-in.
 *
 * A caller fills a FunctionLookupInfo once for a function identifier
 * (fmgr_info); each call then passes a FunctionCallFrame with the arguments
 * and their null flags and gets one Datum back, with a null result reported
 * through the frame.  A routine is written as
 *
 *		Datum my_routine(VQ_FUNCTION_ARGS) { ...; VQ_RETURN_INT32(x); }
 *
 * and a plug-in declares each such routine with VQ_FUNCTION_INFO_V1, so that
 * the server calls it with the frame instead of the old convention.
 */
#ifndef VQ_FMGR_H
#define VQ_FMGR_H

#include "c.h"

#include "vq_datum.h"
#include "vq_varlena.h"

struct FunctionCallFrame;
struct Node;
typedef Datum (*VqFunction) (FunctionCallFrame *fcinfo);

/* A filled lookup record: how one function is reached and called. */
struct FunctionLookupInfo
{
	VqFunction	fn_addr;		/* the routine to call with a frame */
	Oid			fn_oid;			/* 0 until the lookup has succeeded */
	int16		fn_nargs;		/* declared number of arguments */
	bool		fn_strict;		/* null argument means null result, no call */
	bool		fn_retset;		/* returns a set of rows */
	uint8		fn_stats;		/* statistics level: timed when below track_functions */
	void	   *fn_extra;		/* free for the called routine's per-call state */
	MemoryContext fn_mcxt;		/* where fn_extra lives */
	Node	   *fn_expr;		/* expression of the call site, or null */
};

/* The arguments of one call and the place for its null result. */
struct FunctionCallFrame
{
	FunctionLookupInfo *flinfo;	/* the lookup record, null for direct calls */
	Node	   *context;		/* calling context (trigger, aggregate, ...) */
	Node	   *resultinfo;		/* extra result information, e.g. SetResultInfo */
	Oid			fncollation;	/* collation the function is to use (0 = none) */
	bool		isnull;			/* set by the called function */
	int16		nargs;			/* number of arguments actually passed */
	Datum		arg[FUNC_MAX_ARGS];
	bool		argnull[FUNC_MAX_ARGS];
};

/* Lookup. */
extern void fmgr_info(Oid functionId, FunctionLookupInfo *finfo);
extern void fmgr_info_cxt(Oid functionId, FunctionLookupInfo *finfo, MemoryContext mcxt);
extern void fmgr_info_cxt_security(Oid functionId, FunctionLookupInfo *finfo,
								   MemoryContext mcxt, bool ignore_security);
extern void fmgr_info_copy(FunctionLookupInfo *dstinfo, FunctionLookupInfo *srcinfo,
						   MemoryContext destcxt);
extern Oid	fmgr_internal_function(const char *proname);
extern void clear_external_function_hash(void *filehandle);

/*
 * Fills a frame's header for a call with nargs arguments; the arguments and
 * their null flags are the caller's to set (before or after this call).
 */
static inline void
InitFunctionCallFrame(FunctionCallFrame *fcinfo, FunctionLookupInfo *flinfo, int nargs,
					  Oid collation, Node *context, Node *resultinfo)
{
	fcinfo->flinfo = flinfo;
	fcinfo->context = context;
	fcinfo->resultinfo = resultinfo;
	fcinfo->fncollation = collation;
	fcinfo->isnull = false;
	fcinfo->nargs = static_cast<int16>(nargs);
}

/* Calls a filled frame through its lookup record. */
#define FunctionCallInvoke(fcinfo) ((*(fcinfo)->flinfo->fn_addr) (fcinfo))

/* Writing a routine. */
#define VQ_FUNCTION_ARGS FunctionCallFrame *fcinfo
#define VQ_NARGS() (fcinfo->nargs)
#define VQ_ARGISNULL(n) (fcinfo->argnull[n])
#define VQ_GET_COLLATION() (fcinfo->fncollation)
#define VQ_GETARG_DATUM(n) (fcinfo->arg[n])
#define VQ_GETARG_INT32(n) DatumGetInt32(VQ_GETARG_DATUM(n))
#define VQ_GETARG_UINT32(n) DatumGetUInt32(VQ_GETARG_DATUM(n))
#define VQ_GETARG_INT16(n) DatumGetInt16(VQ_GETARG_DATUM(n))
#define VQ_GETARG_CHAR(n) DatumGetChar(VQ_GETARG_DATUM(n))
#define VQ_GETARG_BOOL(n) DatumGetBool(VQ_GETARG_DATUM(n))
#define VQ_GETARG_OID(n) DatumGetObjectId(VQ_GETARG_DATUM(n))
#define VQ_GETARG_POINTER(n) DatumGetPointer(VQ_GETARG_DATUM(n))
#define VQ_GETARG_CSTRING(n) DatumGetCString(VQ_GETARG_DATUM(n))
#define VQ_GETARG_INT64(n) DatumGetInt64(VQ_GETARG_DATUM(n))
#define VQ_GETARG_FLOAT4(n) DatumGetFloat4(VQ_GETARG_DATUM(n))
#define VQ_GETARG_FLOAT8(n) DatumGetFloat8(VQ_GETARG_DATUM(n))
#define VQ_RETURN_NULL() do { fcinfo->isnull = true; return (Datum) 0; } while (0)
#define VQ_RETURN_VOID() return (Datum) 0
#define VQ_RETURN_DATUM(x) return (x)
#define VQ_RETURN_INT32(x) return Int32GetDatum(x)
#define VQ_RETURN_UINT32(x) return UInt32GetDatum(x)
#define VQ_RETURN_INT16(x) return Int16GetDatum(x)
#define VQ_RETURN_CHAR(x) return CharGetDatum(x)
#define VQ_RETURN_BOOL(x) return BoolGetDatum(x)
#define VQ_RETURN_OID(x) return ObjectIdGetDatum(x)
#define VQ_RETURN_POINTER(x) return PointerGetDatum(x)
#define VQ_RETURN_CSTRING(x) return CStringGetDatum(x)
#define VQ_RETURN_INT64(x) return Int64GetDatum(x)
#define VQ_RETURN_FLOAT4(x) return Float4GetDatum(x)
#define VQ_RETURN_FLOAT8(x) return Float8GetDatum(x)

/* Variable-length values: expanded to plain form where needed. */
extern struct varlena *vq_detoast_datum(struct varlena *datum);
extern struct varlena *vq_detoast_datum_copy(struct varlena *datum);
extern struct varlena *vq_detoast_datum_slice(struct varlena *datum, int32 first, int32 count);
extern struct varlena *vq_detoast_datum_packed(struct varlena *datum);
#define VQ_DETOAST_DATUM(d) vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(d)))
#define VQ_GETARG_VARLENA_P(n) VQ_DETOAST_DATUM(VQ_GETARG_DATUM(n))
#define VQ_DETOAST_DATUM_PACKED(d) \
	vq_detoast_datum_packed(reinterpret_cast<struct varlena *>(DatumGetPointer(d)))
#define VQ_DETOAST_DATUM_COPY(d) \
	vq_detoast_datum_copy(reinterpret_cast<struct varlena *>(DatumGetPointer(d)))
/* Text and bytea arguments: packed (short header kept), plain, or a private copy. */
#define VQ_GETARG_TEXT_PP(n) static_cast<text *>(VQ_DETOAST_DATUM_PACKED(VQ_GETARG_DATUM(n)))
#define VQ_GETARG_TEXT_P(n) static_cast<text *>(VQ_DETOAST_DATUM(VQ_GETARG_DATUM(n)))
#define VQ_GETARG_TEXT_P_COPY(n) static_cast<text *>(VQ_DETOAST_DATUM_COPY(VQ_GETARG_DATUM(n)))
#define VQ_GETARG_BYTEA_PP(n) VQ_GETARG_TEXT_PP(n)
/* Frees an argument's expanded copy, when the fetch made one. */
#define VQ_FREE_IF_COPY(ptr, n) \
	do { \
		if (reinterpret_cast<Pointer>(ptr) != VQ_GETARG_POINTER(n)) \
			pfree(ptr); \
	} while (0)
#define VQ_RETURN_TEXT_P(x) VQ_RETURN_POINTER(x)
#define VQ_RETURN_BYTEA_P(x) VQ_RETURN_POINTER(x)
#define VQ_GETARG_NAME(n) reinterpret_cast<Name>(VQ_GETARG_POINTER(n))
#define VQ_RETURN_NAME(x) VQ_RETURN_POINTER(x)

/*
 * The plug-in interface.  Each SQL-callable routine of a plug-in is declared
 * with VQ_FUNCTION_INFO_V1(name), which exports the info record
 * vq_finfo_<name> that tells the server to call it with a frame.
 */
struct FunctionInfoRecord
{
	int32		api_version;	/* 0 old style, 1 called with a frame */
};
typedef const FunctionInfoRecord *(*FunctionInfoFetcher) (void);

#define VQ_FUNCTION_INFO_V1(funcname) \
extern "C" const FunctionInfoRecord *vq_finfo_##funcname(void); \
extern "C" const FunctionInfoRecord * \
vq_finfo_##funcname(void) \
{ \
	static const FunctionInfoRecord my_finfo = { 1 }; \
	return &my_finfo; \
} \
extern "C" Datum funcname(VQ_FUNCTION_ARGS)

/* The compatibility block every plug-in exports through Vq_magic_func. */
struct Vq_magic_block
{
	int32		len;			/* sizeof(Vq_magic_block) */
	int32		version;		/* major * 100 + minor */
	int32		funcmaxargs;	/* FUNC_MAX_ARGS */
	int32		indexmaxkeys;	/* INDEX_MAX_KEYS */
	int32		namedatalen;	/* NAMEDATALEN */
	int32		float4byval;	/* FLOAT4PASSBYVAL */
	int32		float8byval;	/* FLOAT8PASSBYVAL */
};
static_assert(sizeof(Vq_magic_block) == 28, "the magic block is 28 bytes without padding");

constexpr int32 kVqVersionNum = 903;	/* major * 100 + minor of this server */

#define VQ_MODULE_MAGIC_DATA \
{ \
	static_cast<int32>(sizeof(Vq_magic_block)), kVqVersionNum, FUNC_MAX_ARGS, \
	INDEX_MAX_KEYS, NAMEDATALEN, FLOAT4PASSBYVAL, FLOAT8PASSBYVAL \
}
typedef const Vq_magic_block *(*VqModuleMagicFunction) (void);

#define VQ_MODULE_MAGIC \
extern "C" const Vq_magic_block *Vq_magic_func(void); \
extern "C" const Vq_magic_block * \
Vq_magic_func(void) \
{ \
	static const Vq_magic_block my_magic_data = VQ_MODULE_MAGIC_DATA; \
	return &my_magic_data; \
}

/* Calls with a routine address: no lookup record. */
extern Datum DirectFunctionCall1Coll(VqFunction func, Oid collation, Datum arg1);
extern Datum DirectFunctionCall2Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2);
extern Datum DirectFunctionCall3Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2,
									 Datum arg3);
extern Datum DirectFunctionCall4Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2,
									 Datum arg3, Datum arg4);
extern Datum DirectFunctionCall5Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2,
									 Datum arg3, Datum arg4, Datum arg5);
extern Datum DirectFunctionCall6Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2,
									 Datum arg3, Datum arg4, Datum arg5, Datum arg6);
extern Datum DirectFunctionCall7Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2,
									 Datum arg3, Datum arg4, Datum arg5, Datum arg6,
									 Datum arg7);
extern Datum DirectFunctionCall8Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2,
									 Datum arg3, Datum arg4, Datum arg5, Datum arg6,
									 Datum arg7, Datum arg8);
extern Datum DirectFunctionCall9Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2,
									 Datum arg3, Datum arg4, Datum arg5, Datum arg6,
									 Datum arg7, Datum arg8, Datum arg9);

/* Calls through a filled lookup record. */
extern Datum FunctionCall1Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1);
extern Datum FunctionCall2Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1,
							   Datum arg2);
extern Datum FunctionCall3Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1,
							   Datum arg2, Datum arg3);
extern Datum FunctionCall4Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1,
							   Datum arg2, Datum arg3, Datum arg4);
extern Datum FunctionCall5Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1,
							   Datum arg2, Datum arg3, Datum arg4, Datum arg5);
extern Datum FunctionCall6Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1,
							   Datum arg2, Datum arg3, Datum arg4, Datum arg5, Datum arg6);
extern Datum FunctionCall7Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1,
							   Datum arg2, Datum arg3, Datum arg4, Datum arg5, Datum arg6,
							   Datum arg7);
extern Datum FunctionCall8Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1,
							   Datum arg2, Datum arg3, Datum arg4, Datum arg5, Datum arg6,
							   Datum arg7, Datum arg8);
extern Datum FunctionCall9Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1,
							   Datum arg2, Datum arg3, Datum arg4, Datum arg5, Datum arg6,
							   Datum arg7, Datum arg8, Datum arg9);

/* Calls by function identifier: a lookup of their own, then the call. */
extern Datum OidFunctionCall0Coll(Oid functionId, Oid collation);
extern Datum OidFunctionCall1Coll(Oid functionId, Oid collation, Datum arg1);
extern Datum OidFunctionCall2Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2);
extern Datum OidFunctionCall3Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2,
								  Datum arg3);
extern Datum OidFunctionCall4Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2,
								  Datum arg3, Datum arg4);
extern Datum OidFunctionCall5Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2,
								  Datum arg3, Datum arg4, Datum arg5);
extern Datum OidFunctionCall6Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2,
								  Datum arg3, Datum arg4, Datum arg5, Datum arg6);
extern Datum OidFunctionCall7Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2,
								  Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7);
extern Datum OidFunctionCall8Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2,
								  Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7,
								  Datum arg8);
extern Datum OidFunctionCall9Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2,
								  Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7,
								  Datum arg8, Datum arg9);

/* The same without a collation. */
#define DirectFunctionCall1(func, a1) DirectFunctionCall1Coll(func, InvalidOid, a1)
#define DirectFunctionCall2(func, a1, a2) DirectFunctionCall2Coll(func, InvalidOid, a1, a2)
#define DirectFunctionCall3(func, a1, a2, a3) \
	DirectFunctionCall3Coll(func, InvalidOid, a1, a2, a3)
#define FunctionCall1(flinfo, a1) FunctionCall1Coll(flinfo, InvalidOid, a1)
#define FunctionCall2(flinfo, a1, a2) FunctionCall2Coll(flinfo, InvalidOid, a1, a2)
#define FunctionCall3(flinfo, a1, a2, a3) FunctionCall3Coll(flinfo, InvalidOid, a1, a2, a3)
#define OidFunctionCall0(fid) OidFunctionCall0Coll(fid, InvalidOid)
#define OidFunctionCall1(fid, a1) OidFunctionCall1Coll(fid, InvalidOid, a1)
#define OidFunctionCall2(fid, a1, a2) OidFunctionCall2Coll(fid, InvalidOid, a1, a2)
#define OidFunctionCall3(fid, a1, a2, a3) OidFunctionCall3Coll(fid, InvalidOid, a1, a2, a3)

/* The variable-argument entry: as many pointer-sized arguments as declared. */
extern char *fmgr(Oid procedureId, ...);

/* Type input and output. */
struct StringInfoData;
extern Datum InputFunctionCall(FunctionLookupInfo *flinfo, char *str, Oid typioparam,
							   int32 typmod);
extern Datum OidInputFunctionCall(Oid functionId, char *str, Oid typioparam, int32 typmod);
extern char *OutputFunctionCall(FunctionLookupInfo *flinfo, Datum val);
extern char *OidOutputFunctionCall(Oid functionId, Datum val);
extern Datum ReceiveFunctionCall(FunctionLookupInfo *flinfo, StringInfoData *buf,
								 Oid typioparam, int32 typmod);
extern Datum OidReceiveFunctionCall(Oid functionId, StringInfoData *buf, Oid typioparam,
									int32 typmod);
extern bytea *SendFunctionCall(FunctionLookupInfo *flinfo, Datum val);
extern bytea *OidSendFunctionCall(Oid functionId, Datum val);

/* What the call site recorded in a lookup record tells the routine. */
extern Oid	get_fn_expr_rettype(FunctionLookupInfo *flinfo);
extern Oid	get_fn_expr_argtype(FunctionLookupInfo *flinfo, int argnum);
extern Oid	get_call_expr_argtype(Node *expr, int argnum);
extern bool get_fn_expr_arg_stable(FunctionLookupInfo *flinfo, int argnum);
extern bool get_call_expr_arg_stable(Node *expr, int argnum);
extern bool get_fn_expr_variadic(FunctionLookupInfo *flinfo);
/* The result type and input collation of an expression, and the function it calls (or 0). */
extern Oid	get_call_expr_rettype(Node *expr);
extern Oid	get_call_expr_inputcollid(Node *expr);
extern Oid	get_call_expr_funcid(Node *expr);

extern bool CheckFunctionValidatorAccess(Oid validatorOid, Oid functionOid);

/*
 * Hooks of plug-ins that run code around selected functions: when
 * needs_fmgr_hook answers true for a function, it is called through the
 * security wrapper, which calls fmgr_hook at start, end and abort.
 */
enum FmgrHookEventType
{
	FHET_START = 0,
	FHET_END = 1,
	FHET_ABORT = 2,
};
typedef bool (*needs_fmgr_hook_type) (Oid fn_oid);
typedef void (*fmgr_hook_type) (FmgrHookEventType event, FunctionLookupInfo *flinfo,
								Datum *arg);
extern "C" needs_fmgr_hook_type needs_fmgr_hook;
extern "C" fmgr_hook_type fmgr_hook;

/* Plug-in loading (dfmgr.cpp). */
typedef void (*VqFunctionPtr) (void);
extern VqFunctionPtr load_external_function(const char *filename, const char *funcname,
											bool signalNotFound, void **filehandle);
extern VqFunctionPtr lookup_external_function(void *filehandle, const char *funcname);
extern void load_file(const char *filename, bool restricted);
extern const FunctionInfoRecord *fetch_finfo_record(void *filehandle, const char *funcname);
extern void **find_rendezvous_variable(const char *varName);

/* The dynamic_library_path setting: directories searched for a bare library name. */
extern char *Dynamic_library_path;

/*
 * The package library directory that "$libdir" stands for; start-up derives
 * it from the program's location (get_pkglib_path).
 */
extern char pkglib_path[MAXVQPATH];

#endif							/* VQ_FMGR_H */
