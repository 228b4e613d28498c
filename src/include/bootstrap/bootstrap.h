/*
 * bootstrap.h
 *	  Bootstrap mode and the auxiliary processes.
 *
 * Bootstrap mode builds a new cluster's catalogs from a script in the
 * bootstrap command language read on standard input: the script's
 * statements act through the routines below (open and close a relation,
 * define columns of a relation being created, insert rows, remember and
 * finally build indexes).
 */
#ifndef VQ_BOOTSTRAP_BOOTSTRAP_H
#define VQ_BOOTSTRAP_BOOTSTRAP_H

#include "c.h"

#include "nodes/execnodes.h"
#include "utils/relcache.h"

/* Most columns a relation of the bootstrap script may have. */
#define MAXATTR 40

/*
 * Entry of bootstrap mode ("--boot" as the first argument) and of the
 * auxiliary processes: parses the options, initialises the process and
 * runs the mode chosen by "-x" (bootstrap reads its commands from standard
 * input).  Ends the process; never returns.
 */
vq_attribute_noreturn extern void AuxiliaryProcessMain(int argc, char *argv[]);

/* Which auxiliary process this is ("-x"). */
enum AuxProcType : int32
{
	NotAnAuxProcess = -1,
	CheckerProcess = 0,
	BootstrapProcess,
	StartupProcess,
	BgWriterProcess,
	CheckpointerProcess,
	WalWriterProcess,
	WalReceiverProcess,
};

extern AuxProcType MyAuxProcType;

#define AmStartupProcess() (MyAuxProcType == StartupProcess)
#define AmCheckpointerProcess() (MyAuxProcType == CheckpointerProcess)

/* The relation the script has open, or null. */
extern Relation boot_reldesc;
/* Column records of the open or newly defined relation, and its column count. */
extern AttributeRecord *attrtypes[MAXATTR];
extern int	numattr;

extern void boot_openrel(const char *relname);
extern void closerel(const char *name);
extern void DefineAttr(const char *name, const char *type, int attnum);
extern void InsertOneValue(const char *value, int i);
extern void InsertOneNull(int i);
extern void InsertOneTuple(Oid objectid);

/* Remembers an index for build_indices (index creation calls it in bootstrap mode). */
extern void index_register(Oid heap, Oid ind, IndexInfo *indexInfo);
extern void build_indices(void);

/* Type I/O data while the type cache cannot be used. */
extern void boot_get_type_io_data(Oid typid, int16 *typlen, bool *typbyval, char *typalign,
								  char *typdelim, Oid *typioparam, Oid *typinput, Oid *typoutput);

/* "_" followed by the text before the first "[" ("int4[]" gives "_int4"); newly allocated. */
extern char *MapArrayTypeName(const char *s);

/* Runs the bootstrap script read from the stream; every error ends the process. */
extern void boot_run_script(FILE *input);

#endif /* VQ_BOOTSTRAP_BOOTSTRAP_H */
