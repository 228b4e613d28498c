/*
 * seclabel.h
 *	  Security labels on database objects: SECURITY LABEL, the registry of
 *	  label providers, the readers and writers of labels, and their removal
 *	  with the object.
 */
#ifndef VQ_COMMANDS_SECLABEL_H
#define VQ_COMMANDS_SECLABEL_H

#include "nodes/parsenodes.h"

#include "c.h"
#include "catalog/dependency.h"

/*
 * A provider's check of a label about to be set on the object (null: the
 * label is being removed); it refuses the label by raising an error.
 */
typedef void (*check_object_relabel_type)(const ObjectAddress *object, const char *seclabel);

/* Adds a provider to the process's registry (plug-ins call it when loaded). */
extern void register_label_provider(const char *provider_name, check_object_relabel_type hook);

/* A copy of the provider's label of the object, or null. */
extern char *GetSecurityLabel(const ObjectAddress *object, const char *provider);
/* Stores, replaces or (a null label) removes the provider's label of the object. */
extern void SetSecurityLabel(const ObjectAddress *object, const char *provider, const char *label);

/* Deletes the object's security labels of every provider (sub-id 0: its columns' too). */
extern void DeleteSecurityLabel(const ObjectAddress *object);
/* Deletes every label of an object of a shared catalog. */
extern void DeleteSharedSecurityLabel(Oid objectId, Oid classId);

/* SECURITY LABEL: the labelled object's OID. */
extern Oid	ExecSecLabelStmt(SecLabelStmt *stmt);

#endif							/* VQ_COMMANDS_SECLABEL_H */
