/*
 * vq_test_database.h
 *	  The process as a session of one database: its id, default tablespace
 *	  and directory path set for as long as the object lives, and what they
 *	  were put back when it goes.
 */
#ifndef VQ_TEST_DATABASE_H
#define VQ_TEST_DATABASE_H

#include <string>

#include "miscadmin.h"
#include "utils/palloc.h"

class VqTestDatabase
{
public:
	VqTestDatabase(Oid db, Oid tablespace, const char *path)
		: saved_db_(MyDatabaseId), saved_ts_(MyDatabaseTableSpace),
		  had_path_(DatabasePath != nullptr), saved_path_(had_path_ ? DatabasePath : "")
	{
		MyDatabaseId = db;
		MyDatabaseTableSpace = tablespace;
		SetDatabasePath(path);
	}
	~VqTestDatabase()
	{
		MyDatabaseId = saved_db_;
		MyDatabaseTableSpace = saved_ts_;
		if (had_path_)
			SetDatabasePath(saved_path_.c_str());
		else
		{
			pfree(DatabasePath);
			DatabasePath = nullptr;
		}
	}
	VqTestDatabase(const VqTestDatabase &) = delete;
	VqTestDatabase &operator=(const VqTestDatabase &) = delete;

private:
	Oid			saved_db_;
	Oid			saved_ts_;
	bool		had_path_;
	std::string saved_path_;
};

#endif							/* VQ_TEST_DATABASE_H */
