/*
 * vq_type_writer.h
 *	  Writing type rows: shell types, complete types (or completed shells),
 *	  the dependencies of a type, and the naming and moving of the
 *	  automatically named array types.
 */
#ifndef VQ_CATALOG_VQ_TYPE_WRITER_H
#define VQ_CATALOG_VQ_TYPE_WRITER_H

#include "c.h"

struct Node;

/* A placeholder row reserving the name, so that the type's functions can be declared first. */
extern Oid	TypeShellMake(const char *typeName, Oid typeNamespace, Oid ownerId);

/* Inserts a type row, or completes the shell of that name; returns the type's OID. */
extern Oid	TypeCreate(Oid newTypeOid, const char *typeName, Oid typeNamespace, Oid relationOid,
					   char relationKind, Oid ownerId, int16 internalSize, char typeType,
					   char typeCategory, bool typePreferred, char typDelim, Oid inputProcedure,
					   Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
					   Oid typmodinProcedure, Oid typmodoutProcedure, Oid analyzeProcedure,
					   Oid elementType, bool isImplicitArray, Oid arrayType, Oid baseType,
					   const char *defaultTypeValue, const char *defaultTypeBin,
					   bool passedByValue, char alignment, char storage, int32 typeMod,
					   int32 typNDims, bool typeNotNull, Oid typeCollation);

/* Records what the type depends on (rebuild: drops the old records first). */
extern void GenerateTypeDependencies(Oid typeNamespace, Oid typeObjectId, Oid relationOid,
									 char relationKind, Oid owner, Oid inputProcedure,
									 Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
									 Oid typmodinProcedure, Oid typmodoutProcedure,
									 Oid analyzeProcedure, Oid elementType, bool isImplicitArray,
									 Oid baseType, Oid typeCollation, Node *defaultExpr,
									 bool rebuild);

/* The first free name "_name", "__name", ... for the array type of a type; newly allocated. */
extern char *makeArrayTypeName(const char *typeName, Oid typeNamespace);
/* Moves an automatically named array type out of the way of the wanted name. */
extern bool moveArrayTypeName(Oid typeOid, const char *typeName, Oid typeNamespace);
/* Renames a type, and its array type with it. */
extern void RenameTypeInternal(Oid typeOid, const char *newTypeName, Oid typeNamespace);

/* In binary-upgrade mode, the OID the next new type row takes (0: none); cleared when taken. */
extern Oid	binary_upgrade_next_vq_type_oid;

#endif							/* VQ_CATALOG_VQ_TYPE_WRITER_H */
