--
-- system_views.sql
--	  The views of the system catalogs that every database has.  vq_mkcluster
--	  runs this file in template1 once the catalogs are filled, with system
--	  catalog changes allowed; each statement ends with a semicolon at the
--	  end of a line, and lines that begin with "--" are comments.  The
--	  views belong to vq_catalog and every user may read them, except
--	  vq_shadow, which shows the stored password digests.
--

SET search_path TO vq_catalog;

CREATE VIEW vq_roles AS
    SELECT
        rolname,
        rolsuper,
        rolinherit,
        rolcreaterole,
        rolcreatedb,
        rolcatupdate,
        rolcanlogin,
        rolreplication,
        rolconnlimit,
        '********'::text AS rolpassword,
        rolvaliduntil,
        s.setconfig AS rolconfig,
        vq_authid.oid
    FROM vq_authid LEFT JOIN vq_db_role_setting s
    ON (vq_authid.oid = setrole AND setdatabase = 0);

-- The stored password digests are only for the superuser.
CREATE VIEW vq_shadow AS
    SELECT
        rolname AS usename,
        vq_authid.oid AS usesysid,
        rolcreatedb AS usecreatedb,
        rolsuper AS usesuper,
        rolcatupdate AS usecatupd,
        rolreplication AS userepl,
        rolpassword AS passwd,
        rolvaliduntil::abstime AS valuntil,
        s.setconfig AS useconfig
    FROM vq_authid LEFT JOIN vq_db_role_setting s
    ON (vq_authid.oid = setrole AND setdatabase = 0)
    WHERE rolcanlogin;

REVOKE ALL ON vq_shadow FROM public;

GRANT SELECT ON vq_roles TO public;

CREATE VIEW vq_group AS
    SELECT
        rolname AS groname,
        oid AS grosysid,
        ARRAY(SELECT member FROM vq_auth_members WHERE roleid = oid) AS grolist
    FROM vq_authid
    WHERE NOT rolcanlogin;

GRANT SELECT ON vq_group TO public;

CREATE VIEW vq_user AS
    SELECT
        usename,
        usesysid,
        usecreatedb,
        usesuper,
        usecatupd,
        userepl,
        '********'::text AS passwd,
        valuntil,
        useconfig
    FROM vq_shadow;

GRANT SELECT ON vq_user TO public;

CREATE VIEW vq_tables AS
    SELECT
        n.nspname AS schemaname,
        c.relname AS tablename,
        vq_get_userbyid(c.relowner) AS tableowner,
        t.spcname AS tablespace,
        c.relhasindex AS hasindexes,
        c.relhasrules AS hasrules,
        c.relhastriggers AS hastriggers
    FROM vq_class c
         LEFT JOIN vq_namespace n ON n.oid = c.relnamespace
         LEFT JOIN vq_tablespace t ON t.oid = c.reltablespace
    WHERE c.relkind = 'r';

GRANT SELECT ON vq_tables TO public;

CREATE VIEW vq_views AS
    SELECT
        n.nspname AS schemaname,
        c.relname AS viewname,
        vq_get_userbyid(c.relowner) AS viewowner,
        vq_get_viewdef(c.oid) AS definition
    FROM vq_class c
         LEFT JOIN vq_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind = 'v';

GRANT SELECT ON vq_views TO public;

CREATE VIEW vq_rules AS
    SELECT
        n.nspname AS schemaname,
        c.relname AS tablename,
        r.rulename AS rulename,
        vq_get_ruledef(r.oid) AS definition
    FROM vq_rewrite r
         JOIN vq_class c ON c.oid = r.ev_class
         LEFT JOIN vq_namespace n ON n.oid = c.relnamespace
    WHERE r.rulename <> '_RETURN';

GRANT SELECT ON vq_rules TO public;

CREATE VIEW vq_indexes AS
    SELECT
        n.nspname AS schemaname,
        c.relname AS tablename,
        i.relname AS indexname,
        t.spcname AS tablespace,
        vq_get_indexdef(i.oid) AS indexdef
    FROM vq_index x
         JOIN vq_class c ON c.oid = x.indrelid
         JOIN vq_class i ON i.oid = x.indexrelid
         LEFT JOIN vq_namespace n ON n.oid = c.relnamespace
         LEFT JOIN vq_tablespace t ON t.oid = i.reltablespace
    WHERE c.relkind = 'r' AND i.relkind = 'i';

GRANT SELECT ON vq_indexes TO public;

-- An UPDATE of a setting's row sets it for the session; nothing is written.
CREATE VIEW vq_settings AS
    SELECT * FROM vq_show_all_settings() AS a;

CREATE RULE vq_settings_u AS
    ON UPDATE TO vq_settings
    WHERE new.name = old.name DO
    SELECT set_config(old.name, new.setting, 'f');

CREATE RULE vq_settings_n AS
    ON UPDATE TO vq_settings
    DO INSTEAD NOTHING;

GRANT SELECT, UPDATE ON vq_settings TO public;

CREATE VIEW vq_cursors AS
    SELECT * FROM vq_cursor() AS c;

GRANT SELECT ON vq_cursors TO public;

CREATE VIEW vq_prepared_xacts AS
    SELECT p.transaction, p.gid, p.prepared,
           u.rolname AS owner, d.datname AS database
    FROM vq_prepared_xact() AS p
         LEFT JOIN vq_authid u ON p.ownerid = u.oid
         LEFT JOIN vq_database d ON p.dbid = d.oid;

GRANT SELECT ON vq_prepared_xacts TO public;

-- The options of a mapping may hold a password: they show only to the
-- mapped user (with USAGE on the server), to the server's owner, and to
-- superusers; the rest see the mapping without them.
CREATE VIEW vq_user_mappings AS
    SELECT
        u.oid AS umid,
        s.oid AS srvid,
        s.srvname AS srvname,
        u.umrole AS umuser,
        CASE WHEN u.umrole = 0 THEN 'public'::name ELSE a.rolname END AS usename,
        CASE WHEN (u.umrole <> 0 AND a.rolname = current_user
                   AND (vq_has_role(s.srvowner, 'USAGE')
                        OR has_server_privilege(s.oid, 'USAGE')))
                  OR (u.umrole = 0 AND vq_has_role(s.srvowner, 'USAGE'))
                  OR (SELECT rolsuper FROM vq_authid WHERE rolname = current_user)
             THEN u.umoptions ELSE NULL END AS umoptions
    FROM vq_user_mapping u
         JOIN vq_foreign_server s ON (u.umsrv = s.oid)
         LEFT JOIN vq_authid a ON (a.oid = u.umrole);

GRANT SELECT ON vq_user_mappings TO public;

RESET search_path;
