-- Old dumps give a foreign key as three constraint triggers; once all
-- three are seen they become one foreign-key constraint.
CREATE TABLE lp (id int PRIMARY KEY, b int, UNIQUE (id, b));
CREATE TABLE lc (pid int, pb int);
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_1" AFTER INSERT OR UPDATE ON lc FROM lp
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_check_ins"('lfk', 'lc', 'lp', 'UNSPECIFIED', 'pid', 'id');
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_2" AFTER DELETE ON lp FROM lc
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_cascade_del"('lfk', 'lc', 'lp', 'UNSPECIFIED', 'pid', 'id');
-- no trigger rows so far: the group is kept in the session
SELECT count(*) FROM vq_trigger WHERE tgrelid IN ('lp'::regclass, 'lc'::regclass);
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_3" AFTER UPDATE ON lp FROM lc
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_setnull_upd"('lfk', 'lc', 'lp', 'UNSPECIFIED', 'pid', 'id');
SELECT conname, contype, confupdtype, confdeltype, confmatchtype, confrelid::regclass
  FROM vq_constraint WHERE conrelid = 'lc'::regclass;
-- the constraint's own four triggers, none named as the old ones
SELECT count(*) FROM vq_trigger WHERE tgrelid IN ('lp'::regclass, 'lc'::regclass) AND tgisinternal;
SELECT count(*) FROM vq_trigger WHERE tgname LIKE 'RI_ConstraintTrigger_%' AND NOT tgisinternal;
-- and it works: a missing key is refused, a delete cascades, an update sets null
INSERT INTO lc VALUES (1, 1);
INSERT INTO lp VALUES (1, 1), (2, 2);
INSERT INTO lc VALUES (1, 1), (2, 2);
DELETE FROM lp WHERE id = 1;
UPDATE lp SET id = 3 WHERE id = 2;
SELECT * FROM lc;
-- two columns, MATCH FULL, no name; the referencing table's trigger comes last
CREATE TABLE lc2 (x int, y int);
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_4" AFTER DELETE ON lp FROM lc2
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_noaction_del"('<unnamed>', 'lc2', 'lp', 'FULL', 'x', 'id', 'y', 'b');
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_5" AFTER UPDATE ON lp FROM lc2
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_restrict_upd"('<unnamed>', 'lc2', 'lp', 'FULL', 'x', 'id', 'y', 'b');
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_6" AFTER INSERT OR UPDATE ON lc2 FROM lp
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_check_ins"('<unnamed>', 'lc2', 'lp', 'FULL', 'x', 'id', 'y', 'b');
SELECT conname, confupdtype, confdeltype, confmatchtype, conkey, confkey
  FROM vq_constraint WHERE conrelid = 'lc2'::regclass;
INSERT INTO lc2 VALUES (3, NULL);
INSERT INTO lc2 VALUES (3, 2);
DELETE FROM lp WHERE id = 3;
-- a group that differs in one argument is another group
CREATE TABLE lc3 (z int);
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_7" AFTER INSERT OR UPDATE ON lc3 FROM lp
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_check_ins"('l3', 'lc3', 'lp', 'UNSPECIFIED', 'z', 'id');
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_8" AFTER DELETE ON lp FROM lc3
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_noaction_del"('l3', 'lc3', 'lp', 'FULL', 'z', 'id');
-- DISCARD ALL forgets the incomplete groups: the last trigger completes nothing
DISCARD ALL;
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_9" AFTER DELETE ON lp FROM lc3
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_noaction_del"('l3', 'lc3', 'lp', 'UNSPECIFIED', 'z', 'id');
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_10" AFTER UPDATE ON lp FROM lc3
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_noaction_upd"('l3', 'lc3', 'lp', 'UNSPECIFIED', 'z', 'id');
SELECT count(*) FROM vq_constraint WHERE conrelid = 'lc3'::regclass;
-- the referencing trigger seen again completes the group begun after DISCARD ALL
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_11" AFTER INSERT OR UPDATE ON lc3 FROM lp
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_check_ins"('l3', 'lc3', 'lp', 'UNSPECIFIED', 'z', 'id');
SELECT conname, confupdtype, confdeltype FROM vq_constraint WHERE conrelid = 'lc3'::regclass;
-- a conversion that fails leaves no constraint: no unique key on lc(pb)
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_12" AFTER INSERT OR UPDATE ON lc3 FROM lc
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_check_ins"('bad', 'lc3', 'lc', 'UNSPECIFIED', 'z', 'pb');
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_13" AFTER DELETE ON lc FROM lc3
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_cascade_del"('bad', 'lc3', 'lc', 'UNSPECIFIED', 'z', 'pb');
CREATE CONSTRAINT TRIGGER "RI_ConstraintTrigger_14" AFTER UPDATE ON lc FROM lc3
  NOT DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_cascade_upd"('bad', 'lc3', 'lc', 'UNSPECIFIED', 'z', 'pb');
SELECT count(*) FROM vq_constraint WHERE conname = 'bad';
