/*
 * vq_class.h
 *	  The relation catalog's row: its fixed part (every column up to and
 *	  including relminmxid, 136 bytes, in column order with each column
 *	  aligned as its type requires), as the relation cache keeps a copy of
 *	  it, and the letters of its kind and persistence columns.
 */
#ifndef VQ_CATALOG_VQ_CLASS_H
#define VQ_CATALOG_VQ_CLASS_H

#include "c.h"

/* relpersistence */
#ifndef RELPERSISTENCE_PERMANENT
#define RELPERSISTENCE_PERMANENT 'p'
#define RELPERSISTENCE_UNLOGGED 'u'
#define RELPERSISTENCE_TEMP 't'
#endif

/* relkind */
#define RELKIND_RELATION 'r'
#define RELKIND_INDEX 'i'
#define RELKIND_SEQUENCE 'S'
#define RELKIND_TOASTVALUE 't'
#define RELKIND_VIEW 'v'
#define RELKIND_COMPOSITE_TYPE 'c'
#define RELKIND_FOREIGN_TABLE 'f'
#define RELKIND_MATVIEW 'm'

struct FormData_vq_class
{
	NameData	relname;		/* 0: relation name */
	Oid			relnamespace;	/* 64: schema */
	Oid			reltype;		/* 68: its row type, 0 when none */
	Oid			reloftype;		/* 72: the composite type of a typed table, 0 when none */
	Oid			relowner;		/* 76 */
	Oid			relam;			/* 80: index access method, 0 for other kinds */
	Oid			relfilenode;	/* 84: file number, 0 for a mapped relation */
	Oid			reltablespace;	/* 88: 0 = the database's default */
	int32		relpages;		/* 92: size estimate in pages */
	float		reltuples;		/* 96: row count estimate */
	int32		relallvisible;	/* 100: pages marked all-visible in the map */
	Oid			reltoastrelid;	/* 104: its TOAST table, 0 when none */
	Oid			reltoastidxid;	/* 108: the TOAST table's index (on a TOAST table), else 0 */
	bool		relhasindex;	/* 112 */
	bool		relisshared;	/* 113: shared by every database */
	char		relpersistence; /* 114: RELPERSISTENCE_* */
	char		relkind;		/* 115: RELKIND_* */
	int16		relnatts;		/* 116: user columns */
	int16		relchecks;		/* 118: check constraints */
	bool		relhasoids;		/* 120: rows carry an OID */
	bool		relhaspkey;		/* 121 */
	bool		relhasrules;	/* 122 */
	bool		relhastriggers; /* 123 */
	bool		relhassubclass; /* 124 */
	bool		relispopulated; /* 125: a materialised view has been filled */
	TransactionId relfrozenxid; /* 128: every xid before this is frozen */
	TransactionId relminmxid;	/* 132: every multixact before this is gone */
};
typedef FormData_vq_class *Form_vq_class;

static_assert(sizeof(FormData_vq_class) == 136 && offsetof(FormData_vq_class, reltuples) == 96 &&
				  offsetof(FormData_vq_class, relpersistence) == 114 &&
				  offsetof(FormData_vq_class, relhasoids) == 120 &&
				  offsetof(FormData_vq_class, relfrozenxid) == 128,
			  "fixed part of the relation catalog's row");

#endif /* VQ_CATALOG_VQ_CLASS_H */
